/*
 * Turns the JSON text of a scene into a DrawScene with a filled RenderInput, throwing at the first
 * thing wrong. loadDrawScene reads the file and hands its text to parseDrawScene, which reads the
 * simple keys first and then, in a fixed order, what depends on them: comp size, camera, systems,
 * images, sample count and reference. Parser walks the systems and carries what they share, the
 * motion sample count and the models already loaded. With several samples, particles and faces
 * append to one common position array and keep their start index in it.
 */
#include "tools/draw-scene/draw_scene.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>

#include "geometry/mesh_cache.h"
#include "host/bounded_read.h"
#include "host/strict_json.h"
#include "tools/draw-scene/scene_fields.h"
#include "tools/draw-scene/scene_lighting.h"
#include "values/stored_forms.h"

namespace flhost {
namespace {

using namespace scene_fields;

// Motion samples of one frame, as the render build takes them (a particle's alive mask has 64 bits).
constexpr int32_t kMaxSamples = 64;

// A 32-bit seed; negative values count from 2^32 down, as the bits of an int32 would.
uint32_t seed(const json& v, const std::string& where) {
  // The mask maps -1 to 4294967295 and leaves 5 as it is. A value of 4294967296 is refused by the
  // range check, not wrapped to 0.
  return uint32_t(integer(v, where, INT32_MIN, UINT32_MAX) & 0xFFFFFFFF);
}

// The place of a name in its list is the number that gets stored, as choice returns the index.
// Reordering or inserting entries changes the meaning of stored numbers, so "Z Depth" has to stay
// at 2.
const std::vector<std::string> kOutputs = {"Render", "Ambient Occlusion", "Z Depth", "Shadows", "Volumetric"};
const std::vector<std::string> kQualities = {"Draft", "Low", "Medium", "High", "Extreme"};
const std::vector<std::string> kTypes = {"Circle", "Rectangle", "Cloud",        "Texture",
                                         "Face",   "Model",     "Faded Sphere", "Feathered Sphere"};
const std::vector<std::string> kBlends = {"Normal", "Additive", "Screen", "Overlay", "Color Dodge"};
const std::vector<std::string> kOrientTo = {"Nothing", "Motion", "Camera"};
const std::vector<std::string> kAxes = {"X", "Y", "Z"};
const std::vector<std::string> kRandomLimits = {"None", "Steps", "Range"};
const std::vector<std::string> kModelSources = {"Primitive", "Layer (OBJ)", "File (OBJ)"};
const std::vector<std::string> kPrimitives = {"Sphere", "Cube", "Cylinder", "Pyramid"};

// Makes a reader for a three-number field. The lambda holds a reference to the field, so it must
// run while the struct around that field is still in place.
auto d3Into(fl::D3& field) {
  return [&field](const json& v, const std::string& w) {
    float f[3];
    floats(v, w, f, 3);
    field = {f[0], f[1], f[2]};
  };
}

// A curve in its text form ("FL-CURVE 1 ..."), or a constant level from 0 to 1.
void readCurve(const json& v, const std::string& where, fl::Curve& c) {
  // A string is taken as a curve and does not fall through to the number path. Text that does not
  // scan fails before normalizeCurve sees it.
  if (v.is_string()) {
    if (!fl::scanCurve(v.get<std::string>(), c)) fail(where, "expected a curve's text form");
    fl::normalizeCurve(c);
    return;
  }
  const double level = number(v, where);
  // Both ends are valid levels. A level of 1.5 is refused here, while the opacity of a particle is
  // clamped.
  if (level < 0 || level > 1) fail(where, "expected a level from 0 to 1 or a curve's text form");
  fl::setCurveConstant(c, float(level));
}

// The Rotation Properties and Up Axis of a Particle node.
void readOrient(const json& o, const std::string& where, fl::ParticleSystem& sys) {
  // Keys left out keep the values the system already has, since no reader runs for them. The curve
  // goes to sys.curves and the rest to sys.particle, which is why the whole system is passed in.
  fl::ParticleParams& pp = sys.particle;
  readObject(
      o, where,
      Readers{
          {"to", [&](const json& v, const std::string& w) { pp.orientTo = choice(v, w, kOrientTo); }},
          {"upAxis", [&](const json& v, const std::string& w) { pp.upAxis = choice(v, w, kAxes); }},
          {"angle", d3Into(pp.angle)},
          {"angleRandom", numberInto(pp.angleRandom)},
          {"randomLimit", [&](const json& v, const std::string& w) { pp.randomLimit = choice(v, w, kRandomLimits); }},
          {"limitAngle", numberInto(pp.limitAngle)},
          {"speed", d3Into(pp.rotationSpeed)},
          {"speedRandom", numberInto(pp.rotationSpeedRandom)},
          {"anchor",
           [&](const json& v, const std::string& w) {
             float a[2];
             floats(v, w, a, 2);
             pp.anchor = {a[0], a[1]};
           }},
          {"limitTo2D", flagInto(pp.limitTo2D)},
          {"shiftSeed", numberInto(pp.shiftSeed)},
          {"rotationOverLife",
           [&](const json& v, const std::string& w) { readCurve(v, w, sys.curves.rotationOverLife); }},
      });
}

// Overrides the settings that the object names and leaves the others alone, for instance the
// quality of 3 that parseDrawScene sets beforehand.
void readSettings(const json& o, const std::string& where, fl::MainSettings& s) {
  Readers readers{
      {"quality", [&](const json& v, const std::string& w) { s.quality = choice(v, w, kQualities); }},
      {"renderOutput", [&](const json& v, const std::string& w) { s.renderOutput = choice(v, w, kOutputs); }},
      {"cameraDof", flagInto(s.cameraDof)},
      {"blurAmount", numberInto(s.blurAmount)},
          {"volumeQuality",
           [&](const json& v, const std::string& w) {
             s.volumeQuality = number(v, w);
             // The value is already stored when its range is checked, but fail throws, so the
             // half-built scene is dropped with it.
             if (s.volumeQuality < 0 || s.volumeQuality > 100) fail(w, "expected a number from 0 to 100");
           }},
          {"clipToLayerMasks", flagInto(s.clipToLayerMasks)},
      {"motionBlurGain", numberInto(s.motionBlurGain)},
      {"zMapBlack", numberInto(s.zMapBlack)},
      {"zMapWhite", numberInto(s.zMapWhite)},
      {"fogOn", flagInto(s.fogOn)},
      {"fog2dShading", flagInto(s.fog2dShading)},
      {"fogOpacity", numberInto(s.fogOpacity)},
      {"fogColor", colourInto(s.fogColor)},
      {"fogStart", numberInto(s.fogStart)},
      {"fogEnd", numberInto(s.fogEnd)},
      {"clipMinDistance", numberInto(s.clipMinDistance)},
      {"clipMinFade", numberInto(s.clipMinFade)},
      {"clipMaxDistance", numberInto(s.clipMaxDistance)},
      {"clipMaxFade", numberInto(s.clipMaxFade)},
  };
  // The lighting keys have to join the table before readObject runs, because readObject refuses a
  // key that has no reader.
  addLightingSettings(readers, s);
  readObject(o, where, readers);
}

// Writes over a camera that already holds the defaults. An object with just "zoom" therefore
// leaves the position where the default zoom had put it.
void readCamera(const json& o, const std::string& where, fl::Camera& c) {
  readObject(o, where,
             Readers{
                 {"position", [&](const json& v, const std::string& w) { floats(v, w, c.position, 3); }},
                 {"rotation", [&](const json& v, const std::string& w) { floats(v, w, c.rotation, 9); }},
                 {"zoom", floatInto(c.zoom)},
                 {"dof", flagInto(c.dofOn)},
                 {"focusDistance", floatInto(c.focusDistance)},
                 {"aperture", floatInto(c.aperture)},
                 {"blurLevel", floatInto(c.blurLevel)},
                 {"irisBlades",
                  [&](const json& v, const std::string& w) {
                    // The clamp keeps the rounded value inside int32: 1e12 becomes 1000000. Halves
                    // round away from zero, so 5.5 gives 6.
                    c.irisBlades = int32_t(std::lround(std::clamp(number(v, w), -1e6, 1e6)));
                  }},
                 {"irisRotation", floatInto(c.irisRotation)},
                 {"irisRoundness", floatInto(c.irisRoundness)},
                 {"irisAspect", floatInto(c.irisAspect)},
             });
  // Tested after the object is read, so it also covers a default zoom, which follows from the comp
  // width and is not positive when that width is 0.
  if (!(c.zoom > 0)) fail(where + ".zoom", "must be above 0");
}

// The effect layer's masks, in layer pixels, in the order the host combines them.
constexpr size_t kMaxMasks = 1024;
// The limit of 1048576 points holds for one mask, not for the whole list, and is tested before
// memory is reserved.
constexpr size_t kMaxMaskPoints = size_t(1) << 20;

void readMasks(const json& v, const std::string& where, std::vector<fl::Mask>& masks) {
  if (!v.is_array()) fail(where, "expected a list of masks");
  if (v.size() > kMaxMasks) fail(where, "more than " + std::to_string(kMaxMasks) + " masks");
  for (size_t i = 0; i < v.size(); ++i) {
    const std::string at = where + "[" + std::to_string(i) + "]";
    // The mask is appended first and filled in place. The reference stays valid because nothing
    // else is added to the list until the next turn of the loop.
    fl::Mask& m = masks.emplace_back();
    readObject(
        v[i], at,
        Readers{
            {"points",
             [&](const json& list, const std::string& w) {
               if (!list.is_array()) fail(w, "expected a list of [x, y] points");
               if (list.size() > kMaxMaskPoints) fail(w, "more than " + std::to_string(kMaxMaskPoints) + " points");
               m.points.reserve(list.size());
               for (size_t k = 0; k < list.size(); ++k) {
                 float q[2];
                 floats(list[k], w + "[" + std::to_string(k) + "]", q, 2);
                 m.points.push_back({q[0], q[1], 0.0f});
               }
             }},
            {"mode", [&](const json& x, const std::string& w) { m.mode = int32_t(integer(x, w, 0, 7)); }},
            {"inverted", flagInto(m.inverted)},
            {"opacity",
             [&](const json& x, const std::string& w) {
               m.opacity = single(x, w);
               if (m.opacity < 0 || m.opacity > 1) fail(w, "expected a number from 0 to 1");
             }},
            {"feather",
             [&](const json& x, const std::string& w) {
               float f[2];
               floats(x, w, f, 2);
               m.feather = {f[0], f[1]};
             }},
            {"expansion", floatInto(m.expansion)},
            {"linearFeather", flagInto(m.linearFeather)},
        });
  }
}

// Reads systems into a scene it refers to but does not own, so the scene must outlive it. The
// sample count comes from the scene's "samples" key or else from the first run of positions; later
// runs must agree with it.
struct Parser {
  DrawScene& scene;
  std::string folder;
  int32_t samples = 0;                                           // 0 until known
  std::map<std::string, std::shared_ptr<const fl::Mesh>> files;  // by the path as written

