// flarion-host births: the particles each main effect's systems give birth to, frame by frame.
// Every frame goes through the effect's smart pre-render, as a render would; the snapshot it
// captures feeds one emission graph, which gives every system's births in the frame, those of
// the Emitters and those the Auxiliary nodes make from other systems' particles. Per main effect
// and frame: a CSV of the births and a PNG scatter of their places over the layer, coloured by the
// layer's colour under each birth.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "effect/time_base.h"
#include "emission/emission_graph.h"
#include "host/effect_instance.h"
#include "host/host.h"
#include "host/layer_pixels.h"
#include "host/project_file.h"
#include "host/project_open.h"
#include "scene/snapshot.h"
#include "tools/flarion-host/args.h"
#include "tools/flarion-host/files_after_output.h"
#include "tools/flarion-host/png_file.h"
#include "tools/flarion-host/pre_render.h"
#include "tools/flarion-host/text_file.h"
#include "tools/flarion-host/verbs.h"

namespace flhost {
namespace {

constexpr const char* kMainEffect = "VXFL Flarion";
constexpr const char* kUsage =
    "usage: flarion-host births PROJECT OUTDIR [--frames A[-B]] [--comp ID] [--layer ID] [--plugins DIR]\n"
    "  per main effect (of the comp, or of the layer --layer names) and frame:\n"
    "  layer<ID>_<FRAME>.csv (one line a birth) and layer<ID>_<FRAME>.png (their places); on a layer\n"
    "  with more than one main effect, layer<ID>_e<K>_<FRAME>.csv and .png, K its place in the stack\n";

struct Options {
  std::string project, outDir, plugins = defaultPluginFolder();
  int64_t compId = 0, layerId = 0, first = 0, last = 0;
};

bool parse(int argc, char** argv, Options& o, std::string& why) {
  if (argc < 2 || !*argv[0] || !*argv[1]) {
    why = "a project and an output folder are needed";
    return false;
  }
  o.project = argv[0];
  o.outDir = argv[1];
  const int64_t top = std::numeric_limits<int32_t>::max();
  return readOptions(
      argc, argv, 2, {"--frames", "--comp", "--layer", "--plugins"},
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

// The births of one frame, one list per row of the snapshot's systems: those born from the frame's
// start up to, not including, the next frame's, as a render of the frame replays them.
std::vector<std::vector<fl::Spawn>> birthsOfFrame(const fl::Snapshot& s, const fl::LayerImage& layer) {
  const fl::TimeBase timeBase = fl::makeTimeBase(s.settings, s.frameDuration);
  const double dt = timeBase.frameDuration;
  const int64_t frame = fl::clampedFrame(std::round(s.time / dt));
  const double t0 = double(frame) * dt, t1 = std::nextafter(double(frame + 1) * dt, t0);
  fl::EmissionGraph graph(s, s.systems, timeBase, &layer, s.time, 0, {});
  std::vector<std::vector<fl::Spawn>> rows(s.systems.size());
  for (std::size_t i = 0; i < s.systems.size(); ++i) graph.emit(int64_t(i), t0, t1, rows[i]);
  return rows;
}

void printCsv(std::FILE* f, int64_t frame, const std::vector<std::vector<fl::Spawn>>& rows, const fl::Snapshot& s) {
  std::fprintf(f,
               "frame,system,emitter,id,birthTime,life,x,y,z,vx,vy,vz,u,sourceR,sourceG,sourceB,hasSourceColor,"
               "follow,pathIndex,pathParam,pathSpeed,emitterTime,localX,localY,localZ\n");
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (const fl::Spawn& b : rows[r])
      std::fprintf(f, "%lld,%zu,%d,%u,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%u,%u,%d,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g\n",
                   static_cast<long long>(frame), r, s.systems[r].emitter, b.id, b.birthTime, double(b.life),
                   double(b.position.x), double(b.position.y), double(b.position.z), double(b.velocity.x),
                   double(b.velocity.y), double(b.velocity.z), double(b.u), double(b.sourceColor.x),
                   double(b.sourceColor.y), double(b.sourceColor.z), unsigned(b.hasSourceColor), unsigned(b.follow),
                   b.pathIndex, double(b.pathParam), double(b.pathSpeed), b.emitterTime, double(b.localPoint.x),
                   double(b.localPoint.y), double(b.localPoint.z));
}

// The layer darkened, and a 3 x 3 dot of each birth's source colour at its x and y; false with the
// reason on failure.
bool writeScatter(host::NewFile& file, const fl::LayerImage& layer, int32_t w, int32_t h,
                  const std::vector<std::vector<fl::Spawn>>& rows, std::string& error) {
  std::vector<float> rgba(std::size_t(w) * std::size_t(h) * 4, 0.0f);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      float* d = &rgba[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
      d[3] = 1;
      if (!layer.image.pixels) continue;
      const float* p = layer.image.pixels + std::size_t(y) * std::size_t(layer.image.stride) + std::size_t(x) * 4;
      for (int i = 0; i < 3; ++i) d[i] = 0.3f * std::clamp(p[2 - i] * p[3], 0.0f, 1.0f);  // blue, green, red, alpha
    }
  for (const auto& list : rows)
    for (const fl::Spawn& b : list) {
      if (!(std::fabs(b.position.x) < 1e6f) || !(std::fabs(b.position.y) < 1e6f)) continue;
      const int32_t cx = int32_t(std::floor(b.position.x)), cy = int32_t(std::floor(b.position.y));
      for (int32_t y = cy - 1; y <= cy + 1; ++y)
        for (int32_t x = cx - 1; x <= cx + 1; ++x) {
          if (x < 0 || y < 0 || x >= w || y >= h) continue;
          float* d = &rgba[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
          d[0] = std::clamp(b.sourceColor.x, 0.0f, 1.0f);
          d[1] = std::clamp(b.sourceColor.y, 0.0f, 1.0f);
          d[2] = std::clamp(b.sourceColor.z, 0.0f, 1.0f);
        }
    }
  return writePng(rgba, w, h, file, error);
}

}  // namespace

int births(int argc, char** argv) {
  Options o;
  std::string why;
  if (!parse(argc, argv, o, why)) {
    std::fprintf(stderr, "flarion-host births: %s\n%s", why.c_str(), kUsage);
    return 2;
  }
  host::Host h;
  OpenComp openedComp;
  if (const int status = openCompForVerb("births", kUsage, o.project, o.plugins, o.compId, o.layerId,
                                         "--frames " + std::to_string(o.first) + "-" + std::to_string(o.last), o.last,
                                         o.outDir, h, openedComp))
    return status;
  const int status = forEachMainEffectFrame(
      h.project, openedComp, kMainEffect, o.project, o.layerId, o.first, o.last,
      [&](const MainEffectAt& at, const LayerPixels& pixels, int64_t f, const fl::Snapshot& snapshot) {
        const std::vector<std::vector<fl::Spawn>> rows = birthsOfFrame(snapshot, pixels.image);
        // The layer names the files; the effect's place too where the layer holds more than one.
        char name[64];
        std::snprintf(name, sizeof name, "%s_%04lld", mainEffectFileBase(at, at.onLayer > 1).c_str(),
                      static_cast<long long>(f));
        const std::filesystem::path base = std::filesystem::path(o.outDir) / name;
        host::NewFile csv(base.string() + ".csv"), png(base.string() + ".png");
        std::string error;
        if (!writePrinted(
                csv,
                [&](std::FILE* out) {
                  printCsv(out, f, rows, snapshot);
                  return std::string();
                },
                error)) {
          std::fprintf(stderr, "flarion-host births: %s\n", error.c_str());
          return 1;
        }
        if (!writeScatter(png, pixels.image, int32_t(pixels.image.width), int32_t(pixels.image.height), rows, error)) {
          std::fprintf(stderr, "flarion-host births: %s\n", error.c_str());
          return 1;
        }
        std::size_t count = 0;
        for (const auto& list : rows) count += list.size();
        std::printf("%s %zu births\n", csv.path().c_str(), count);
        return putInPlaceAfterOutput("births", {&csv, &png}) ? 0 : 1;
      });
  return status ? status : openedComp.setUp ? 0 : 1;
}

}  // namespace flhost
