// flarion-host render: a comp of a project to PNG frames. Each visible layer's own pixels
// go through its active effects in order (pre-render, then render), and the layers are
// laid over each other from the bottom up at the comp's top-left corner.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/effect_instance.h"
#include "host/host.h"
#include "host/layer_pixels.h"
#include "host/module.h"
#include "host/project_file.h"
#include "host/smart_render.h"
#include "tools/flarion-host/plugins.h"
#include "tools/flarion-host/png_file.h"
#include "tools/flarion-host/verbs.h"

namespace flhost {
namespace {

struct Options {
  std::string project, outDir, plugins;
  int32_t compId = 0;
  int64_t first = 0, last = 0;
};

bool parse(int argc, char** argv, Options& o) {
  if (argc < 2) return false;
  o.project = argv[0];
  o.outDir = argv[1];
  o.plugins = defaultPluginFolder();
  for (int i = 2; i < argc; i += 2) {
    if (i + 1 >= argc) return false;
    const std::string key = argv[i], value = argv[i + 1];
    char* end = nullptr;
    if (key == "--comp") {
      o.compId = int32_t(std::strtol(value.c_str(), &end, 10));
      if (*end) return false;
    } else if (key == "--frames") {
      o.first = std::strtoll(value.c_str(), &end, 10);
      o.last = o.first;
      if (*end == '-') o.last = std::strtoll(end + 1, &end, 10);
      if (*end || o.last < o.first || o.first < 0 || o.last - o.first > 100000) return false;
    } else if (key == "--plugins") {
      o.plugins = value;
    } else {
      return false;
    }
  }
  return true;
}

bool visibleAt(const host::Layer& layer, double t) {
  if (layer.objectType != host::ObjectType::AV || layer.source == 0) return false;
  if (t < layer.inPoint) return false;
  return layer.duration <= 0 || t < layer.inPoint + layer.duration;
}

// Straight float pixels laid over a premultiplied frame.
void over(std::vector<float>& frame, int32_t fw, int32_t fh, host::World& layer) {
  const int32_t w = std::min(fw, layer.width()), h = std::min(fh, layer.height());
  for (int32_t y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const PF_PixelFloat*>(layer.row(y));
    for (int32_t x = 0; x < w; ++x) {
      const PF_PixelFloat& p = row[x];
      const float a = std::clamp(std::isfinite(p.alpha) ? p.alpha : 0.0f, 0.0f, 1.0f);
      float* d = frame.data() + (std::size_t(y) * std::size_t(fw) + std::size_t(x)) * 4;
      const float c[3] = {p.red, p.green, p.blue};
      for (int i = 0; i < 3; ++i) d[i] = std::clamp(std::isfinite(c[i]) ? c[i] : 0.0f, 0.0f, 1.0f) * a + d[i] * (1 - a);
      d[3] = a + d[3] * (1 - a);
    }
  }
}

// The layer's pixels after its effects; null with a reason on failure.
std::unique_ptr<host::World> renderLayer(host::Host& h, std::map<std::string, std::unique_ptr<host::Module>>& modules,
                                         int32_t compId, const host::Layer& layer, double t, std::string& error) {
  auto pixels = host::layerSourcePixels(h.project, layer, error);
  if (!pixels) return nullptr;
  const bool solid = host::layerIsSolid(h.project, layer);
  for (std::size_t i = 0; i < layer.effects.size(); ++i) {
    const host::LayerEffect& fx = layer.effects[i];
    if (!fx.active) continue;
    auto it = modules.find(fx.matchName);
    if (it == modules.end()) {
      error = "no plug-in for \"" + fx.matchName + "\"";
      return nullptr;
    }
    auto instance = host::EffectInstance::bind(h, *it->second, compId, layer.id, int32_t(i), error);
    if (!instance) return nullptr;
    host::Effect& e = instance->effect();
    PF_InData& in = e.inData();
    in.current_time = int32_t(std::clamp(std::llround(t * in.time_scale), 0LL, 2147483647LL));
    in.width = pixels->width();
    in.height = pixels->height();
    PF_Err err = e.call(PF_Cmd_GLOBAL_SETUP);
    if (!err) err = e.call(PF_Cmd_PARAMS_SETUP);
    host::PreRender pre;
    const PF_RenderRequest request{{0, 0, pixels->width(), pixels->height()}, 0, 15, 0, {}};
    if (!err) err = host::smartPreRender(e, request, {pixels->width(), pixels->height(), solid}, pre);
    auto out = std::make_unique<host::World>(pixels->width(), pixels->height(), 32);
    if (!err) err = host::smartRender(e, pixels->def(), out->def(), &pre);
    if (err) {
      error = "\"" + fx.matchName + "\" on layer " + std::to_string(layer.id) + " failed: " + std::to_string(err);
      return nullptr;
    }
    pixels = std::move(out);
  }
  return pixels;
}

}  // namespace

int render(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr, "usage: flarion-host render PROJECT OUTDIR [--comp ID] [--frames A[-B]] [--plugins DIR]\n");
    return 2;
  }
  host::Host h;
  try {
    h.project = host::loadProjectFile(o.project, host::installedEffects());
  } catch (const host::ProjectError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  const host::Item* compItem = nullptr;
  for (const host::Item& item : h.project.items)
    if (item.type == host::ItemType::Comp && (o.compId == 0 || item.id == o.compId)) {
      compItem = &item;
      break;
    }
  if (!compItem) {
    std::fprintf(stderr, "no comp%s in %s\n", o.compId ? (" " + std::to_string(o.compId)).c_str() : "",
                 o.project.c_str());
    return 1;
  }
  const host::Comp comp = compItem->comp;
  if (comp.width <= 0 || comp.height <= 0 || int64_t(comp.width) * comp.height > (int64_t(1) << 26) ||
      !(comp.frameRate > 0)) {
    std::fprintf(stderr, "comp %d has an unusable size or frame rate\n", compItem->id);
    return 1;
  }
  std::error_code ec;
  std::filesystem::create_directories(o.outDir, ec);
  auto modules = loadModules(o.plugins);
  int status = 0;
  {
    for (int64_t f = o.first; f <= o.last && status == 0; ++f) {
      const double t = double(f) / comp.frameRate;
      std::vector<float> frame(std::size_t(comp.width) * std::size_t(comp.height) * 4, 0.0f);
      for (auto layer = comp.layers.rbegin(); layer != comp.layers.rend(); ++layer) {
        if (!visibleAt(*layer, t)) continue;
        std::string error;
        auto pixels = renderLayer(h, modules, compItem->id, *layer, t, error);
        if (!pixels) {
          std::fprintf(stderr, "frame %lld: %s\n", static_cast<long long>(f), error.c_str());
          status = 1;
          break;
        }
        over(frame, comp.width, comp.height, *pixels);
      }
      if (status) break;
      char name[64];
      std::snprintf(name, sizeof name, "frame_%04lld.png", static_cast<long long>(f));
      const std::string path = (std::filesystem::path(o.outDir) / name).string();
      if (!writePng(frame, comp.width, comp.height, path)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        status = 1;
      } else {
        std::printf("%s\n", path.c_str());
      }
    }
  }
  return status;
}

}  // namespace flhost