  // A 0/1 list, one per motion sample, as a mask; all samples when absent.
  uint64_t aliveMask(const std::vector<int>& alive, const std::string& where) const {
    // With no list the lowest bits are set, one per sample: 5 samples give 31. A count of 64 is
    // handled apart because shifting a 64-bit value by 64 is undefined. Zero or one sample gives
    // 1. An empty list in the scene counts as no list.
    if (alive.empty()) return samples > 1 ? (samples >= 64 ? ~uint64_t(0) : (uint64_t(1) << samples) - 1) : 1;
    // While samples is still 0, one entry is expected. Callers therefore let a run of positions
    // settle the count before they ask for the mask.
    if (int32_t(alive.size()) != std::max(samples, 1)) fail(where, "needs one entry per motion sample");
    uint64_t mask = 0;
    // Bit k stands for sample k, so [1, 0, 1] gives 5. The entries must be 0 or 1, as aliveList
    // makes them, or one would spill into its neighbours' bits.
    for (size_t k = 0; k < alive.size() && k < 64; ++k) mask |= uint64_t(alive[k]) << k;
    if (mask == 0) fail(where, "must be alive at some sample");
    return mask;
  }

  // Turns any nonzero number into 1. The length is just capped at 64 here, as the sample count may
  // not be known yet; aliveMask compares the exact length later.
  static std::vector<int> aliveList(const json& v, const std::string& w) {
    if (!v.is_array()) fail(w, "expected a list of 0 and 1, one per motion sample");
    if (v.size() > std::size_t(kMaxSamples))
      fail(w, "more than " + std::to_string(kMaxSamples) + " entries, one per motion sample");
    std::vector<int> alive;
    for (const json& a : v) alive.push_back(number(a, w) != 0 ? 1 : 0);
    return alive;
  }

