// flarion-host prerender: the main effect's smart pre-render of each frame, as the host calls it
// before a render, through the real module: what it answers (result rectangles, GPU possible),
// the layers it checks out, the bytes it mixes into the host's frame cache identifier, and the
// instance key and cache file base of the snapshot it hands over.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host/effect_instance.h"
#include "host/host.h"
#include "host/layer_pixels.h"
#include "host/project_file.h"
#include "host/project_open.h"
#include "host/smart_render.h"
#include "scene/snapshot.h"
#include "tools/flarion-host/args.h"
#include "tools/flarion-host/pre_render.h"
#include "tools/flarion-host/verbs.h"

namespace flhost {
namespace {

constexpr const char* kMainEffect = "VXFL Flarion";
constexpr const char* kUsage =
    "usage: flarion-host prerender PROJECT [--frames A[-B]] [--comp ID] [--layer ID] [--plugins DIR]\n"
    "  frames count from 0 (default frame 0); every main effect of the comp, or of the layer\n";

struct Options {
  std::string project, plugins;
  int64_t compId = 0, layerId = 0;
  int64_t first = 0, last = 0;
};

bool parse(int argc, char** argv, Options& o, std::string& why) {
  if (argc < 1 || !*argv[0]) {
    why = "the project path is missing";
    return false;
  }
  o.project = argv[0];
  o.plugins = defaultPluginFolder();
  const int64_t top = std::numeric_limits<int32_t>::max();
  return readOptions(
      argc, argv, 1, {"--frames", "--comp", "--layer", "--plugins"},
      [&](const std::string& key, const std::string& value) {
        if (key == "--plugins") {
          o.plugins = value;
          return true;
        }
        if (key == "--comp") return readWhole(key, value, 1, top, o.compId, why);
        if (key == "--layer") return readWhole(key, value, 1, top, o.layerId, why);
        return readFrames(key, value, o.first, o.last, why);
      },
      why);
}

std::string rect(const PF_Rect& r) {
  return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
         std::to_string(r.bottom);
}

std::string hexBytes(const std::vector<uint8_t>& bytes) {
  std::string s;
  char b[4];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02x", v);
    s += b;
  }
  return s;
}

// One pre-render of the instance at the comp frame; false after printing why it failed.
bool preRenderFrame(host::EffectInstance& instance, const host::Comp& comp, const host::Layer& layer,
                    const host::InputLayer& input, int64_t frame) {
  host::EffectPlace place;
  instance.place(place);
  std::printf("frame %" PRId64 " layer %d effect %d\n", frame, layer.id, place.effectIndex);
  host::Effect& e = instance.effect();
  PF_InData& in = e.inData();
  std::string error;
  // One comp frame is the step, in the effect's time scale.
  const int32_t step = int32_t(std::lround(double(in.time_scale) / comp.frameRate));
  in.time_step = in.local_time_step = step > 0 ? step : 1;
  in.width = input.width;
  in.height = input.height;
  if (!setLayerTime(in, double(frame) / comp.frameRate - layer.timeOffset, layer.id, error)) {
    std::fprintf(stderr, "frame %" PRId64 ": %s\n", frame, error.c_str());
    return false;
  }
  host::PreRender pre;
  const PF_RenderRequest request{{0, 0, input.width, input.height}, 0, 15, 0, {}};
  if (const PF_Err err = host::smartPreRender(e, request, input, pre)) {
    std::fprintf(stderr, "frame %" PRId64 ": the pre-render of layer %d failed: %d\n", frame, layer.id, err);
    return false;
  }
  std::printf("  result rect %s\n", rect(pre.output.result_rect).c_str());
  std::printf("  max result rect %s\n", rect(pre.output.max_result_rect).c_str());
  for (const host::LayerCheckout& c : pre.checkouts)
    std::printf("  checkout %d: parameter %d, rect %s\n", c.checkoutId, c.index, rect(c.request.rect).c_str());
  std::printf("  gpu render possible: %s\n",
              pre.output.flags & PF_RenderOutputFlag_GPU_RENDER_POSSIBLE ? "yes" : "no");
  // The effect hands its snapshot over as the frame's pre-render data; this tool is built from
  // the same sources, so it reads the key and the cache file base there.
  if (const auto* snapshot = static_cast<const fl::Snapshot*>(pre.data.get())) {
    std::printf("  key %s\n", snapshot->instanceKey.c_str());
    std::printf("  cache file base %s\n", snapshot->cacheFileBase.c_str());
  }
  for (const std::vector<uint8_t>& mix : pre.guidMixes) std::printf("  cache identifier mix %s\n", hexBytes(mix).c_str());
  return true;
}

}  // namespace

int prerender(int argc, char** argv) {
  Options o;
  std::string why;
  if (!parse(argc, argv, o, why)) {
    std::fprintf(stderr, "flarion-host prerender: %s\n%s", why.c_str(), kUsage);
    return 2;
  }
  host::Host h;
  OpenComp opened;
  if (const int status =
          openCompForVerb("prerender", kUsage, o.project, o.plugins, o.compId, o.layerId,
                          "--frames " + std::to_string(o.first) + "-" + std::to_string(o.last), o.last, "", h, opened))
    return status;
  const host::Comp& comp = opened.item->comp;
  // The main effects of the comp (of the layer), with their layers' sizes: the layer's own pixels
  // are read as render reads them, so that a layer whose footage cannot be read fails here too.
  struct Target {
    host::EffectInstance* instance;
    const host::Layer* layer;
    host::InputLayer input;
  };
  std::vector<Target> targets;
  for (const MainEffectAt& at : mainEffectsToWork(h.project, opened, kMainEffect, o.project, o.layerId)) {
    LayerPixels pixels;
    std::string error;
    if (!layerPixels(h.project, comp, *at.layer, pixels, error)) {
      std::fprintf(stderr, "frame %" PRId64 ": %s\n", o.first, error.c_str());
      return 1;
    }
    targets.push_back(
        {at.instance, at.layer, {int32_t(pixels.image.width), int32_t(pixels.image.height), pixels.solid}});
  }
  if (targets.empty()) return 1;
  for (int64_t f = o.first;; ++f) {
    for (const Target& t : targets)
      if (!preRenderFrame(*t.instance, comp, *t.layer, t.input, f)) return 1;
    if (f == o.last) break;  // never steps past the last frame, whatever its value
  }
  return opened.setUp ? 0 : 1;
}

}  // namespace flhost
