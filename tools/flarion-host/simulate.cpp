// flarion-host simulate: the particles of each main effect's frames, as the frame build makes
// them before Replica and Transform nodes. Every frame goes through the effect's smart
// pre-render, as a render would; its snapshot feeds the product's own particle part. --gravity
// and --collisions stand in for the settings the scene capture keeps at zero and off, which is
// what sends a frame down the step-wise road where the effect's Simulation setting is On (a main
// effect where it is Off is named, with the frames the options did not reach); the states it
// steps are cached in this process and --save-states saves them as the State button does. Per
// frame and system it prints the road, the counts and a hash of the particles, and writes the
// frame as a scene file for `draw`: frame_NNNN.json for a comp's one main effect, else a file per
// main effect, named by its layer and place.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "effect/cache_path.h"
#include "effect/frame_build.h"
#include "effect/render_request.h"
#include "effect/smart_render.h"
#include "effect/time_base.h"
#include "emission/frame_births.h"
#include "host/effect_instance.h"
#include "host/host.h"
#include "host/project_open.h"
#include "scene/hash_mix.h"
#include "scene/snapshot.h"
#include "sim/simulation.h"
#include "sim/state_cache.h"
#include "sim/state_files.h"
#include "tools/flarion-host/args.h"
#include "tools/flarion-host/files_after_output.h"
#include "tools/flarion-host/pre_render.h"
#include "tools/flarion-host/text_file.h"
#include "tools/flarion-host/verbs.h"

namespace flhost {
namespace {

constexpr const char* kMainEffect = "VXFL Flarion";
constexpr const char* kUsage =
    "usage: flarion-host simulate PROJECT OUTDIR [--frames A[-B]] [--comp ID] [--layer ID] [--gravity G]\n"
    "                             [--collisions] [--threads N] [--save-states] [--plugins DIR]\n"
    "  per main effect and frame, each system's road, particles, faces and hash; OUTDIR/frame_NNNN.json\n"
    "  for draw, or OUTDIR/layer<ID>_e<K>_NNNN.json per main effect where the comp holds more than one.\n"
    "  --gravity and --collisions replace the settings' own where the effect's Simulation setting is\n"
    "  On; --save-states saves the simulated states to the effect's cache folder afterwards\n";

struct Options {
  std::string project, outDir, plugins = defaultPluginFolder();
  int64_t compId = 0, layerId = 0, first = 0, last = 0, threads = 0;
  bool hasGravity = false, collisions = false, saveStates = false;
  double gravity = 0;
  std::string gravityText;  // as given

  // Whether the options ask for the step-wise road, which they reach only where the effect's
  // Simulation setting is On.
  bool askStepping() const { return (hasGravity && gravity != 0) || collisions; }
  std::string steppingOptions() const {
    const std::string g = hasGravity && gravity != 0 ? "--gravity " + gravityText : "";
    return g + (collisions ? (g.empty() ? "" : " and ") + std::string("--collisions") : "");
  }
};

bool readFinite(const std::string& key, const std::string& text, double& out, std::string& why) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != 0 || !std::isfinite(v)) {
    why = key + " takes a finite number, not \"" + text + "\"";
    return false;
  }
  out = v;
  return true;
}

bool parse(int argc, char** argv, Options& o, std::string& why) {
  if (argc < 2 || !*argv[0] || !*argv[1]) {
    why = "a project and an output folder are needed";
    return false;
  }
  o.project = argv[0];
  o.outDir = argv[1];
  std::vector<char*> pairs;
  if (!takeSwitches(argc, argv, 2, {{"--collisions", &o.collisions}, {"--save-states", &o.saveStates}}, pairs, why))
    return false;
  const int64_t top = std::numeric_limits<int32_t>::max();
  return readOptions(
      int(pairs.size()), pairs.data(), 2, {"--frames", "--comp", "--layer", "--gravity", "--threads", "--plugins"},
      [&](const std::string& key, const std::string& value) {
        if (key == "--plugins") {
          o.plugins = value;
          return true;
        }
        if (key == "--comp") return readWhole(key, value, 1, top, o.compId, why);
        if (key == "--layer") return readWhole(key, value, 1, top, o.layerId, why);
        if (key == "--threads") return readWhole(key, value, 1, 256, o.threads, why);
        if (key == "--gravity") {
          o.gravityText = value;
          return o.hasGravity = readFinite(key, value, o.gravity, why);
        }
        return readFrames(key, value, o.first, o.last, why);
      },
      why);
}

// The request of a frame as smart render makes it, as far as the particle part reads it.
fl::RenderRequest requestOf(const fl::Snapshot& s, const LayerPixels& pixels, const Options& o) {
  fl::RenderRequest r;
  r.time = s.time;
  r.frameDuration = s.frameDuration;
  r.settings = s.settings;
  if (o.hasGravity) r.settings.gravity = o.gravity;
  if (o.collisions) r.settings.collisions = true;
  r.timeMap = [times = s.remapTimes, values = s.remapValues](double t) {
    return fl::nearestRemappedTime(times, values, t);
  };
  r.systems = s.systems;
  // The layer's pixels hashed where they are: a frame's copy of them cost more than its simulation.
  const bool present = pixels.image.image.pixels != nullptr;
  r.layerContentHash = fl::layerContentHash(s, present ? pixels.bgra.data() : nullptr,
                                            present ? pixels.bgra.size() : 0, present ? pixels.image.image.width : 0,
                                            present ? pixels.image.image.height : 0);
  r.instanceKey = s.instanceKey;
  r.cacheFileBase = s.cacheFileBase;
  return r;
}

