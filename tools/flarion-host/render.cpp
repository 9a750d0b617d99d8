// flarion-host render: a comp of a project to PNG (or float OpenEXR) frames. The effects are set
// up as a host opens a project (sequence set-up, then the scripts it scheduled); each visible
// layer's own pixels go through its active effects in order (pre-render, then render, on the CPU
// or on the host's OpenCL device), and the layers are laid over each other from the bottom up at
// the comp's top-left corner. Once the frames are written the effects are closed, and anything
// they left checked out or allocated in the host fails the run.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/effect_instance.h"
#include "host/host.h"
#include "host/layer_pixels.h"
#include "host/module.h"
#include "host/project_file.h"
#include "host/project_open.h"
#include "host/smart_render.h"
#include "host/worlds.h"
#include "tools/flarion-host/args.h"
#include "tools/flarion-host/exr_file.h"
#include "tools/flarion-host/files_after_output.h"
#include "tools/flarion-host/png_file.h"
#include "tools/flarion-host/pre_render.h"
#include "tools/flarion-host/verbs.h"

namespace flhost {
namespace {

constexpr const char* kUsage =
    "usage: flarion-host render PROJECT OUTDIR [--comp ID] [--frames A[-B]] [--plugins DIR] [--threads N]\n"
    "                          [--gpu opencl] [--exr]\n"
    "  frames count from 0; a comp of D seconds at R frames per second has frames 0 to\n"
    "  ceil(D x R) - 1 (at least frame 0); without --frames, frame 0 is rendered\n"
    "  --threads N runs the process on N of its processors; --gpu opencl renders on the host's\n"
    "  OpenCL device 0; --exr writes premultiplied float frames (frame_NNNN.exr) instead of PNG\n";

struct Options {
  std::string project, outDir, plugins;
  int64_t compId = 0;
  int64_t first = 0, last = 0;
  int64_t threads = 0;  // 0: every processor the process may use
  bool gpu = false;
  bool exr = false;
};

// False with the reason when the command line is not one render takes.
bool parse(int argc, char** argv, Options& o, std::string& why) {
  if (argc < 2) {
    why = "a project and an output folder are needed";
    return false;
  }
  o.project = argv[0];
  o.outDir = argv[1];
  if (o.project.empty() || o.outDir.empty()) {
    why = o.project.empty() ? "the project path is empty" : "the output folder is empty";
    return false;
  }
  o.plugins = defaultPluginFolder();
  std::vector<char*> pairs;
  if (!takeSwitches(argc, argv, 2, {{"--exr", &o.exr}}, pairs, why)) return false;
  return readOptions(
      int(pairs.size()), pairs.data(), 2, {"--comp", "--frames", "--plugins", "--threads", "--gpu"},
      [&](const std::string& key, const std::string& value) {
        if (key == "--plugins") {
          o.plugins = value;
          return true;
        }
        if (key == "--gpu") {
          if (value != "opencl") why = "--gpu \"" + value + "\": expected opencl";
          return o.gpu = value == "opencl";
        }
        if (key == "--threads") return readWhole(key, value, 1, 256, o.threads, why);
        if (key == "--comp") return readWhole(key, value, 1, std::numeric_limits<int32_t>::max(), o.compId, why);
        return readFrames(key, value, o.first, o.last, why);
      },
      why);
}

bool visibleAt(const host::Layer& layer, double t) {
  // A layer with its video switch off is not drawn, though effects may still read it (an HDRI).
  if (layer.objectType != host::ObjectType::AV || layer.source == 0 || !layer.enabled) return false;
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

using Instances = std::map<int64_t, host::EffectInstance*>;  // by effect uid
using DeviceData = std::map<int64_t, void*>;                 // by effect uid: what GPU set-up stored

// One effect's render of `pixels` into `out`: on the CPU, or on the device with `gpuData`.
PF_Err renderEffect(host::Host& h, host::Effect& e, host::World& pixels, host::World& out, host::PreRender& pre,
                    void* gpuData, std::string& error) {
  if (!gpuData) return host::smartRender(e, pixels.def(), out.def(), &pre);
  auto in = host::toDevice(h, 0, pixels, error);
  auto result = in ? host::GpuWorld::make(h, 0, out.width(), out.height(), error) : nullptr;
  if (!result) return PF_Err_INTERNAL_STRUCT_DAMAGED;
  const PF_Err err = host::smartRenderGpu(e, PF_GPU_Framework_OPENCL, 0, gpuData, in->def(), result->def(), &pre);
  if (!err && !host::fromDevice(*result, out)) {
    error = "cannot read a frame back from the OpenCL device";
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
  return err;
}

// The layer's pixels after its active effects at comp time t (frames at frameRate); null with a reason on failure.
std::unique_ptr<host::World> renderLayer(host::Host& h, const Instances& instances, const DeviceData& devices,
                                         const host::Layer& layer, double t, double frameRate, std::string& error) {
  auto pixels = host::layerSourcePixels(h.project, layer, error);
  if (!pixels) {
    error = layerName(layer) + ": " + error;
    return nullptr;
  }
  const bool solid = host::layerIsSolid(h.project, layer);
  const double layerTime = t - layer.timeOffset;  // effects see the layer's own time
  for (const host::LayerEffect& fx : layer.effects) {
    if (!fx.active) continue;
    host::Effect& e = instances.at(fx.uid)->effect();
    host::PreRender pre;
    const auto device = devices.find(fx.uid);
    void* gpuData = device == devices.end() ? nullptr : device->second;
    if (!preRenderAt(e, fx.matchName, layer.id, layerTime, frameRate, {pixels->width(), pixels->height(), solid}, pre,
                     error, gpuData))
      return nullptr;
    auto out = std::make_unique<host::World>(pixels->width(), pixels->height(), 32);
    std::string why;
    if (const PF_Err err = renderEffect(h, e, *pixels, *out, pre, gpuData, why)) {
      error = "\"" + fx.matchName + "\" on layer " + std::to_string(layer.id) + " failed: " + std::to_string(err) +
              (why.empty() ? "" : " (" + why + ")");
      return nullptr;
    }
    pixels = std::move(out);
  }
  return pixels;
}

// The frames of the opened comp, with each effect's GPU device set up and set down around them
// when asked; the status to end with.
int renderFrames(host::Host& h, const OpenComp& opened, const Options& o) {
  const host::Comp& comp = opened.item->comp;
  const Instances& instances = opened.byUid;
  // GPU device set-up of every effect, and set-down however the render ends.
  DeviceData devices;
  struct SetDown {
    const Instances& instances;
    DeviceData& devices;
    ~SetDown() {
      for (const auto& [uid, data] : devices)
        host::gpuDeviceSetdown(instances.at(uid)->effect(), PF_GPU_Framework_OPENCL, 0, data);
    }
  } setDown{instances, devices};
  if (o.gpu) {
    std::string error;
    if (!h.gpu.openCL(0, error)) {
      std::fprintf(stderr, "flarion-host render: --gpu opencl: %s\n", error.c_str());
      return 1;
    }
    for (const auto& [uid, instance] : instances) {
      void* data = nullptr;
      int32_t flags2 = 0;
      host::gpuDeviceSetup(instance->effect(), PF_GPU_Framework_OPENCL, 0, data, flags2);
      if (data) devices[uid] = data;
    }
  }

  // The project does not change while frames render: layers are read in place.
  for (int64_t f = o.first;; ++f) {
    const double t = double(f) / comp.frameRate;
    std::vector<float> frame(std::size_t(comp.width) * std::size_t(comp.height) * 4, 0.0f);
    for (auto layer = comp.layers.rbegin(); layer != comp.layers.rend(); ++layer) {
      if (!visibleAt(*layer, t)) continue;
      std::string error;
      auto pixels = renderLayer(h, instances, devices, *layer, t, comp.frameRate, error);
      if (!pixels) {
        std::fprintf(stderr, "frame %lld: %s\n", static_cast<long long>(f), error.c_str());
        return 1;
      }
      over(frame, comp.width, comp.height, *pixels);
    }
    char name[64];
    std::snprintf(name, sizeof name, "frame_%04lld.%s", static_cast<long long>(f), o.exr ? "exr" : "png");
    host::NewFile file((std::filesystem::path(o.outDir) / name).string());
    std::string error;
    if (o.exr ? !writeExr(frame, comp.width, comp.height, file, error)
              : !writePng(frame, comp.width, comp.height, file, error)) {
      std::fprintf(stderr, "flarion-host render: %s\n", error.c_str());
      return 1;
    }
    std::printf("%s\n", file.path().c_str());
    if (!putInPlaceAfterOutput("render", {&file})) return 1;
    if (f == o.last) break;  // never steps past the last frame, whatever its value
  }
  return 0;
}

}  // namespace

int render(int argc, char** argv) {
  Options o;
  std::string why;
  if (!parse(argc, argv, o, why)) {
    std::fprintf(stderr, "flarion-host render: %s\n%s", why.c_str(), kUsage);
    return 2;
  }
  // Like every value the command line alone refuses, before anything loads.
  if (o.threads)
    if (const int status = useProcessors("render", kUsage, o.threads)) return status;
  host::Host h;
  OpenComp opened;
  if (const int status = openCompForVerb("render", kUsage, o.project, o.plugins, o.compId, 0,
                                         "--frames " + std::to_string(o.first) + "-" + std::to_string(o.last), o.last,
                                         o.outDir, h, opened))
    return status;
  // A set-up script that failed left its effect without what it was to add: the frames are still
  // rendered, but the verb fails.
  int status = renderFrames(h, opened, o);
  if (!opened.setUp) status = 1;
  // Every effect closed, the host holds nothing the effects took.
  opened.byUid.clear();
  opened.effects.clear();
  if (const std::string leaks = h.leaks(); !leaks.empty()) {
    std::fprintf(stderr, "flarion-host render: left behind: %s\n", leaks.c_str());
    status = 1;
  }
  return status;
}

}  // namespace flhost
