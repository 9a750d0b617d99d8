#include "tools/flarion-host/pre_render.h"

#include <cmath>
#include <limits>

#include "host/layer_pixels.h"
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

LayerPixels layerPixels(const host::Project& project, const host::Comp& comp, const host::Layer& layer) {
  LayerPixels out;
  std::string ignored;
  auto world = host::layerSourcePixels(project, layer, ignored);
  if (!world) {
    out.image.width = float(comp.width), out.image.height = float(comp.height);
    return out;
  }
  const int32_t w = world->width(), h = world->height();
  out.bgra.resize(std::size_t(w) * std::size_t(h) * 4);
  for (int32_t y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const PF_PixelFloat*>(world->row(y));
    for (int32_t x = 0; x < w; ++x) {
      float* d = &out.bgra[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
      d[0] = row[x].blue, d[1] = row[x].green, d[2] = row[x].red, d[3] = row[x].alpha;
    }
  }
  out.image.image = {out.bgra.data(), w, h, w * 4, 1};
  out.image.width = float(w), out.image.height = float(h);
  out.solid = host::layerIsSolid(project, layer);
  return out;
}


}  // namespace flhost