uint64_t hashOf(const fl::FrameParticles& f, const fl::ParticleSystem& system) {
  uint64_t h = 0xCBF29CE484222325ull;
  constexpr size_t kFields = offsetof(fl::RenderParticle, frameAlongPath) + 1;  // without the padding
  for (const fl::RenderParticle& p : system.particles) {
    fl::mixBytes(h, &p, kFields);
    if (p.firstSample >= 0)
      fl::mixBytes(h, &f.positions[size_t(p.firstSample)], sizeof(fl::V3) * size_t(f.sampleCount));
  }
  for (const fl::ReplicaQuad& q : system.quads) fl::mixBytes(h, &q, sizeof q);
  return h;
}

const char* originName(fl::StepOrigin o) {
  switch (o) {
    case fl::StepOrigin::Cache: return "cache";
    case fl::StepOrigin::SavedFile: return "saved file";
    case fl::StepOrigin::Start: break;
  }
  return "start";
}

// Prints a scene's numbers and keeps the first that is not finite, with its place: JSON has no
// number for it, and a stand-in number would draw another frame than the one computed.
struct SceneNumbers {
  explicit SceneNumbers(std::FILE* stream) : out(stream) {}

  std::FILE* out;
  std::string refused;  // why the scene cannot be written; empty while every number is finite
  size_t system = 0, particle = 0;

  void number(double v, const char* field) {
    if (!std::isfinite(v) && refused.empty())
      refused = "particle " + std::to_string(particle) + " of system " + std::to_string(system) + " has a " + field +
                " that is not a finite number";
    std::fprintf(out, "%.9g", v);
  }
  void vec(const float* v, const char* field) {
    for (int i = 0; i < 3; ++i) {
      std::fprintf(out, i ? ", " : "[");
      number(v[i], field);
    }
    std::fprintf(out, "]");
  }
};

// The frame's particles as a scene file for draw, seen by the comp's default camera. Returns why
// the scene cannot stand (a number that is not finite); empty when it can.
std::string printScene(std::FILE* out, const fl::FrameParticles& f, int32_t width, int32_t height) {
  SceneNumbers numbers(out);
  std::fprintf(out, "{\n  \"width\": %d, \"height\": %d, \"samples\": %d,\n", width, height, f.sampleCount);
  std::fprintf(out, "  \"settings\": { \"fogOn\": false, \"clipMinDistance\": 0 },\n  \"systems\": [");
  for (size_t s = 0; s < f.systems.size(); ++s) {
    const fl::ParticleSystem& system = f.systems[s];
    std::fprintf(out, "%s\n    { \"type\": \"Faded Sphere\", \"seed\": %u, \"particles\": [", s ? "," : "",
                 system.seed);
    for (size_t i = 0; i < system.particles.size(); ++i) {
      const fl::RenderParticle& p = system.particles[i];
      numbers.system = s;
      numbers.particle = i;
      std::fprintf(out, "%s\n      { \"position\": ", i ? "," : "");
      numbers.vec(p.position, "position");
      if (p.firstSample >= 0) {
        std::fprintf(out, ", \"positions\": [");
        for (int32_t k = 0; k < f.sampleCount; ++k) {
          std::fprintf(out, "%s", k ? ", " : "");
          numbers.vec(&f.positions[size_t(p.firstSample + k)].x, "motion sample");
        }
        std::fprintf(out, "], \"alive\": [");
        for (int32_t k = 0; k < f.sampleCount; ++k) std::fprintf(out, "%s%d", k ? ", " : "", int(p.aliveMask >> k & 1));
        std::fprintf(out, "]");
      }
      std::fprintf(out, ", \"size\": ");
      numbers.number(p.size, "size");
      std::fprintf(out, ", \"opacity\": ");
      numbers.number(p.opacity, "opacity");
      std::fprintf(out, ", \"color\": ");
      numbers.vec(p.color, "colour");
      std::fprintf(out, ", \"seed\": %u }", p.seed);
    }
    std::fprintf(out, "%s] }", system.particles.empty() ? "" : "\n    ");
  }
  std::fprintf(out, "\n  ]\n}\n");
  return numbers.refused;
}

}  // namespace

