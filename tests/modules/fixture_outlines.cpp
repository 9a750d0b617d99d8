// The fixture's mask, light and outline requests: the readers called from inside a real module.
#include "modules/fixture_effect.h"
#include "scene/layer_outlines.h"
#include "scene/lights.h"
#include "scene/masks.h"

namespace fixture {

// Runs one of the mask, light, outline or path-id readers, chosen by r->op, and writes what it
// gives back into the same Request. The suites and the instance id are set up first because the fl
// readers take both; kSampleOutline instead takes its two path suites straight from the host.
// PF_Err_NONE means only that the call ran, so a failed outline read shows in r->ok.
PF_Err outlineRequest(PF_InData* in, Request* r) {
  fl::SuiteSet suites(in);
  fl::InstanceId id;
  suites.readInstanceId(id, false);
  switch (r->op) {
    case kMasks:
      fl::readMasks(suites, id, r->seconds, r->excluded, r->skip, r->masks, r->spacing);
      return PF_Err_NONE;
    case kLights:
      fl::readLights(suites, id, r->seconds, r->lights);
      return PF_Err_NONE;
    case kOutlines:
      r->ok = fl::readLayerOutlines(suites, id, r->seconds, r->paths, r->spacing, r->pathId);
      return PF_Err_NONE;
    case kSampleOutline: {
      fl::ScopedSuite<PF_PathQuerySuite1> query(in, kPFPathQuerySuite, kPFPathQuerySuiteVersion1);
      fl::ScopedSuite<PF_PathDataSuite1> data(in, kPFPathDataSuite, kPFPathDataSuiteVersion1);
      if (!query || !data) return PF_Err_BAD_CALLBACK_PARAM;
      const int32_t t = fl::pathCallTime(r->seconds, in->time_scale);
      // Each pass checks the outline out, samples it and checks it in again, so passes never hold
      // two at once. A repeat of 0 samples nothing and still succeeds.
      for (int32_t i = 0; i < r->repeat; ++i) {
        PF_PathOutlinePtr outline = nullptr;
        if (query->PF_CheckoutPath(in->effect_ref, PF_PathID(r->pathId), t, in->time_step, in->time_scale,
                                   &outline) != A_Err_NONE ||
            !outline)
          return PF_Err_BAD_CALLBACK_PARAM;
        // A scale in the request serves both axes; without one, each axis follows its own
        // downsample ratio, so sx and sy can differ.
        const double sx = r->scale ? *r->scale : fl::downsampleScale(in->downsample_x);
        const double sy = r->scale ? *r->scale : fl::downsampleScale(in->downsample_y);
        fl::sampleMaskOutline(data.get(), in->effect_ref, outline, sx, sy, r->spacing, r->budget, r->paths);
        query->PF_CheckinPath(in->effect_ref, PF_PathID(r->pathId), 0, outline);
      }
      return PF_Err_NONE;
    }
    case kPathIdForMask: {
      fl::ScopedSuite<PF_PathQuerySuite1> query(in, kPFPathQuerySuite, kPFPathQuerySuiteVersion1);
      r->resultId = fl::pathIdForMask(suites, id, query.get(), r->pathCount, r->pathId);
      return PF_Err_NONE;
    }
  }
  return PF_Err_BAD_CALLBACK_PARAM;
}

}  // namespace fixture
