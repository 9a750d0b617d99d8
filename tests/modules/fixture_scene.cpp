// The fixture's camera requests: the scene readers called from inside a real module.
#include "hostapi/host_time.h"
#include "modules/fixture_effect.h"

namespace fixture {

// Answers camera, camera stream and layer parameter requests by calling the fl readers with the
// suites and instance id set up here, leaving the results in the Request. An op without a case
// returns PF_Err_BAD_CALLBACK_PARAM.
PF_Err sceneRequest(PF_InData* in, Request* r) {
  fl::SuiteSet suites(in);
  fl::InstanceId id;
  suites.readInstanceId(id, false);
  switch (r->op) {
    case kCamera:
      r->camera = fl::readCamera(suites, id, r->seconds, r->compWidth, r->compHeight);
      // Comes second because the assignment above replaces the whole camera and would discard lens
      // values read earlier.
      if (r->withLens) fl::readCameraLens(suites, id, r->seconds, r->camera);
      return PF_Err_NONE;
    case kCameraStream: {
      AEGP_LayerH layer = nullptr;
      if (suites.layer && r->layerId != 0)
        suites.layer->AEGP_GetLayerFromLayerID(id.comp, AEGP_LayerIDVal(r->layerId), &layer);
      fl::readCameraStream(suites, layer, r->layerStream, fl::toHostTime(r->seconds, fl::kTimeScale), r->streamValue);
      return PF_Err_NONE;
    }
    case kLayerParam: {
      const AEGP_LayerH layer = fl::layerParamToLayer(suites, id, r->paramIndex, r->seconds);
      AEGP_LayerIDVal layerId = 0;
      // Tells a missing layer from a found one, as layerIdValue is 0 for none.
      r->ok = layer != nullptr;
      if (layer && suites.layer) suites.layer->AEGP_GetLayerID(layer, &layerId);
      r->layerIdValue = layerId;
      return PF_Err_NONE;
    }
  }
  return PF_Err_BAD_CALLBACK_PARAM;
}

}  // namespace fixture