  // Serves both the corners of a face and its run over the samples, hence the cap of 192, three
  // corners at 64 samples. readFace checks the exact counts.
  static std::vector<fl::V3> points(const json& v, const std::string& w) {
    if (!v.is_array() || v.empty()) fail(w, "expected a list of positions");
    if (v.size() > 3 * std::size_t(kMaxSamples))
      fail(w, "more than " + std::to_string(3 * kMaxSamples) + " positions, three per motion sample");
    std::vector<fl::V3> run;
    for (size_t k = 0; k < v.size(); ++k) {
      float q[3];
      floats(v[k], w + "[" + std::to_string(k) + "]", q, 3);
      run.push_back({q[0], q[1], q[2]});
    }
    return run;
  }

  // The model of a system: a primitive, or an OBJ file beside the scene; one that does not load
  // or has no triangle is drawn as a cube, with a note.
  void readModel(const json& o, const std::string& where, fl::ParticleSystem& sys) {
    fl::ParticleParams& pp = sys.particle;
    std::string file;
    readObject(
        o, where,
        Readers{
            {"source", [&](const json& v, const std::string& w) { pp.modelSource = choice(v, w, kModelSources); }},
            {"primitive", [&](const json& v, const std::string& w) { pp.primitive = choice(v, w, kPrimitives); }},
            {"file",
             [&](const json& v, const std::string& w) {
               if (!v.is_string() || v.get<std::string>().empty()) fail(w, "expected a file name");
               file = v.get<std::string>();
             }},
        });
    // Without a file, source and primitive alone describe the model, and no mesh entry is set for
    // the system.
    if (file.empty()) return;
    auto known = files.find(file);
    // The path as written is the key, so systems that spell it alike share one mesh. A failed load
    // is kept as a null pointer, so the next system that names the file does not add the same note
    // again.
    if (known == files.end()) {
      std::string message;
      const std::filesystem::path path = std::filesystem::path(folder) / file;
      std::shared_ptr<const fl::Mesh> m = fl::loadMesh(path.string(), &message);
      // Fewer than three indices cannot form a triangle, so this counts as a failed load and gets
      // its own message for the note.
      if (m && m->indices.size() < 3) {
        m.reset();
        message = "no triangle";
      }
      if (!m) scene.notes.push_back(where + ".file: " + path.string() + ": " + message + "; drawn as a cube");
      known = files.emplace(file, m).first;
      // particleMeshes holds bare pointers. The scene has to keep a share of the mesh, because the
      // parser and its map are gone once parsing ends.
      if (m) scene.models.push_back(m);
    }
    const size_t pi = size_t(sys.particleIndex);
    // The list is indexed by particleIndex and grows on demand. If the system at index 3 is the
    // first to name a file, the list gets four entries, the first three null.
    if (scene.input.particleMeshes.size() <= pi) scene.input.particleMeshes.resize(pi + 1, nullptr);
    scene.input.particleMeshes[pi] = known->second.get();
  }

