#include "tools/flarion-host/pre_render.h"

#include <cmath>
#include <limits>

#include "tools/flarion-host/args.h"

namespace flhost {

bool preRenderAt(host::Effect& e, const std::string& matchName, int32_t layerId, double layerTime,
                 double frameRate, const host::InputLayer& layer, host::PreRender& pre, std::string& error,
                 void* gpuData) {
  PF_InData& in = e.inData();
  if (!setLayerTime(in, layerTime, layerId, error)) return false;
  const double step = std::round(in.time_scale / frameRate);  // comps run at 1 to 999 frames a second
  if (step >= 1 && step <= double(std::numeric_limits<int32_t>::max())) in.time_step = in.local_time_step = int32_t(step);
  in.width = layer.width;
  in.height = layer.height;
  const PF_RenderRequest request{{0, 0, layer.width, layer.height}, 0, 15, 0, {}};
  if (const PF_Err err = host::smartPreRender(e, request, layer, pre,
                                                   gpuData ? PF_GPU_Framework_OPENCL : PF_GPU_Framework_NONE, 0, gpuData)) {
    error = "\"" + matchName + "\" on layer " + std::to_string(layerId) + " failed: " + std::to_string(err);
    return false;
  }
  return true;
}

}  // namespace flhost