int simulate(int argc, char** argv) {
  Options o;
  std::string why;
  if (!parse(argc, argv, o, why)) {
    std::fprintf(stderr, "flarion-host simulate: %s\n%s", why.c_str(), kUsage);
    return 2;
  }
  if (o.threads)
    if (const int status = useProcessors("simulate", kUsage, o.threads)) return status;
  host::Host h;
  OpenComp openedComp;
  if (const int status = openCompForVerb("simulate", kUsage, o.project, o.plugins, o.compId, o.layerId,
                                         "--frames " + std::to_string(o.first) + "-" + std::to_string(o.last), o.last,
                                         o.outDir, h, openedComp))
    return status;
  std::string key, base;
  int64_t unreached = 0;  // frames of the effect whose Simulation setting kept the options out
  // Where the comp holds more than one main effect, its lines name the effect and its scenes
  // are named by its layer and place, whether or not --layer narrows the walk to one of them.
  const auto who = [](const MainEffectAt& at) {
    return "layer " + std::to_string(at.layer->id) +
           (at.inComp > 1 ? " effect " + std::to_string(at.effectIndex) : std::string());
  };
  const int status = forEachMainEffectFrame(
      h.project, openedComp, kMainEffect, o.project, o.layerId, o.first, o.last,
      [&](const MainEffectAt& at, const LayerPixels& pixels, int64_t f, const fl::Snapshot& snapshot) {
        const fl::RenderRequest request = requestOf(snapshot, pixels, o);
        key = request.instanceKey;
        base = request.cacheFileBase;
        if (o.askStepping() && !fl::simulationNeeded(request.settings)) ++unreached;
        const fl::TimeBase timeBase = fl::makeTimeBase(request.settings, request.frameDuration);
        const fl::MotionSamples samples =
            fl::makeMotionSamples(request.time, timeBase, request.settings, request.timeMap);
        const uint64_t budget = uint64_t(std::max<int64_t>(request.particleBudget, 0));
        fl::FrameBirths births(snapshot, request.systems, timeBase, pixels.image, fl::referenceSampleTime(samples),
                               budget, {});
        fl::FrameParticles particles;
        fl::FrameRoad road;
        fl::buildFrameParticles(snapshot, request, timeBase, samples,
                                fl::LayerContext{pixels.image.width, pixels.image.height}, births.emission(), particles,
                                &road);
        const std::string whose = who(at);
        for (const fl::ParticleSystem& system : particles.systems) {
          std::printf(
              "%s frame %lld row %lld (emitter %d, particle %d): %s, %zu particles, %zu faces, hash %016" PRIx64,
              whose.c_str(), static_cast<long long>(f), static_cast<long long>(system.rowIndex), system.emitterIndex,
              system.particleIndex, road.stepped && system.emitterIndex >= 0 ? "stepped" : "direct",
              system.particles.size(), system.quads.size() / 2, hashOf(particles, system));
          if (road.stepped && system.emitterIndex >= 0)
            std::printf(", from %s at frame %lld, %lld frames stepped", originName(road.origin),
                        static_cast<long long>(road.originFrame), static_cast<long long>(road.framesStepped));
          std::printf("\n");
        }
        char name[64];
        if (at.inComp > 1)
          std::snprintf(name, sizeof name, "%s_%04lld.json", mainEffectFileBase(at, true).c_str(),
                        static_cast<long long>(f));
        else
          std::snprintf(name, sizeof name, "frame_%04lld.json", static_cast<long long>(f));
        host::NewFile scene((std::filesystem::path(o.outDir) / name).string());
        std::string error;
        if (!writePrinted(
                scene,
                [&](std::FILE* out) {
                  const std::string why =
                      printScene(out, particles, int32_t(snapshot.compSize[0]), int32_t(snapshot.compSize[1]));
                  return why.empty() ? why
                                     : "frame " + std::to_string(f) + ": " + why + "; " + scene.path() + " not written";
                },
                error)) {
          std::fprintf(stderr, "flarion-host simulate: %s\n", error.c_str());
          return 1;
        }
        if (at.inComp > 1)
          std::printf("%s frame %lld: scene %s\n", whose.c_str(), static_cast<long long>(f), scene.path().c_str());
        return putInPlaceAfterOutput("simulate", {&scene}) ? 0 : 1;
      },
      [&](const MainEffectAt& at) {
        if (unreached > 0)
          std::fprintf(stderr,
                       "flarion-host simulate: layer %d effect %d: its Simulation setting is Off at %lld of its %lld "
                       "frames, where %s did not apply (they apply only where it is On)\n",
                       at.layer->id, at.effectIndex, static_cast<long long>(unreached),
                       static_cast<long long>(o.last - o.first + 1), o.steppingOptions().c_str());
        unreached = 0;
        if (!o.saveStates) return 0;
        // The State button's work, on this process's cache: every frame's lines went out before it.
        const std::vector<fl::HashedState> states = fl::SimStateCache::instance().currentStates(key);
        const std::string folder = states.empty() ? base : fl::usableCacheFileBase(base, fl::CacheUse::Write);
        int32_t failed = 0;
        const int32_t saved = states.empty() ? 0 : fl::saveStates(folder, states, &failed);
        // An empty folder: the default cache folder was refused (the log says why).
        std::printf("%s: %d states saved, %d failed, in %s\n", who(at).c_str(), saved, failed,
                    folder.empty() ? "no cache folder" : folder.c_str());
        if (failed) return 1;
        return 0;
      });
  return status ? status : openedComp.setUp ? 0 : 1;
}

}  // namespace flhost