  // A Replica face: three corners at the display sample, optionally three a sample.
  void readFace(const json& o, const std::string& where, fl::ParticleSystem& sys) {
    // A face that names neither colour nor opacity is opaque white.
    fl::ReplicaQuad q;
    q.opacity = 1.0f;
    q.color[0] = q.color[1] = q.color[2] = 1.0f;
    std::vector<fl::V3> corners, run;
    std::vector<int> alive;
    readObject(o, where,
               Readers{
                   {"corners", [&](const json& v, const std::string& w) { corners = points(v, w); }},
                   {"positions", [&](const json& v, const std::string& w) { run = points(v, w); }},
                   {"alive", [&](const json& v, const std::string& w) { alive = aliveList(v, w); }},
                   {"color", [&](const json& v, const std::string& w) { floats(v, w, q.color, 3); }},
                   {"opacity", floatInto(q.opacity)},
               });
    // Corners are required even when "positions" is given, since the vertices of the quad are
    // taken from them and not from a sample.
    if (corners.size() != 3) fail(where + ".corners", "expected three corners");
    for (int i = 0; i < 3; ++i)
      q.vertices[i][0] = corners[size_t(i)].x, q.vertices[i][1] = corners[size_t(i)].y,
      q.vertices[i][2] = corners[size_t(i)].z;
    q.opacity = std::clamp(q.opacity, 0.0f, 1.0f);
    if (!run.empty()) {
      if (run.size() % 3 != 0) fail(where + ".positions", "needs three corners a motion sample");
      // The first run settles the count if nothing did before: 6 positions mean 2 samples, and a
      // later face with 9 is refused. The cap in points keeps the result at 64 or below, so it
      // fits the alive mask.
      if (samples == 0) samples = int32_t(run.size() / 3);
      if (int32_t(run.size()) != 3 * samples) fail(where + ".positions", "needs three corners a motion sample");
    }
    // Has to come after the run is checked, because that run may just have settled the sample
    // count.
    q.sampleMask = aliveMask(alive, where + ".alive");
    if (samples > 1) {
      // A face without a run stands still. Its corners are repeated for each sample, so it takes
      // up as many entries as a moving face.
      if (run.empty())
        for (int k = 0; k < samples; ++k) run.insert(run.end(), corners.begin(), corners.end());
      // Taken before the insert, so it is the index of the first entry added. With 10 positions
      // stored and 2 samples, firstSample is 10 and the face fills entries 10 to 15. With a single
      // sample nothing is appended and the vertices hold the face.
      q.firstSample = int32_t(scene.particles.positions.size());
      scene.particles.positions.insert(scene.particles.positions.end(), run.begin(), run.end());
    }
    sys.quads.push_back(q);
  }

