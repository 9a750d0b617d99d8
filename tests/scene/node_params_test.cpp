// The seven evaluators. The echo test puts a distinct value into one track at a time and
// checks that exactly the named field receives it while every other field keeps its
// default, so a table row off by one anywhere shows up as a wrong field.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "scene/node_params.h"
#include "support/support.h"

namespace {

using fltest::kNaN;

// Says how a track value turns into the field an evaluator writes. Number passes through
// unchanged, Popup goes from an entry counted from 1 to an index counted from 0, Check becomes a
// flag, and Shape follows the Emitter's own mapping of "Type" entries. probe and atRecordDefaults
// choose their track values by it.
enum class Read { Number, Popup, Check, Shape };

// One expected row of an evaluator's table: where the value sits in the node and which member of
// Rec should receive it. The tests hold a list of these per node kind, and echo,
// freshNodeReadsRecord and atRecordDefaults all work from that same list.
template <typename Rec>
struct Field {
  int32_t track;
  int32_t value;  // which value of the track (x, y, z or r, g, b)
  Read read;
  int32_t entries;  // popups
  // The member as spelled in the macro argument. It is more than a label: echo treats a name with
  // '[' in it as a float colour channel, and freshNodeReadsRecord looks the name up in `differ`.
  std::string name;
  // Widens whatever the member is (flag, index, float or double) to double, so that one comparison
  // serves all fields.
  std::function<double(const Rec&)> get;
};

// These macros need an alias R for the record type where they are used. The lambdas capture
// nothing, so a row stays valid wherever the list is copied.
#define NUM(j, f) Field<R>{j, 0, Read::Number, 0, #f, [](const R& r) { return double(r.f); }}
#define VAL(j, v, f) Field<R>{j, v, Read::Number, 0, #f, [](const R& r) { return double(r.f); }}
// n is the number of entries in the popup; probe derives both its track value and the expected
// index from it.
#define POP(j, n, f) Field<R>{j, 0, Read::Popup, n, #f, [](const R& r) { return double(r.f); }}
#define CHK(j, f) Field<R>{j, 0, Read::Check, 0, #f, [](const R& r) { return double(r.f); }}
// Spreads a vector over three consecutive tracks, whereas XY2 and RGB take their components from
// the values of a single track. XYZ3(36, angle) reads tracks 36, 37 and 38; XY2(5, origin) reads
// values 0 and 1 of track 5.
#define XYZ3(j, f) NUM(j, f.x), NUM(j + 1, f.y), NUM(j + 2, f.z)
#define XY2(j, f) VAL(j, 0, f.x), VAL(j, 1, f.y)
#define RGB(j, f) VAL(j, 0, f[0]), VAL(j, 1, f[1]), VAL(j, 2, f[2])

// What goes into the track for a field, and what the field should then read.
template <typename Rec>
std::pair<double, double> probe(const Field<Rec>& f, const Rec& defaults) {
  const double def = f.get(defaults);
  switch (f.read) {
    case Read::Number: {
      // Tracks are 10 apart and value numbers stay below 3, so no two fields share a number: track
      // 5 gives 1050.25 for x and 1051.5 for y. The fractions are exact in binary and would reveal
      // a value cut to an integer.
      const double v = 1000 + 10 * f.track + f.value + (f.value == 0 ? 0.25 : 0.5);
      return {v, v};
    }
    case Read::Popup:
      // Picks the last entry, or the first when the default is already the last, so the expected
      // index differs from the default. With four entries the track gets 4 and the field should
      // read 3.
      return def == f.entries - 1 ? std::pair{1.0, 0.0} : std::pair{double(f.entries), double(f.entries - 1)};
    case Read::Check:
      // Flips the default; a box that is on by default has to be probed with 0, or the row would
      // pass without being read.
      return def != 0 ? std::pair{0.0, 0.0} : std::pair{1.0, 1.0};
    case Read::Shape:
      return {3.0, 2.0};  // "Sphere"
  }
  return {0, 0};
}

// Probes one track per round on a fresh copy of `node` and then checks the whole record. The
// caller must pass a node whose tracks already hold the record defaults (see atRecordDefaults),
// because the fields not probed are compared with those.
template <typename Rec>
void echo(fl::NodeSnapshot node, void (*eval)(const fl::NodeSnapshot&, double, Rec*),
          const std::vector<Field<Rec>>& fields) {
  const Rec defaults{};
  // Fields are grouped because a point or a colour shares one track. All its values are probed in
  // the same round, so swapped components show up too. The pointers refer into `fields`, which
  // outlives the map.
  std::map<int32_t, std::vector<const Field<Rec>*>> byTrack;
  for (const auto& f : fields) byTrack[f.track].push_back(&f);
  for (const auto& [track, mine] : byTrack) {
    SCOPED_TRACE(testing::Message() << "track " << track);
    fl::NodeSnapshot n = node;
    fl::Track& t = n.tracks.at(std::size_t(track));
    // The tracks are not animated here, so an evaluator reads `defaults` at any time and 0.0 is as
    // good as another.
    for (const Field<Rec>* f : mine) t.defaults[f->value] = probe(*f, defaults).first;
    Rec out;
    eval(n, 0.0, &out);
    for (const auto& f : fields) {
      const bool hit = f.track == track;
      const double want = hit ? probe(f, defaults).second : f.get(defaults);
      if (hit && f.read == Read::Number && f.name.find('[') != std::string::npos)
        EXPECT_FLOAT_EQ(f.get(out), want) << f.name;  // colour channels are floats
      else
        EXPECT_EQ(f.get(out), want) << f.name;
    }
  }
  // One track fewer than the table needs: the whole default record, whatever the tracks hold.
  fl::NodeSnapshot shortNode = node;
  // Puts 5 into the mapped values first, so that an evaluator which still read the remaining
  // tracks would be caught. Removing just the last track then has to send all fields back to the
  // record, not merely the one that lost its track.
  for (const auto& f : fields) shortNode.tracks[std::size_t(f.track)].defaults[f.value] = 5;
  shortNode.tracks.pop_back();
  Rec out;
  eval(shortNode, 0.0, &out);
  for (const auto& f : fields) EXPECT_EQ(f.get(out), f.get(defaults)) << "short node, " << f.name;
}

// A fresh node holds the table defaults, which equal the record defaults but for the
// fields named in `differ` (with the value the table gives them).
template <typename Rec>
void freshNodeReadsRecord(const fl::NodeSnapshot& node, void (*eval)(const fl::NodeSnapshot&, double, Rec*),
                          const std::vector<Field<Rec>>& fields, const std::map<std::string, double>& differ = {}) {
  const Rec defaults{};
  Rec out;
  eval(node, 0.0, &out);
  for (const auto& f : fields) {
    // A key in `differ` has to match the field name exactly as the macro spelled it, such as
    // "speed"; a key that matches no field changes nothing.
    const auto it = differ.find(f.name);
    EXPECT_EQ(f.get(out), it == differ.end() ? f.get(defaults) : it->second) << "fresh node, " << f.name;
  }
}

// The tracks of a fresh node hold the table defaults; the echo starts from tracks that
// hold the record defaults instead, so an untouched field must read its record default.
template <typename Rec>
fl::NodeSnapshot atRecordDefaults(fl::NodeSnapshot node, const std::vector<Field<Rec>>& fields) {
  const Rec defaults{};
  for (const auto& f : fields) {
    double v = f.get(defaults);
    // Popup tracks count entries from 1 and the record counts from 0, so a default index of 1 is
    // stored as 2.
    if (f.read == Read::Popup) v += 1;
    // The first "Type" entry, which evaluates to shape 0.
    if (f.read == Read::Shape) v = 1;
    // `node` was passed by value, so the caller's node keeps its table defaults. The at() call
    // throws if a row names a track the node does not have.
    node.tracks.at(std::size_t(f.track)).defaults[f.value] = v;
  }
  return node;
}

TEST(NodeParams, EmitterEcho) {
  using R = fl::EmitterParams;
  // The first row is written out because none of the macros makes a Read::Shape field. "Type"
  // cannot use POP, as its fourth entry gives 4 and not 3.
  const std::vector<Field<R>> fields = {
      Field<R>{2, 0, Read::Shape, 4, "shape", [](const R& r) { return double(r.shape); }},
      POP(3, 4, emitting), POP(31, 3, originTimeSample), POP(39, 4, direction),
      NUM(4, particlesPerSecond), XY2(5, origin), NUM(6, originZ), NUM(32, speed), NUM(33, speedRandom),
      NUM(35, inertia), XYZ3(36, angle), XYZ3(40, orient), NUM(43, directionSpan), NUM(44, timeOffset),
      NUM(45, randomSeed), XYZ3(50, controllerScale), XYZ3(8, boxSize), XYZ3(13, sphereSize),
      POP(19, 3, textMaskEmitType), NUM(21, pathOffset), NUM(22, pathTrim), NUM(23, pathTrimEnd),
      NUM(24, pathEmitRange), NUM(27, speedAlongPath), NUM(28, speedRandomness)};
  echo(atRecordDefaults(fl::makeEmitterNode(), fields), fl::evalEmitter, fields);
  freshNodeReadsRecord(fl::makeEmitterNode(), fl::evalEmitter, fields, {{"speed", 100}, {"speedRandom", 0}});
}

TEST(NodeParams, ParticleEcho) {
  using R = fl::ParticleParams;
  // Both colours keep their three channels in one track (17 and 58). The anchor is the opposite
  // case: x and y are separate tracks 36 and 37, hence two NUM rows instead of XY2.
  const std::vector<Field<R>> fields = {
      POP(1, 8, particleType), NUM(7, life), NUM(8, lifeRandom), CHK(10, textureRatio),
      CHK(11, ignorePerspective), NUM(12, size), NUM(13, sizeRandom), NUM(14, opacity), NUM(15, opacityRandom),
      POP(16, 7, colorMode), RGB(17, color), NUM(19, feather), POP(20, 5, blendMode), POP(21, 3, upAxis),
      NUM(45, pathOffset), CHK(52, shadowOn), NUM(53, shadowSize), NUM(54, shadowBlur), NUM(55, shadowDistance),
      NUM(56, shadowOpacity), NUM(57, shadowFrontOpacity), RGB(58, shadowColor), CHK(59, preserveTransparency),
      CHK(60, shadowOnly), NUM(63, cloudCircles), NUM(64, cloudAspect), NUM(65, cloudDensity), NUM(67, shiftSeed),
      NUM(68, birthChance), POP(3, 3, modelSource), POP(4, 4, primitive), POP(24, 3, orientTo), XYZ3(25, angle),
      NUM(28, angleRandom), POP(29, 3, randomLimit), NUM(30, limitAngle), XYZ3(31, rotationSpeed),
      NUM(34, rotationSpeedRandom), NUM(36, anchor.x), NUM(37, anchor.y), CHK(38, limitTo2D)};
  echo(atRecordDefaults(fl::makeParticleNode(), fields), fl::evalParticle, fields);
  freshNodeReadsRecord(fl::makeParticleNode(), fl::evalParticle, fields, {{"ignorePerspective", 0}});
}

TEST(NodeParams, ForceEcho) {
  using R = fl::ForceParams;
  const std::vector<Field<R>> fields = {NUM(1, gravity),      NUM(2, gravityRandom), XYZ3(4, wind),
                                        NUM(7, spin),         NUM(8, spinFrequency), NUM(9, spinResist),
                                        NUM(10, airDensity)};
  echo(atRecordDefaults(fl::makeForceNode(), fields), fl::evalForce, fields);
  freshNodeReadsRecord(fl::makeForceNode(), fl::evalForce, fields);
}

TEST(NodeParams, AuxiliaryEcho) {
  using R = fl::AuxiliaryParams;
  // Rows are in no track order, which is harmless: echo sorts them into a map by track, and the
  // other helpers treat each row on its own.
  const std::vector<Field<R>> fields = {
      POP(1, 3, emitting),  POP(5, 3, originTimeSample), POP(11, 4, direction), NUM(2, particlesPerSecond),
      XY2(3, origin),       NUM(4, originZ),            NUM(6, speed),         NUM(7, speedRandom),
      NUM(9, inertia),      NUM(10, lightSize),         XYZ3(12, orient),      NUM(15, directionSpan),
      NUM(17, emitChance),  NUM(18, emitLifeStart),     NUM(19, emitLifeEnd),  NUM(21, inheritLife),
      NUM(22, inheritSize), NUM(23, inheritOpacity),    NUM(24, inheritColor), NUM(27, timeOffset),
      NUM(28, randomSeed)};
  echo(atRecordDefaults(fl::makeAuxiliaryNode(), fields), fl::evalAuxiliary, fields);
  freshNodeReadsRecord(fl::makeAuxiliaryNode(), fl::evalAuxiliary, fields);
}

TEST(NodeParams, TurbulenceEcho) {
  using R = fl::TurbulenceParams;
  const std::vector<Field<R>> fields = {
      POP(1, 4, turbulenceType), POP(2, 3, axis),           POP(3, 3, region),          POP(4, 6, affected),
      NUM(5, randomize),         XY2(6, origin),            NUM(7, originZ),            NUM(8, positionOffset),
      NUM(9, scaleOffset),       NUM(10, colorOffset),      NUM(11, opacityOffset),     NUM(12, rotationOffset),
      NUM(14, noiseScale),       NUM(15, noiseLevels),      NUM(16, noiseAmplitude),    NUM(17, noiseFrequency),
      NUM(18, fractalSpeed),     NUM(19, fractalEvolution), XYZ3(20, fractalOffset),    NUM(23, sphereSize),
      NUM(24, sphereFeather)};
  echo(atRecordDefaults(fl::makeTurbulenceNode(), fields), fl::evalTurbulence, fields);
  freshNodeReadsRecord(fl::makeTurbulenceNode(), fl::evalTurbulence, fields);
}

TEST(NodeParams, TransformEcho) {
  using R = fl::TransformParams;
  const std::vector<Field<R>> fields = {XY2(2, anchor),   NUM(3, anchorZ),          XYZ3(4, position),
                                        XYZ3(7, rotation), XYZ3(10, scale),         NUM(13, particlesScale),
                                        NUM(14, particlesOpacity)};
  echo(atRecordDefaults(fl::makeTransformNode(), fields), fl::evalTransform, fields);
  freshNodeReadsRecord(fl::makeTransformNode(), fl::evalTransform, fields);
}

TEST(NodeParams, ReplicaEcho) {
  using R = fl::ReplicaParams;
  // For the two-entry popups anchorUse and offsetUsing the probe can only switch between the
  // entries: a default of index 0 is probed with 2 and should read 1, a default of 1 is probed
  // with 1 and should read 0.
  const std::vector<Field<R>> fields = {
      POP(1, 9, replicateType), NUM(2, replicates), NUM(3, density), XY2(4, origin), NUM(5, originZ),
      XYZ3(7, offset), XYZ3(10, angle), XYZ3(13, scale), NUM(16, pathOffset), CHK(17, orientToPath),
      POP(18, 2, anchorUse), POP(19, 2, offsetUsing), NUM(22, offsetPosition), NUM(23, offsetAngle),
      NUM(24, offsetColor), NUM(25, offsetOpacity), XYZ3(26, innerAngle), NUM(30, originalOpacity),
      NUM(32, gridColumns), NUM(33, gridRows), NUM(34, gridLayers), XYZ3(35, gridSpacing), CHK(38, fullGrid),
      NUM(41, sphereRadius), CHK(42, fullSphere), POP(45, 3, cornerType), NUM(46, copiesPerLine),
      XYZ3(49, scatterSize), NUM(54, flowScale), NUM(55, flowStrength), NUM(56, flowEvolution),
      NUM(59, alongPathOffset), CHK(60, applyOriginal), CHK(68, linkAgeCopies), NUM(70, replicatesTrim),
      POP(74, 3, randomType), NUM(75, randomReplicates), NUM(76, randomChance), NUM(77, randomEmitterRotation),
      NUM(78, randomEmitterPosition), NUM(79, randomParticleScale), NUM(80, randomParticleOpacity),
      CHK(82, addFaces), CHK(83, facesOnly), CHK(84, skipExisting), NUM(85, facesSize), CHK(87, averageDistances),
      CHK(88, doNotRotate), CHK(89, replicateLastOnly), NUM(90, randomSeed), CHK(91, reseed)};
  echo(atRecordDefaults(fl::makeReplicaNode(), fields), fl::evalReplica, fields);
  freshNodeReadsRecord(fl::makeReplicaNode(), fl::evalReplica, fields);
}

// Refers to the first value of a track's `defaults`, for writing a test value in place. The index
// is not checked, so j must be below the node's track count.
double& track(fl::NodeSnapshot& n, int32_t j) { return n.tracks[std::size_t(j)].defaults[0]; }

TEST(NodeParams, PopupsAndCheckBoxes) {
  struct PopupCase {
    double value;
    int32_t entries, index;
  };
  // The index is the value plus 0.5, truncated, clamped to 1..entries, less 1: 2.5 becomes 3 and
  // gives 2, while 2.49 becomes 2 and gives 1. NaN gives 0. 1e300 lies outside the integer range,
  // where a plain conversion is undefined, and must still end at the last entry.
  const PopupCase popups[] = {{2.5, 4, 2},  {2.49, 4, 1}, {9, 4, 3},   {-5, 4, 0}, {kNaN, 4, 0},
                              {0.5, 3, 0},  {1.5, 3, 1},  {-0.5, 3, 0}, {1e300, 3, 2}};
  for (const PopupCase& c : popups) EXPECT_EQ(fl::popupIndex(c.value, c.entries), c.index) << c.value;
  EXPECT_TRUE(fl::checkboxOn(0.5));
  EXPECT_FALSE(fl::checkboxOn(0.49));
  EXPECT_FALSE(fl::checkboxOn(kNaN));

  // The visible Emitter "Type": value + 0.5 truncated, clamped to 1..4, onto {0, 1, 2, 4}.
  // Only NaN takes the first entry: +inf clamps to Path, -inf to Point.
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // 2.5 becomes 3, the third entry, and gives 2; 3.6 becomes 4 and gives 4; -0.6 truncates to 0
  // and is clamped up to the first entry, giving 0. Shape 3 is not a possible result.
  const std::pair<double, int32_t> shapes[] = {{4, 4},   {3.6, 4}, {0, 0},     {kNaN, 0},
                                               {2.4, 1}, {2.5, 2}, {99, 4},    {kInf, 4},
                                               {-kInf, 0}, {-0.6, 0}, {1.49, 0}, {3.4, 2}};
  for (const auto& [v, shape] : shapes) {
    fl::NodeSnapshot e = fl::makeEmitterNode();
    track(e, 2) = v;
    fl::EmitterParams out;
    fl::evalEmitter(e, 0, &out);
    EXPECT_EQ(out.shape, shape) << v;
  }

  // "Limit To 2D" is on for any value but 0; "Texture Ratio" only from 0.5.
  const std::tuple<double, bool, bool> checks[] = {
      {0.3, true, false}, {0, false, false}, {kNaN, true, false}, {-1, true, false}, {0.5, true, true}};
  // Both boxes get the same value so that their rules can be told apart: 0.3 and -1 switch on just
  // the one that tests for "not 0". NaN does as well, since it compares unequal to 0 but is not at
  // least 0.5.
  for (const auto& [v, limit, ratio] : checks) {
    fl::NodeSnapshot p = fl::makeParticleNode();
    track(p, 38) = v;
    track(p, 10) = v;
    fl::ParticleParams out;
    fl::evalParticle(p, 0, &out);
    EXPECT_EQ(out.limitTo2D, limit) << v;
    EXPECT_EQ(out.textureRatio, ratio) << v;
  }

  // The Replica's two-entry popups: the second entry once the value rounds above 1.
  const std::pair<double, int32_t> twoWay[] = {{1.4, 0}, {1.5, 1}, {2, 1}, {7, 1}, {kNaN, 0}, {-3, 0}};
  // 1.5 plus 0.5 is 2, the second entry, so the index is 1; 1.4 stays in the first. 7 is clamped
  // down to the second entry, and NaN and -3 end in the first.
  for (const auto& [v, index] : twoWay) {
    fl::NodeSnapshot r = fl::makeReplicaNode();
    track(r, 18) = v;
    track(r, 19) = v;
    fl::ReplicaParams out;
    fl::evalReplica(r, 0, &out);
    EXPECT_EQ(out.anchorUse, index) << v;
    EXPECT_EQ(out.offsetUsing, index) << v;
  }

  fl::NodeSnapshot p = fl::makeParticleNode();
  // Three different channels show that their order is kept and that no scaling takes place. All
  // three are exact as floats, which allows EXPECT_EQ below.
  p.tracks[17].defaults[0] = 0.5;
  p.tracks[17].defaults[1] = 0.25;
  p.tracks[17].defaults[2] = 1.0;
  fl::ParticleParams out;
  fl::evalParticle(p, 0, &out);
  EXPECT_EQ(out.color[0], 0.5f);
  EXPECT_EQ(out.color[1], 0.25f);
  EXPECT_EQ(out.color[2], 1.0f);
}

TEST(NodeParams, TableDefaultsDifferFromRecordDefaultsOnlyWhereNamed) {
  // A fresh node reads the table defaults: "Speed" 100, "Speed Random" 0, "Ignore
  // Perspective" off. A node with too few tracks reads the record: 50, 50, on.
  fl::EmitterParams e;
  fl::evalEmitter(fl::makeEmitterNode(), 0, &e);
  EXPECT_EQ(e.speed, 100);
  EXPECT_EQ(e.speedRandom, 0);
  fl::NodeSnapshot shortEmitter = fl::makeEmitterNode();
  // Leaves tracks 0 to 51 and so drops track 52, the z of controllerScale in EmitterEcho. "Speed"
  // on track 32 is still present, yet it must fall back with the rest.
  shortEmitter.tracks.resize(52);
  // `e` still holds 100 and 0 from the fresh node, so reading 50 shows that the evaluator writes
  // the defaults and does not just leave the record as it found it.
  fl::evalEmitter(shortEmitter, 0, &e);
  EXPECT_EQ(e.speed, 50);
  EXPECT_EQ(e.speedRandom, 50);
  fl::ParticleParams p;
  fl::evalParticle(fl::makeParticleNode(), 0, &p);
  EXPECT_FALSE(p.ignorePerspective);
  // The same check for a default-constructed node; `p` held false before this call.
  fl::evalParticle(fl::NodeSnapshot{}, 0, &p);
  EXPECT_TRUE(p.ignorePerspective);

  // Everything else: a fresh node gives the record. Compare a few fields per kind that
  // come from every sort of row (popup, point, percent, check box, colour).
  fl::ParticleParams fresh;
  fl::evalParticle(fl::makeParticleNode(), 0, &fresh);
  EXPECT_EQ(fresh.primitive, 1);
  EXPECT_EQ(fresh.upAxis, 2);
  EXPECT_EQ(fresh.cloudDensity, 66);
  EXPECT_TRUE(fresh.preserveTransparency);
  EXPECT_EQ(fresh.color[1], 1.0f);
  fl::ReplicaParams rep;
  fl::evalReplica(fl::makeReplicaNode(), 0, &rep);
  EXPECT_EQ(rep.offset.x, -30);
  EXPECT_EQ(rep.origin.x, 960);
  EXPECT_EQ(rep.origin.y, 540);
  EXPECT_TRUE(rep.averageDistances);
  EXPECT_TRUE(rep.doNotRotate);
  EXPECT_EQ(rep.gridLayers, 1);
  fl::AuxiliaryParams aux;
  fl::evalAuxiliary(fl::makeAuxiliaryNode(), 0, &aux);
  EXPECT_EQ(aux.randomSeed, 1000);
  EXPECT_EQ(aux.emitLifeEnd, 100);
  fl::TurbulenceParams turb;
  fl::evalTurbulence(fl::makeTurbulenceNode(), 0, &turb);
  EXPECT_EQ(turb.noiseLevels, 3);
  EXPECT_EQ(turb.origin.x, 960);
  fl::TransformParams tr;
  fl::evalTransform(fl::makeTransformNode(), 0, &tr);
  EXPECT_EQ(tr.anchor.y, 540);
  EXPECT_EQ(tr.scale.z, 100);
}

TEST(NodeParams, EvaluatesAtTheGivenTime) {
  // Track 1 is gravity. Once `animated` is set its value comes from `samples`, placed
  // `frameDuration` apart: sample 0 at 0 s and sample 1 at 0.5 s. At 0.25 s the two are blended
  // evenly, (0 + 10) / 2 = 5.
  fl::NodeSnapshot f = fl::makeForceNode();
  fl::Track& g = f.tracks[1];
  g.animated = true;
  g.frameDuration = 0.5;
  g.samples = {0, 10};
  fl::ForceParams out;
  fl::evalForce(f, 0.25, &out);  // half way between frames 0 and 1
  EXPECT_DOUBLE_EQ(out.gravity, 5);
}

}  // namespace
