// The fixture's node requests: the node-effect search and node reading inside a real module.
#include <new>

#include "modules/fixture_effect.h"
#include "scene/layer_motion.h"
#include "scene/node_effects.h"
#include "scene/node_reader.h"

namespace fixture {

// Runs one node search or node reading service per request, inside the module. Each op starts from
// a new suite set and the instance's identity, which some ops alter before the call, and writes
// into the request or the caller's containers. The caller must set the pointers its op uses. ok
// first holds the result of the identity read, and most ops replace it with their own.
PF_Err nodeRequest(PF_InData* in, Request* r) {
  fl::SuiteSet suites(in);
  fl::InstanceId id;
  r->ok = suites.readInstanceId(id, r->keepOwnIndex || r->op == kGather);
  switch (r->op) {
    case kNodeEffects: {
      if (!r->keepOwnIndex) id.ownIndex = r->ownIndex;
      fl::NodeEffectsHolder found;
      // The holder keeps the references in the list until this case ends, after the marker call.
      r->ok = fl::findNodeEffects(suites, id, found.list);
      r->nodeEffects->clear();
      for (fl::NodeEffect e : found.list.effects) {
        // The copy outlives the holder, so it must not carry a reference that is about to be
        // released.
        e.effect = nullptr;
        r->nodeEffects->push_back(e);
      }
      A_long count = 0;
      suites.effect->AEGP_GetLayerNumEffects(id.layer, &count);  // the marker
      return PF_Err_NONE;
    }
    case kLayerToComp:
      if (r->noLayer) id.layer = nullptr;
      r->streamValue = fl::layerToCompTime(suites, id, r->seconds);
      return PF_Err_NONE;
    case kGather:
      // Armed right before the call, so allocations made for the suite set and the identity don't
      // count. With 3, the third allocation from here throws and later ones succeed.
      armAllocationFailure(r->failAllocation);
      try {
        r->ok = fl::gatherNodes(suites, id, *r->gather, *r->snapshot, *r->schedule, *r->stats);
      } catch (const std::bad_alloc&) {
        r->threw = true;
      }
      // Has to be read before disarming, which sets the count back to 0.
      r->allocations = allocationsSeen();
      armAllocationFailure(0);
      return PF_Err_NONE;
    case kStreamAt: {
      AEGP_EffectRefH effect = nullptr;
      r->ok = false;
      if (suites.effect->AEGP_GetLayerEffectByIndex(suites.pluginId, id.layer, r->effectIndex, &effect) != A_Err_NONE)
        return PF_Err_NONE;
      {
        // The inner block ends the stream's life before the effect it came from is disposed of.
        fl::NodeStream s;
        s.suites = &suites;
        AEGP_StreamType type = 0;
        if (suites.stream->AEGP_GetNewEffectStreamByIndex(suites.pluginId, effect, r->paramIndex, &s.stream) ==
                A_Err_NONE &&
            suites.stream->AEGP_GetStreamType(s.stream, &type) == A_Err_NONE)
          s.type = type;
        r->ok = fl::streamValueAt(s, r->seconds, r->dims, r->values);
      }
      suites.effect->AEGP_DisposeEffect(effect);
      return PF_Err_NONE;
    }
    case kKeyTimes: {
      AEGP_LayerH layer = nullptr;
      suites.layer->AEGP_GetLayerFromLayerID(id.comp, AEGP_LayerIDVal(r->layerId), &layer);
      AEGP_StreamRefH h = nullptr;
      if (suites.stream->AEGP_GetNewLayerStream(suites.pluginId, layer, r->layerStream, &h) != A_Err_NONE) return PF_Err_NONE;
      fl::ScopedSuite<AEGP_KeyframeSuite3> keys(in, kAEGPKeyframeSuite, kAEGPKeyframeSuiteVersion3);
      if (keys) {
        fl::KeyTimesContext ctx{suites, *keys.get(), *r->times};
        r->ok = fl::keyframeTimes(ctx, h);
      }
      suites.stream->AEGP_DisposeStream(h);
      return PF_Err_NONE;
    }
    case kLayerToWorld: {
      AEGP_LayerH layer = nullptr;
      // Layer id 0 skips the lookup, so the null layer itself reaches the function.
      if (r->layerId != 0) suites.layer->AEGP_GetLayerFromLayerID(id.comp, AEGP_LayerIDVal(r->layerId), &layer);
      // The twelve floats are split: nine from index 0, three from index 9.
      r->ok = fl::layerToWorld(suites, layer, r->seconds, r->matrix, r->matrix + 9);
      return PF_Err_NONE;
    }
    case kPathPoints: {
      const fl::PathPoints points = fl::sampleLayerPath(suites, id, r->layerId, r->seconds);
      r->ok = points != nullptr;
      // The caller's vector is left untouched when there are no points to give.
      if (points) *r->points = *points;
      return PF_Err_NONE;
    }
  }
  return PF_Err_BAD_CALLBACK_PARAM;
}

}  // namespace fixture