  // Collects the keys first and judges them together afterwards, because position, run and alive
  // list depend on one another and readObject promises no order between them.
  void readParticle(const json& o, const std::string& where, fl::ParticleSystem& sys) {
    fl::RenderParticle p;
    p.opacity = 1.0f;
    std::vector<fl::V3> run;
    // Tells a missing position from one written as [0, 0, 0].
    bool placed = false;
    std::vector<int> alive;
    readObject(o, where,
               Readers{
                   {"position",
                    [&](const json& v, const std::string& w) {
                      floats(v, w, p.position, 3);
                      placed = true;
                    }},
                   {"positions",
                    [&](const json& v, const std::string& w) {
                      if (!v.is_array() || v.empty()) fail(w, "expected a list of positions, one per motion sample");
                      if (v.size() > std::size_t(kMaxSamples))
                        fail(w, "more than " + std::to_string(kMaxSamples) + " positions, one per motion sample");
                      for (size_t k = 0; k < v.size(); ++k) {
                        float q[3];
                        floats(v[k], w + "[" + std::to_string(k) + "]", q, 3);
                        run.push_back({q[0], q[1], q[2]});
                      }
                    }},
                   {"alive", [&](const json& v, const std::string& w) { alive = aliveList(v, w); }},
                   {"velocity", [&](const json& v, const std::string& w) { floats(v, w, p.velocity, 3); }},
                   {"size", floatInto(p.size)},
                   {"opacity", floatInto(p.opacity)},
                   {"color", [&](const json& v, const std::string& w) { floats(v, w, p.color, 3); }},
                   {"age", floatInto(p.age)},
                   {"rotation", [&](const json& v, const std::string& w) { floats(v, w, p.rotation, 3); }},
                   {"seed", [&](const json& v, const std::string& w) { p.seed = seed(v, w); }},
                   {"life",
                    [&](const json& v, const std::string& w) {
                      p.life = float(number(v, w));
                      if (p.life < 0) fail(w, "must not be negative");
                    }},
                   {"frame",
                    [&](const json& v, const std::string& w) {
                      floats(v, w, p.frame, 9);
                      p.hasFrame = 1;
                    }},
                   {"alongPath", [&](const json& v, const std::string& w) { p.frameAlongPath = flag(v, w) ? 1 : 0; }},
                   {"birthTime", [&](const json& v, const std::string& w) { p.birthTime = number(v, w); }},
               });
    if (p.size < 0) fail(where + ".size", "must not be negative");
    // Opacity is brought into range, so 1.5 becomes 1, whereas a negative size is an error.
    p.opacity = std::clamp(p.opacity, 0.0f, 1.0f);
    if (!run.empty()) {
      if (samples == 0) samples = int32_t(run.size());
      if (int32_t(run.size()) != samples) fail(where + ".positions", "needs one position per motion sample");
      if (!placed) {
        // The middle sample, rounded down, serves as the position when none is given: index 2 of
        // 5, or 1 of 4. The default reference in parseDrawScene follows the same formula. A
        // position that was given is kept, even beside a run.
        const fl::V3& r = run[size_t((samples - 1) / 2)];
        p.position[0] = r.x, p.position[1] = r.y, p.position[2] = r.z;
      }
    } else if (!placed) {
      fail(where, "needs \"position\" or \"positions\"");
    }
    p.aliveMask = aliveMask(alive, where + ".alive");
    if (samples > 1) {
      // A particle with just a position rests there through the frame; its velocity is not applied
      // to the samples.
      if (run.empty()) run.assign(size_t(samples), {p.position[0], p.position[1], p.position[2]});
      // As with faces, the index is taken before the insert, but a particle fills one entry per
      // sample instead of three.
      p.firstSample = int32_t(scene.particles.positions.size());
      scene.particles.positions.insert(scene.particles.positions.end(), run.begin(), run.end());
    }
    sys.particles.push_back(p);
  }

