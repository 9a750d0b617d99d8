// flarion-host snapshot: captures the node part of one main-effect instance's snapshot at one
// frame, as the effect's pre-render would, and writes it as JSON with its keys in a fixed order:
// the systems, the modifier lists, every node (its tracks' layout, path points, Transform
// samples), the schedule, outlines per frame, lights per frame and the hashes.
#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "effect/time_base.h"
#include "host/effect_instance.h"
#include "host/host.h"
#include "host/project_file.h"
#include "host/project_open.h"
#include "hostapi/host_time.h"
#include "scene/gather.h"
#include "scene/main_settings.h"
#include "scene/node_effects.h"
#include "scene/scene_hash.h"
#include "tools/flarion-host/args.h"
#include "tools/flarion-host/verbs.h"

namespace flhost {
namespace {

using Json = nlohmann::ordered_json;

// The match name that decides what counts as a main effect here: snapshot picks its instance by
// it, and noneMatches searches the layers for it.
constexpr const char* kMainEffect = "VXFL Flarion";
constexpr const char* kUsage =
    "usage: flarion-host snapshot PROJECT --frame N [--comp ID] [--layer ID] [--effect K] [--hash-frames A-B]\n"
    "                             [--plugins DIR]\n";

struct Options {
  std::string project, plugins;
  // A frame of -1 means --frame was not given, which parse refuses. A compId or layerId of 0 and
  // an effect of -1 mean no restriction; they cannot clash with typed values, since ids are read
  // from 1 and effect places from 0.
  int64_t frame = -1, compId = 0, layerId = 0, effect = -1;
  // From 0 to -1 is an empty range, so without --hash-frames the hash loop in capture makes no
  // pass and the bounds check on hashLast holds.
  int64_t hashFirst = 0, hashLast = -1;
};

bool parse(int argc, char** argv, Options& o, std::string& why) {
  if (argc < 1 || !*argv[0]) {
    why = "the project path is missing";
    return false;
  }
  o.project = argv[0];
  o.plugins = defaultPluginFolder();
  // Comp and layer ids are held to the 32-bit range.
  const int64_t top = std::numeric_limits<int32_t>::max();
  const bool ok = readOptions(
      argc, argv, 1, {"--frame", "--comp", "--layer", "--effect", "--hash-frames", "--plugins"},
      [&](const std::string& key, const std::string& value) {
        if (key == "--frame") return readWhole(key, value, 0, 10000000, o.frame, why);
        if (key == "--comp") return readWhole(key, value, 1, top, o.compId, why);
        if (key == "--layer") return readWhole(key, value, 1, top, o.layerId, why);
        if (key == "--effect") return readWhole(key, value, 0, 4095, o.effect, why);
        if (key == "--plugins") {
          o.plugins = value;
          return true;
        }
        // The other keys have returned by now, so this value belongs to --hash-frames. It is split
        // at its first dash: "5-9" gives 5 and 9.
        const std::size_t dash = value.find('-');
        if (dash == std::string::npos || !readWhole(key, value.substr(0, dash), 0, 10000000, o.hashFirst, why) ||
            !readWhole(key, value.substr(dash + 1), 0, 10000000, o.hashLast, why) || o.hashLast < o.hashFirst) {
          // This replaces any reason readWhole left about one half, so the message shows the whole
          // range as typed.
          why = key + " \"" + value + "\": expected A-B, whole numbers from 0 to 10000000, A at most B";
          return false;
        }
        // Both ends are hashed, so a difference of 100000 is 100001 frames: 0-100000 passes and
        // 0-100001 is refused.
        if (o.hashLast - o.hashFirst > 100000) {
          why = key + " " + value + ": at most 100001 frames";
          return false;
        }
        return true;
      },
      why);
  if (!ok) return false;
  // Whether --frame was given is known only after all options are read. Its range starts at 0, so
  // a negative value here means it was absent.
  if (o.frame < 0) {
    why = "--frame is required";
    return false;
  }
  return true;
}

// Sixteen digits with leading zeros, so 255 becomes 00000000000000ff. As a string the hash keeps
// all 64 bits even in JSON readers that hold numbers as doubles.
std::string hex(uint64_t v) {
  char s[24];
  std::snprintf(s, sizeof s, "%016llx", static_cast<unsigned long long>(v));
  return s;
}

Json ints(const std::vector<int32_t>& v) { return Json(v); }

// A node; each track with its value at `time` (the layer time of the frame), as the simulation reads it.
Json nodeJson(const fl::NodeSnapshot& n, double time) {
  Json j;
  j["effectIndex"] = n.effectIndex;
  j["active"] = n.active;
  j["nodeId"] = n.nodeId;
  j["inputId"] = n.inputId;
  j["maxLife"] = n.maxLife;
  j["pathId"] = n.pathId;
  j["pathLayerId"] = n.pathLayerId;
  j["transformLayerId"] = n.transformLayerId;
  Json tracks = Json::array();
  for (std::size_t i = 0; i < n.tracks.size(); ++i) {
    const fl::Track& t = n.tracks[i];
    // A track without dimensions is left out, so positions in the output array can differ from
    // those in n.tracks. That is why "param" records the index: with tracks 0 and 2 in use, the
    // array has two entries, with param 0 and 2.
    if (t.dims == 0) continue;
    Json tj;
    tj["param"] = i;
    tj["dims"] = t.dims;
    tj["interpolation"] = t.interpolation;
    tj["animated"] = t.animated;
    tj["expression"] = t.expression;
    tj["defaults"] = std::vector<double>(t.defaults, t.defaults + t.dims);
    // Room for four components, of which the first dims are copied out below. A track with more
    // than four dimensions would need a larger array here.
    double value[4];
    t.evaluate(time, value);
    tj["value"] = std::vector<double>(value, value + t.dims);
    if (t.animated) {
      tj["step"] = t.frameDuration;
      tj["firstFrame"] = t.firstFrame;
      // The samples lie in one flat list, dims numbers to a sample: 30 numbers of a track with
      // dims 3 are 10 samples. The skip of dims 0 above keeps this from dividing by zero.
      tj["sampleCount"] = t.samples.size() / std::size_t(t.dims);
    }
    tracks.push_back(tj);
  }
  j["tracks"] = tracks;
  // The key is absent when the node holds no point list, while a list with no points gives an
  // empty array.
  if (n.pathShape.points) {
    Json pts = Json::array();
    for (const fl::V3& p : *n.pathShape.points) pts.push_back({p.x, p.y, p.z});
    j["pathPoints"] = pts;
  }
  if (!n.layerSamples.empty()) {
    // Each sample carries its time and the twelve floats of its matrix as one flat array.
    Json samples = Json::array();
    for (const fl::LayerSample& s : n.layerSamples)
      samples.push_back({{"time", s.time}, {"matrix", std::vector<float>(s.matrix, s.matrix + 12)}});
    j["layerSamples"] = samples;
  }
  if (!n.objPath.empty()) j["objPath"] = n.objPath;
  if (!n.objError.empty()) j["objError"] = n.objError;
  return j;
}

// Counts the points over all paths of a set: paths of 4 and 3 points give 7. A null set counts as
// 0, so callers that must tell the two apart test the pointer themselves.
std::size_t points(const fl::PathSet* s) {
  std::size_t n = 0;
  if (s)
    for (const auto& p : s->paths) n += p.size();
  return n;
}

// The capture, made inside a host call for the instance, as its pre-render would make it.
Json capture(host::EffectInstance& instance, const host::Comp& comp, const Options& o, int& status) {
  PF_InData* in = &instance.effect().inData();
  fl::SuiteSet suites(in);
  fl::InstanceId id;
  if (!suites.readInstanceId(id, true)) {
    // The caller still prints the returned error object to standard output; the status is what
    // makes the run fail.
    status = 1;
    return Json{{"error", "the host cannot place the instance"}};
  }
  const double frameDuration = 1.0 / comp.frameRate;
  // The frame time on the instance's layer.
  const double compTime = double(o.frame) * frameDuration;
  const host::Layer* layer = nullptr;
  host::EffectPlace place;
  if (instance.place(place)) layer = host::findLayer(comp, place.layerId);
  // Frame 50 at 25 frames per second is comp time 2.0; on a layer with offset 0.5 that is layer
  // time 1.5. If the instance's layer is not found, comp time is used as it is.
  const double layerTime = compTime - (layer ? layer->timeOffset : 0);
  // The time and the step are made on the same scale, because readMainSettings is given one scale
  // for both values.
  const A_Time t = fl::toHostTime(layerTime, fl::kTimeScale);
  const A_Time step = fl::toHostTime(frameDuration, fl::kTimeScale);
  fl::MainSettings settings;
  fl::readMainSettings(in, t.value, step.value, t.scale, &settings);

  fl::GatherRequest request;
  request.time = layerTime;
  // A layer without a positive duration, or no layer at all, counts as 10 seconds, and the result
  // is at least one frame: at 25 frames per second a duration of 0.01 becomes 0.04.
  request.layerDuration = std::max(layer && layer->duration > 0 ? layer->duration : 10.0, frameDuration);
  request.linkLayersExpression = settings.linkLayersExpression;
  request.simulationOn = settings.simulation != 0;
  // The time base stays in the request because the frame hashes at the end are made with the same
  // one.
  request.timeBase = fl::makeTimeBase(settings, frameDuration);
  request.samples = fl::makeMotionSamples(layerTime, request.timeBase, settings, nullptr);

  fl::Snapshot snapshot;
  snapshot.cacheParameters = settings.cacheParameters;
  fl::FrameSchedule schedule;
  fl::GatherStats stats;
  // A false result does not end the capture: it is written as "found", the rest of the JSON
  // follows, and the status is still 0.
  const bool found = fl::gatherNodes(suites, id, request, snapshot, schedule, stats);

  // An ordered_json object keeps its keys in the order they are first assigned, so moving the
  // assignments below changes the output's key order.
  Json j;
  j["instance"] = fl::instanceKey(id);
  j["found"] = found;
  j["time"] = layerTime;
  Json systems = Json::array();
  for (const fl::SystemWiring& s : snapshot.systems)
    systems.push_back({{"emitter", s.emitter}, {"particle", s.particle}, {"auxiliary", s.auxiliary},
                       {"auxiliarySource", s.auxiliarySource}});
  j["systems"] = systems;
  j["modifiers"] = {{"forceActive", ints(snapshot.forceActive)},          {"forceTargets", ints(snapshot.forceTargets)},
                    {"turbulenceActive", ints(snapshot.turbulenceActive)}, {"turbulenceTargets", ints(snapshot.turbulenceTargets)},
                    {"pathActive", ints(snapshot.pathActive)},            {"pathTargets", ints(snapshot.pathTargets)},
                    {"transformActive", ints(snapshot.transformActive)},  {"transformTargets", ints(snapshot.transformTargets)},
                    {"replicaActive", ints(snapshot.replicaActive)},      {"replicaTargets", ints(snapshot.replicaTargets)}};
  // Each JSON name is paired with a pointer to its list, which avoids copying the nodes. The order
  // here is the order of the keys under "nodes", and a kind with no nodes still gets an empty
  // array.
  const std::pair<const char*, const std::vector<fl::NodeSnapshot>*> kinds[] = {
      {"emitters", &snapshot.emitters},       {"particles", &snapshot.particles}, {"forces", &snapshot.forces},
      {"auxiliaries", &snapshot.auxiliaries}, {"turbulences", &snapshot.turbulences},
      {"pathNodes", &snapshot.pathNodes},     {"transforms", &snapshot.transforms}, {"replicas", &snapshot.replicas}};
  Json nodes;
  for (const auto& [name, list] : kinds) {
    Json arr = Json::array();
    for (const fl::NodeSnapshot& n : *list) arr.push_back(nodeJson(n, layerTime));
    nodes[name] = arr;
  }
  j["nodes"] = nodes;
  j["schedule"] = {{"frameDuration", schedule.frameDuration}, {"frames", schedule.frames},
                   {"emitFirst", schedule.emitFirst},         {"emitLast", schedule.emitLast},
                   {"fineOrigin", schedule.fineOrigin}};
  Json outlines = Json::array();
  for (const fl::OutlineSource& s : snapshot.outlineSources) {
    Json frames = Json::array();
    for (const auto& [f, set] : s.byFrame) frames.push_back({{"frame", f}, {"points", points(set.get())}});
    // No default set is written as null, which keeps it apart from a default set that has 0
    // points.
    outlines.push_back({{"defaultPoints", s.defaultSet ? Json(points(s.defaultSet.get())) : Json(nullptr)},
                        {"frames", frames}});
  }
  j["outlines"] = outlines;
  j["emitterOutline"] = ints(snapshot.emitterOutline);
  Json lights = Json::array();
  // Just the number of lights at each frame is written, not the lights themselves.
  for (const auto& [f, list] : snapshot.lightsByFrame) lights.push_back({{"frame", f}, {"lights", list.size()}});
  j["lightsByFrame"] = lights;
  j["graphHash"] = hex(snapshot.graphHash());
  j["contentHash"] = hex(fl::contentHash(snapshot));
  Json frameHashes = Json::array();
  // The range's first frame goes into each call along with the frame itself. Compare hashes from
  // two runs with the same A, since another A means other arguments for the same frame.
  for (int64_t f = o.hashFirst; f <= o.hashLast; ++f)
    frameHashes.push_back({{"frame", f}, {"hash", hex(snapshot.frameHash(f, request.timeBase, o.hashFirst))}});
  j["frameHash"] = frameHashes;
  j["stats"] = {{"streamsRead", stats.streamsRead}, {"animated", stats.animated},
                {"valueReads", stats.valueReads}, {"layersSampled", stats.layersSampled}};
  status = 0;
  return j;
}

// Why no main effect is where the options point (the comp --comp names is one), saying what is
// there instead: the layer's place holding another effect, or no such place or layer.
std::string noneMatches(const host::Project& p, const Options& o) {
  // Without --comp every comp of the project is a candidate, and without --layer so is every layer
  // in them.
  std::vector<const host::Item*> comps;
  for (const host::Item& item : p.items)
    if (item.type == host::ItemType::Comp && (!o.compId || item.id == o.compId)) comps.push_back(&item);
  std::vector<std::pair<const host::Item*, const host::Layer*>> layers;
  for (const host::Item* comp : comps)
    for (const host::Layer& layer : comp->comp.layers)
      if (!o.layerId || layer.id == o.layerId) layers.push_back({comp, &layer});
  // When one comp was searched the message can name it; otherwise it speaks of the whole project.
  if (o.layerId && layers.empty())
    return comps.size() == 1 ? noSuchLayer(*comps[0], o.layerId) : "no comp has a layer " + std::to_string(o.layerId);
  // The first of those layers with a main effect: its place is what the options missed.
  for (const auto& [comp, layer] : layers) {
    std::string places;
    for (std::size_t i = 0; i < layer->effects.size(); ++i)
      if (layer->effects[i].matchName == kMainEffect) places += (places.empty() ? "" : ", ") + std::to_string(i);
    // Without --effect there is no wrong place to explain, so the search falls through to the
    // general message at the end.
    if (places.empty() || o.effect < 0) continue;
    const std::string where = layerName(*layer) + " of comp " + std::to_string(comp->id),
                      main = "\"" + std::string(kMainEffect) + "\" is at " + places;
    // The layer has at least one effect here, since places is not empty, so size() - 1 does not
    // wrap. With 3 effects and --effect 5 the message gives effects 0 to 2.
    if (std::size_t(o.effect) >= layer->effects.size())
      return where + " has effects 0 to " + std::to_string(layer->effects.size() - 1) + " once set up, none at " +
             std::to_string(o.effect) + " (" + main + ")";
    return "effect " + std::to_string(o.effect) + " on " + where + " is \"" +
           layer->effects[std::size_t(o.effect)].matchName + "\", not a main effect (" + main + ")";
  }
  // The narrowest option given is named: the layer before the comp, and the project when neither
  // was given.
  return "no \"" + std::string(kMainEffect) + "\" effect " +
         (o.layerId  ? "on layer " + std::to_string(o.layerId)
          : o.compId ? "in comp " + std::to_string(o.compId)
                     : std::string("in the project"));
}

}  // namespace

// Returns 2 when the command line is refused or a frame lies outside the comp, and 1 when loading,
// finding the effect or the capture fails. The JSON goes to standard output and the messages
// printed here to standard error.
int snapshot(int argc, char** argv) {
  Options o;
  std::string why;
  if (!parse(argc, argv, o, why)) {
    std::fprintf(stderr, "flarion-host snapshot: %s\n%s", why.c_str(), kUsage);
    return 2;
  }
  host::Host h;
  host::PluginFolder plugins;
  if (!loadProjectForVerb(o.project, o.plugins, h, plugins)) return 1;
  // Declared after the host and the plugin folder, so the instances are destroyed before both of
  // them.
  std::vector<std::unique_ptr<host::EffectInstance>> opened;
  bool setUp = true;
  // An unknown --comp ends the run before any effect is opened.
  if (o.compId && !compForVerb(h.project, o.project, o.compId)) return 1;
  if (!openEffectsForVerb("snapshot", h, plugins, o.project, opened, setUp)) return 1;
  // The instance: the main effect at --effect (its place on the layer), else the first main effect,
  // of the given layer and comp, else of the first that have one.
  host::EffectInstance* chosen = nullptr;
  const host::Comp* comp = nullptr;
  int32_t compId = 0;
  for (const auto& instance : opened) {
    host::EffectPlace place;
    if (!instance->place(place)) continue;
    const host::LayerEffect* e = host::effectAt(h.project, place);
    if (!e || e->matchName != kMainEffect) continue;
    // Each option that was given must match, and the first instance to pass ends the walk. With no
    // options that is the first main effect in the order the instances were opened.
    if ((o.compId && place.compId != o.compId) || (o.layerId && place.layerId != o.layerId) ||
        (o.effect >= 0 && place.effectIndex != o.effect))
      continue;
    chosen = instance.get();
    comp = host::findComp(h.project, place.compId);
    compId = place.compId;
    break;
  }
  if (!chosen || !comp) {
    std::fprintf(stderr, "%s: %s\n", o.project.c_str(), noneMatches(h.project, o).c_str());
    return 1;
  }
  // The frame and the hashed frames, like every verb's frames, lie in the comp.
  if (const int64_t count = frameCount(*comp); o.frame >= count || o.hashLast >= count) {
    // When both options are out of range, --frame is the one reported. A comp of 100 frames takes
    // 0 to 99, so --frame 100 is refused. Testing hashLast covers the whole range, as parse keeps
    // hashFirst from exceeding it.
    const std::string given = o.frame >= count
                                  ? "--frame " + std::to_string(o.frame)
                                  : "--hash-frames " + std::to_string(o.hashFirst) + "-" + std::to_string(o.hashLast);
    std::fprintf(stderr, "flarion-host snapshot: %s: comp %d has frames 0 to %lld\n%s", given.c_str(), compId,
                 static_cast<long long>(count - 1), kUsage);
    return 2;
  }
  int status = 0;
  Json j;
  try {
    // An exception during the capture ends the run before anything is printed to standard output,
    // so no partial JSON appears.
    j = capture(*chosen, *comp, o, status);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "flarion-host snapshot: %s\n", e.what());
    return 1;
  }
  std::printf("%s\n", j.dump(1).c_str());
  // A set-up that failed does not hold back the JSON, which is already printed; it just turns the
  // exit status to 1.
  return setUp ? status : 1;
}

}  // namespace flhost
