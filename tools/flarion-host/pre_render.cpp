/*
 * Walks the main effects of an opened comp and pre-renders them frame by frame, passing each
 * snapshot to a callback. The walk is first settled as a list of effects with their layers; then
 * each layer's pixels are read once, and their size and solid flag go into the pre-render of every
 * frame. The pre-render sets time, step and size in the effect's own input data, which stay there
 * afterwards. The first failure or non-zero callback status ends the whole walk.
 */
#include "tools/flarion-host/pre_render.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "host/layer_pixels.h"
#include "tools/flarion-host/args.h"

namespace flhost {

bool preRenderAt(host::Effect& e, const std::string& matchName, int32_t layerId, double layerTime,
                 double frameRate, const host::InputLayer& layer, host::PreRender& pre, std::string& error,
                 void* gpuData) {
  PF_InData& in = e.inData();
  if (!setLayerTime(in, layerTime, layerId, error)) return false;
  // The step is one comp frame in units of the time scale: a scale of 600 at 24 frames a second
  // gives 25. A result below 1 or beyond 32 bits leaves the step already set.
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

bool layerPixels(const host::Project& project, const host::Comp& comp, const host::Layer& layer, LayerPixels& out,
                 std::string& error) {
  // Clears what an earlier call left, so a layer without a source ends with no pixels and solid
  // false.
  out = {};
  if (!host::findItem(project, layer.source)) {
    out.image.width = float(comp.width), out.image.height = float(comp.height);
    return true;
  }
  std::string why;
  const auto world = host::layerSourcePixels(project, layer, why);
  if (!world) {
    error = layerName(layer) + ": " + why;
    return false;
  }
  const int32_t w = world->width(), h = world->height();
  out.bgra.resize(std::size_t(w) * std::size_t(h) * 4);
  for (int32_t y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const PF_PixelFloat*>(world->row(y));
    for (int32_t x = 0; x < w; ++x) {
      // Four floats a pixel, rows packed: with w 10, the pixel at x 2, y 1 starts at (10 + 2) * 4
      // = 48.
      float* d = &out.bgra[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
      d[0] = row[x].blue, d[1] = row[x].green, d[2] = row[x].red, d[3] = row[x].alpha;
    }
  }
  // The buffer's address is taken after the resize, which may move it; bgra must keep its size
  // while the image is in use.
  out.image.image = {out.bgra.data(), w, h, w * 4, 1};
  out.image.width = float(w), out.image.height = float(h);
  out.solid = host::layerIsSolid(project, layer);
  return true;
}

std::string mainEffectFileBase(const MainEffectAt& at, bool withEffect) {
  // Layer 7 with effect index 2 gives "layer7_e2", or "layer7" without the effect.
  return "layer" + std::to_string(at.layer->id) + (withEffect ? "_e" + std::to_string(at.effectIndex) : "");
}

std::vector<MainEffectAt> mainEffectsToWork(const host::Project& project, const OpenComp& opened,
                                            const char* mainEffect, const std::string& projectPath, int64_t layerId) {
  const host::Comp& comp = opened.item->comp;
  // Counts switched-off effects too, so the totals do not change when one is toggled.
  const auto count = [mainEffect](const host::Layer& layer) {
    int32_t n = 0;
    for (const host::LayerEffect& e : layer.effects) n += e.matchName == mainEffect;
    return n;
  };
  int32_t inComp = 0;
  for (const host::Layer& layer : comp.layers) inComp += count(layer);
  std::vector<MainEffectAt> walk;
  int32_t off = 0;
  for (const auto& instance : opened.effects) {
    host::EffectPlace place;
    // An instance that has no place, or sits in another comp, is passed over silently.
    if (!instance->place(place) || place.compId != opened.item->id) continue;
    const host::LayerEffect* fx = host::effectAt(project, place);
    const host::Layer* layer = host::findLayer(comp, place.layerId);
    if (!fx || !layer || fx->matchName != mainEffect || (layerId && layer->id != layerId)) continue;
    if (!fx->active) {
      std::fprintf(stderr, "%s: %s effect %d \"%s\" is switched off: left out, as render leaves it out\n",
                   projectPath.c_str(), layerName(*layer).c_str(), place.effectIndex, mainEffect);
      ++off;
      continue;
    }
    // The entry borrows the instance and the layer, so the opened comp and its layers must outlive
    // the list.
    walk.push_back({instance.get(), layer, place.effectIndex, count(*layer), inComp});
  }
  if (walk.empty())
    std::fprintf(stderr, "%s: no \"%s\" effect%s in comp %d%s\n", projectPath.c_str(), mainEffect,
                 off ? " switched on" : "", opened.item->id,
                 layerId ? (" on layer " + std::to_string(layerId)).c_str() : "");
  return walk;
}

int forEachMainEffectFrame(
    const host::Project& project, const OpenComp& opened, const char* mainEffect, const std::string& projectPath,
    int64_t layerId, int64_t first, int64_t last,
    const std::function<int(const MainEffectAt&, const LayerPixels&, int64_t, const fl::Snapshot&)>& frame,
    const std::function<int(const MainEffectAt&)>& effectDone) {
  const host::Comp& comp = opened.item->comp;
  // Every main effect first, so that a comp without one fails before any work.
  const std::vector<MainEffectAt> walk = mainEffectsToWork(project, opened, mainEffect, projectPath, layerId);
  if (walk.empty()) return 1;
  for (const MainEffectAt& at : walk) {
    const host::Layer& layer = *at.layer;
    LayerPixels pixels;
    std::string why;
    if (!layerPixels(project, comp, layer, pixels, why)) {
      // The pixels are read before the frame loop, so a failure is reported against the first
      // frame.
      std::fprintf(stderr, "frame %lld: %s\n", static_cast<long long>(first), why.c_str());
      return 1;
    }
    const int32_t width = int32_t(pixels.image.width), height = int32_t(pixels.image.height);
    // The end test sits at the bottom, so `last` must not be below `first`; 3 to 5 runs 3, 4 and
    // 5.
    for (int64_t f = first;; ++f) {
      host::PreRender pre;
      // Comp time less the layer's offset: frame 48 at 24 frames a second with an offset of 0.5 is
      // layer time 1.5.
      if (!preRenderAt(at.instance->effect(), mainEffect, layer.id, double(f) / comp.frameRate - layer.timeOffset,
                       comp.frameRate, {width, height, pixels.solid}, pre, why)) {
        std::fprintf(stderr, "frame %lld: %s\n", static_cast<long long>(f), why.c_str());
        return 1;
      }
      // The effect's own snapshot, handed to the host as its pre-render data.
      if (!pre.output.pre_render_data) {
        std::fprintf(stderr, "frame %lld: \"%s\" on layer %d handed over no snapshot\n", static_cast<long long>(f),
                     mainEffect, layer.id);
        return 1;
      }
      // The cast holds only if the module was built with the same Snapshot type. `pre` lasts for
      // one frame, so a callback should copy what it wants to keep.
      if (const int status = frame(at, pixels, f, *static_cast<const fl::Snapshot*>(pre.output.pre_render_data)))
        return status;
      if (f == last) break;  // never steps past the last frame, whatever its value
    }
    if (effectDone)
      if (const int status = effectDone(at)) return status;
  }
  return 0;
}

}  // namespace flhost