  void readSystem(const json& o, const std::string& where) {
    // Appended first and filled in place. The readers capture this reference, so nothing called
    // from here may add to the list of systems while they run.
    fl::ParticleSystem& sys = scene.particles.systems.emplace_back();
    // Both indices equal the system's place in the list. readModel and the "texture" reader use
    // particleIndex to find their entries in the input.
    sys.rowIndex = int64_t(scene.particles.systems.size() - 1);
    sys.particleIndex = int32_t(sys.rowIndex);
    fl::ParticleParams& pp = sys.particle;
    // Particles and faces are noted while the keys are read and walked afterwards, particles
    // first. This fixes whose run settles the sample count, whatever the order of the keys.
    const json* list = nullptr;
    const json* faces = nullptr;
    readObject(o, where,
               Readers{
                   {"type", [&](const json& v, const std::string& w) { pp.particleType = choice(v, w, kTypes); }},
                   {"blend", [&](const json& v, const std::string& w) { pp.blendMode = choice(v, w, kBlends); }},
                   {"feather", numberInto(pp.feather)},
                   {"ignorePerspective", flagInto(pp.ignorePerspective)},
                   {"textureRatio", flagInto(pp.textureRatio)},
                   {"orient", [&](const json& v, const std::string& w) { readOrient(v, w, sys); }},
                   {"transforms",
                    [&](const json& v, const std::string& w) {
                      if (!v.is_array() || v.empty()) fail(w, "expected a list of matrices, one per motion sample");
                      // The number of matrices is not judged here, since a later particle may
                      // still settle the sample count. parseDrawScene compares the two once the
                      // systems are read.
                      sys.transforms.resize(v.size());
                      for (size_t k = 0; k < v.size(); ++k)
                        floats(v[k], w + "[" + std::to_string(k) + "]", sys.transforms[k].data(), 9);
                    }},
                   {"seed", [&](const json& v, const std::string& w) { sys.seed = seed(v, w); }},
                   {"cloud",
                    [&](const json& v, const std::string& w) {
                      readObject(v, w,
                                 Readers{{"circles", numberInto(pp.cloudCircles)},
                                         {"aspect", numberInto(pp.cloudAspect)},
                                         {"density", numberInto(pp.cloudDensity)}});
                    }},
                   {"shadow",
                    [&](const json& v, const std::string& w) {
                      readObject(v, w,
                                 Readers{{"on", flagInto(pp.shadowOn)},
                                         {"size", numberInto(pp.shadowSize)},
                                         {"blur", numberInto(pp.shadowBlur)},
                                         {"distance", numberInto(pp.shadowDistance)},
                                         {"opacity", numberInto(pp.shadowOpacity)},
                                         {"frontOpacity", numberInto(pp.shadowFrontOpacity)},
                                         {"color", colourInto(pp.shadowColor)},
                                         {"preserveTransparency", flagInto(pp.preserveTransparency)},
                                         {"only", flagInto(pp.shadowOnly)}});
                    }},
                   {"model", [&](const json& v, const std::string& w) { readModel(v, w, sys); }},
                   {"texture",
                    [&](const json& v, const std::string& w) {
                      const size_t pi = size_t(sys.particleIndex);
                      // Systems without a texture get -1. Whether the chosen entry exists is
                      // tested in parseDrawScene, after the images are loaded.
                      if (scene.input.particleTextureSlot.size() <= pi)
                        scene.input.particleTextureSlot.resize(pi + 1, -1);
                      scene.input.particleTextureSlot[pi] = int32_t(integer(v, w, 0, FL_MAX_TEX - 1));
                    }},
                   {"particles",
                    [&](const json& v, const std::string& w) {
                      if (!v.is_array()) fail(w, "expected a list of particles");
                      list = &v;
                    }},
                   {"faces",
                    [&](const json& v, const std::string& w) {
                      if (!v.is_array()) fail(w, "expected a list of faces");
                      faces = &v;
                    }},
               });
    if (list)
      for (size_t i = 0; i < list->size(); ++i)
        readParticle((*list)[i], where + ".particles[" + std::to_string(i) + "]", sys);
    if (faces)
      for (size_t i = 0; i < faces->size(); ++i)
        readFace((*faces)[i], where + ".faces[" + std::to_string(i) + "]", sys);
  }
};

}  // namespace

// Works in two passes. The readers store simple values and set aside the camera, systems, times
// and images; these are then handled in the order in which they depend on each other.
std::unique_ptr<DrawScene> parseDrawScene(const std::string& text, const std::string& folder) {
  json root;
  try {
    root = host::parseStrictJson(text);
  } catch (const host::StrictJsonError& e) {
    // The place is put under "scene", so syntax errors are worded like those from the readers.
    fail(e.place.empty() ? "scene" : "scene." + e.place, e.why);
  }
  auto scene = std::make_unique<DrawScene>();
  fl::RenderInput& in = scene->input;
  // This points into the DrawScene itself. Moving the unique_ptr keeps it valid, but a copy of the
  // object would still point at the original's particles.
  in.particles = &scene->particles;
  // Index 3 is "High" in kQualities. Both defaults are set before the readers run, so the scene's
  // settings can replace them.
  in.settings.quality = 3;
  in.settings.shadowsOn = false;  // as on a new effect
  fl::Camera cam;
  // Camera fields that are not given a default further down, such as dofOn and irisBlades, start
  // at zero.
  std::memset(&cam, 0, sizeof cam);
  bool camSet = false, compSet = false, refSet = false, widthSet = false, heightSet = false, systemsSet = false;
  // Held back until other keys are known: the camera defaults need the comp size, the systems need
  // "samples", and the times need the final sample count.
  json camJson, systems, times;
  // The images are read once every other key is: their headers first, then the pixels.
  const json *obstruction = nullptr, *zBuffer = nullptr, *textures = nullptr, *hdri = nullptr;  // into root
  Parser parser{*scene, folder, 0, {}};
  readObject(
      root, "scene",
      Readers{
          {"masks", [&](const json& v, const std::string& w) { readMasks(v, w, in.masks); }},
          {"width",
           [&](const json& v, const std::string& w) {
             in.outW = int32_t(integer(v, w, 1, 16384));
             widthSet = true;
           }},
          {"height",
           [&](const json& v, const std::string& w) {
             in.outH = int32_t(integer(v, w, 1, 16384));
             heightSet = true;
           }},
          {"comp",
           [&](const json& v, const std::string& w) {
             float c[2];
             floats(v, w, c, 2);
             in.compW = c[0], in.compH = c[1];
             compSet = true;
           }},
          {"downsample",
           [&](const json& v, const std::string& w) {
             float d[2];
             floats(v, w, d, 2);
             in.dsx = d[0], in.dsy = d[1];
           }},
          {"offset",
           [&](const json& v, const std::string& w) {
             float d[2];
             floats(v, w, d, 2);
             in.offX = d[0], in.offY = d[1];
           }},
          {"samples",
           [&](const json& v, const std::string& w) { parser.samples = int32_t(integer(v, w, 1, kMaxSamples)); }},
          {"reference",
           [&](const json& v, const std::string& w) {
             in.referenceIndex = int32_t(integer(v, w, 0, kMaxSamples - 1));
             refSet = true;
           }},
          {"camera",
           [&](const json& v, const std::string&) {
             camJson = v;
             camSet = true;
           }},
          {"settings", [&](const json& v, const std::string& w) { readSettings(v, w, in.settings); }},
          {"systems",
           [&](const json& v, const std::string&) {
             systems = v;
             systemsSet = true;
           }},
          {"times", [&](const json& v, const std::string&) { times = v; }},
          {"lights", [&](const json& v, const std::string& w) { readLights(v, w, in.lights); }},
          {"hdri", [&](const json& v, const std::string&) { hdri = &v; }},
          {"obstruction", [&](const json& v, const std::string&) { obstruction = &v; }},
          {"zBuffer", [&](const json& v, const std::string&) { zBuffer = &v; }},
          {"textures", [&](const json& v, const std::string&) { textures = &v; }},
      });
  if (!widthSet || !heightSet) fail("scene", "needs \"width\" and \"height\"");
  // Has to precede the next line, which divides by both values.
  if (!(in.dsx > 0 && in.dsy > 0)) fail("scene.downsample", "must be above 0");
  // Without "comp" the full size is worked out from the output: a width of 960 at a downsample of
  // 0.5 gives 1920.
  if (!compSet) in.compW = float(in.outW) / in.dsx, in.compH = float(in.outH) / in.dsy;
  // The default camera: unturned, a 50 mm lens on a 36 mm film back, in front of the comp.
  const float r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::memcpy(cam.rotation, r, sizeof r);
  // A comp 1920 wide gives about 2666.7. The camera is then placed that same distance from the
  // plane z = 0, over the centre of the comp.
  cam.zoom = in.compW * 50.0f / 36.0f;
  cam.position[0] = in.compW / 2, cam.position[1] = in.compH / 2, cam.position[2] = -cam.zoom;
  cam.frameWidth = in.compW, cam.frameHeight = in.compH;
  cam.blurLevel = 1.0f;
  cam.irisAspect = 1.0f;
  if (camSet) readCamera(camJson, "scene.camera", cam);
  if (systemsSet) {
    if (!systems.is_array()) fail("scene.systems", "expected a list of particle systems");
    for (size_t i = 0; i < systems.size(); ++i)
      parser.readSystem(systems[i], "scene.systems[" + std::to_string(i) + "]");
  }
  // Comes before the texture check below, which compares the slots with the number of loaded
  // textures.
  readSceneLayers(obstruction, zBuffer, textures, folder, scene->layers, in);
  if (hdri) readHdri(*hdri, "scene.hdri", folder, scene->hdriPixels, in.hdri);
  // A slot of -1 passes, even when there are no textures.
  for (size_t i = 0; i < in.particleTextureSlot.size(); ++i)
    if (in.particleTextureSlot[i] >= int32_t(in.textures.size()))
      fail("scene.systems[" + std::to_string(i) + "].texture", "no such entry in \"textures\"");
  // Read after the systems, because a run of positions may have settled the count. If nothing did,
  // there is one sample.
  in.sampleCount = std::max(parser.samples, 1);
  for (size_t i = 0; i < scene->particles.systems.size(); ++i) {
    const size_t n = scene->particles.systems[i].transforms.size();
    // An empty list means that the system gave no matrices, and is accepted.
    if (n != 0 && n != size_t(in.sampleCount))
      fail("scene.systems[" + std::to_string(i) + "].transforms", "needs one matrix per motion sample");
  }
  scene->particles.sampleCount = in.sampleCount;
  // A "times" written as null is treated like a missing one, and simTimes gets no entries.
  if (!times.is_null()) {
    if (!times.is_array() || times.size() != size_t(in.sampleCount))
      fail("scene.times", "needs one time per motion sample");
    for (size_t k = 0; k < times.size(); ++k) in.simTimes.push_back(number(times[k], "scene.times"));
  }
  // The middle sample, rounded down: index 2 of 5, or 1 of 4.
  if (!refSet) in.referenceIndex = (in.sampleCount - 1) / 2;
  // The reader allowed 0 to 63 because the count was not final. A reference of 10 passes there but
  // is refused here if there are 5 samples.
  if (in.referenceIndex < 0 || in.referenceIndex >= in.sampleCount) fail("scene.reference", "outside the samples");
  // The samples share one camera, so it does not move within the frame.
  in.cameras.assign(size_t(in.sampleCount), cam);
  return scene;
}

std::unique_ptr<DrawScene> loadDrawScene(const std::string& path) {
  // A regular file read up to a bound: a FIFO or a device such as /dev/zero is refused at once.
  constexpr std::size_t kMaxSceneBytes = std::size_t(256) << 20;
  std::error_code ec;
  // With an error code the test does not throw. A path that does not exist gives false and is left
  // for readUpTo to report.
  if (std::filesystem::is_directory(path, ec)) throw std::runtime_error(path + ": is a folder, not a scene file");
  std::string text;
  const host::ReadResult read = host::readUpTo(path, kMaxSceneBytes, text);
  // Copied at once, as later calls, even those that build the message, may change errno.
  const int readError = errno;
  switch (read) {
    case host::ReadResult::CannotOpen:
    case host::ReadResult::CannotRead:
      throw std::runtime_error("cannot read " + path + ": " + std::strerror(readError));
    case host::ReadResult::NotAFile: throw std::runtime_error(path + ": not a regular file, not a scene file");
    case host::ReadResult::TooLarge: throw std::runtime_error(path + ": larger than 256 MB, not a scene file");
    case host::ReadResult::Ok: break;
  }
  if (text.empty()) throw std::runtime_error(path + ": the file is empty");
  // Model files are looked up beside the scene: "shots/a.json" gives the folder "shots". A bare
  // "a.json" gives an empty folder, which leaves model paths as written, relative to the current
  // directory.
  return parseDrawScene(text, std::filesystem::path(path).parent_path().string());
}

}  // namespace flhost
