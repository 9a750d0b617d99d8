// Replica nodes: the settings of one sample, the copy layouts of one particle, the copies as
// particles within the budget, faces, and the pass over a frame with the scene's own nodes.
// Expected values are worked out from the formulas by hand or in a short python computation
// over the inputs written here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "sim/replica_generate.h"
#include "sim/replica_settings.h"
#include "sim/replicas.h"
#include "sim/workers.h"
#include "sim_fixture.h"
#include "tables/replica_table.h"

namespace {

using fl::NodeKind;
using fl::ReplicaParam;
using fl::V3;
using fltest::setStill;
using simtest::param;

// The double constants go into node parameters and the float ones into light positions, which are
// V3 of float.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kInfF = std::numeric_limits<float>::infinity();
constexpr float kNaNF = std::numeric_limits<float>::quiet_NaN();

// Reads into a fresh ReplicaSettings, so nothing carries over from an earlier call. Without lights
// no path can be built, so pathReady stays false and the Path type makes no copies.
fl::ReplicaSettings settingsOf(const fl::ReplicaParams& p, const std::vector<fl::Light>* lights = nullptr) {
  fl::ReplicaSettings s;
  fl::readReplicaSettings(p, lights, s);
  return s;
}

// ---------------------------------------------------------------------------------------------
// Settings

TEST(ReplicaSettings, RandomSeedHashes) {
  // A seed that isn't finite takes the default, so NaN and -infinity hash like 1000. Finite seeds
  // are rounded to a whole number before hashing, with halves going up: 2.5 gives the hash of 3. A
  // negative seed such as -5 is valid and has a hash of its own.
  const struct {
    double seed;
    uint32_t hash;
  } cases[] = {{1000, 0xDC5A9E4Au}, {-5, 0x60ED876Au}, {kNaN, 0xDC5A9E4Au}, {2.5, 0x1ABBB2BBu}, {3, 0x1ABBB2BBu},
               {-kInf, 0xDC5A9E4Au}};
  for (const auto& c : cases) {
    fl::ReplicaParams p;
    p.randomSeed = c.seed;
    EXPECT_EQ(settingsOf(p).seed, c.hash) << c.seed;
  }
}

// Two rules are at work: a value that isn't finite is replaced by the parameter's default, and a
// finite one out of range is clamped to the nearer limit. So offset 1e30 becomes 1e7, while offset
// -infinity becomes 0 and not -1e7.
TEST(ReplicaSettings, ValuesMadeFiniteAndClamped) {
  fl::ReplicaParams p;
  p.replicateType = 12;
  p.scale = {250, -2e6, kNaN};
  p.gridColumns = 0.4;
  p.gridRows = 2.5;
  p.gridLayers = kNaN;
  p.origin = {kInf, kNaN};
  p.offset = {1e30, -kInf, 5};
  p.offsetPosition = -1e5;
  p.offsetAngle = 50;
  p.flowScale = 0;
  p.flowStrength = -3;
  p.flowEvolution = 1e9;
  p.gridSpacing = {kNaN, 1e8, -1e8};
  const fl::ReplicaSettings s = settingsOf(p);
  // Type 12 clamps to the last type, and -3 further down clamps to the first.
  EXPECT_EQ(s.type, fl::kReplicaSpline);
  // Scale is in percent: 250 becomes the factor 2.5, -2e6 would be -2e4 and stops at -1e4, and NaN
  // takes the default 100 percent, factor 1.
  EXPECT_FLOAT_EQ(s.scale[0], 2.5f);
  EXPECT_FLOAT_EQ(s.scale[1], -1e4f);
  EXPECT_FLOAT_EQ(s.scale[2], 1.0f);
  // Grid counts are rounded and kept at 1 or more: 0.4 gives 1 and 2.5 gives 3. The total is then
  // 1 x 3 x 1 = 3.
  EXPECT_EQ(s.gridColumns, 1);
  EXPECT_EQ(s.gridRows, 3);
  EXPECT_EQ(s.gridLayers, 1);
  EXPECT_EQ(s.gridTotal, 3);
  EXPECT_FLOAT_EQ(s.origin[0], 960);
  EXPECT_FLOAT_EQ(s.origin[1], 540);
  EXPECT_FLOAT_EQ(s.offset[0], 1e7f);
  EXPECT_FLOAT_EQ(s.offset[1], 0);
  // Also a percentage with a limit: -1e5 percent would be a factor of -1000 and stops at -100.
  EXPECT_FLOAT_EQ(s.offsetPositionFactor, -100);
  EXPECT_FLOAT_EQ(s.offsetAngleFactor, 0.5f);
  // The cube root is taken of the product of the scale magnitudes, 2.5 x 1e4 x 1. The negative Y
  // scale doesn't make it negative, so a mirrored copy keeps a positive size.
  EXPECT_FLOAT_EQ(s.scaleCubeRoot, std::cbrt(2.5f * 1e4f));
  EXPECT_EQ(s.flowScale, 1);
  EXPECT_EQ(s.flowStrength, 0);
  EXPECT_EQ(s.flowEvolution, 1e6);
  EXPECT_FLOAT_EQ(s.gridSpacing[0], 50);
  EXPECT_FLOAT_EQ(s.gridSpacing[1], 1e7f);
  EXPECT_FLOAT_EQ(s.gridSpacing[2], -1e7f);
  p.replicateType = -3;
  p.gridColumns = 1000;
  p.gridRows = 1000;
  p.gridLayers = 1;
  EXPECT_EQ(settingsOf(p).type, fl::kReplicaOffset);
  // 1000 x 1000 x 1 is a million cells, and the total stops at 100,000, the same limit that holds
  // for the copies of one particle.
  EXPECT_EQ(settingsOf(p).gridTotal, 100000);
}

TEST(ReplicaSettings, RotationOfThreeAngles) {
  fl::ReplicaParams p;
  p.angle = {30, 45, 60};
  const fl::ReplicaSettings s = settingsOf(p);
  // Rows of Rz(60) Ry(45) Rx(30), so a column vector is turned about X first, then Y, then Z. The
  // first entry is cos 60 x cos 45 = 0.5 x 0.7071 = 0.35355, and the seventh is -sin 45. Another
  // order of the three turns would change these entries.
  const float rows[9] = {0.3535534f, -0.5732233f, 0.7391989f, 0.6123725f, 0.7391989f,
                         0.2803301f, -0.7071068f, 0.3535534f, 0.6123725f};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(s.rotation[i], rows[i], 1e-6) << i;
}

fl::Light lightAt(int32_t kind, V3 position, int32_t layer) {
  fl::Light l;
  l.kind = kind;
  l.position = position;
  l.layerIndex = layer;
  return l;
}

TEST(ReplicaSettings, PathThroughLightsInLayerOrder) {
  fl::ReplicaParams p;
  p.replicateType = fl::kReplicaPath;
  // The lights are listed out of layer order on purpose: the path has to come out as layers 1, 2,
  // 3, that is x = 100, 200, 300. The light on layer 0 has an infinite position and is skipped,
  // which leaves three points and not four.
  const std::vector<fl::Light> lights = {lightAt(2, {300, 0, 0}, 3), lightAt(2, {100, 0, 0}, 1),
                                         lightAt(2, {200, 50, 0}, 2), lightAt(2, {kInfF, 0, 0}, 0)};
  const fl::ReplicaSettings s = settingsOf(p, &lights);
  ASSERT_TRUE(s.pathReady);
  ASSERT_EQ(s.path.paths.size(), 1u);
  ASSERT_EQ(s.path.paths[0].size(), 3u);
  EXPECT_EQ(s.path.paths[0][0].x, 100);
  EXPECT_EQ(s.path.paths[0][1].x, 200);
  EXPECT_EQ(s.path.paths[0][2].x, 300);
  EXPECT_EQ(s.pathStart[0], 100);

  // Three ways to end up without a path: light kinds that don't supply two usable points, two
  // points at the same place so that the path has no length, and no light list.
  const std::vector<fl::Light> ambientAndSpot = {lightAt(3, {0, 0, 0}, 0), lightAt(1, {10, 0, 0}, 1)};
  EXPECT_FALSE(settingsOf(p, &ambientAndSpot).pathReady);
  const std::vector<fl::Light> same = {lightAt(2, {10, 0, 0}, 0), lightAt(2, {10, 0, 0}, 1)};
  EXPECT_FALSE(settingsOf(p, &same).pathReady);
  EXPECT_FALSE(settingsOf(p, nullptr).pathReady);
  // The Spline type builds its path from the same lights as Path.
  p.replicateType = fl::kReplicaSpline;
  EXPECT_TRUE(settingsOf(p, &lights).pathReady);
}

TEST(ReplicaSettings, NodesOfASystem) {
  fltest::SceneBuilder b = simtest::oneSystem();
  b.add(NodeKind::Replica, 3, 0);   // every system
  b.add(NodeKind::Replica, 4, 2);   // the Particle
  b.add(NodeKind::Replica, 5, 99);  // names no Particle: every system
  fl::Snapshot& s = b.finish();
  // The node that names this system's Particle comes first, then the nodes for every system in the
  // order they were added. The order matters because a later node copies the copies of an earlier
  // one. A system index outside the list gives an empty result.
  EXPECT_EQ(fl::replicaNodesOf(s, s.systems, 0), (std::vector<int32_t>{1, 0, 2}));
  EXPECT_TRUE(fl::replicaNodesOf(s, s.systems, 1).empty());
  EXPECT_TRUE(fl::replicaNodesOf(s, s.systems, -1).empty());
}

// ---------------------------------------------------------------------------------------------
// One particle

void expectNear(V3 a, V3 b, const char* what, int k) {
  // The tolerance is absolute. At coordinates near 1.6 million neighbouring floats lie 0.125
  // apart, so the large grid cases below have to match exactly.
  EXPECT_NEAR(a.x, b.x, 1e-3) << what << " copy " << k;
  EXPECT_NEAR(a.y, b.y, 1e-3) << what << " copy " << k;
  EXPECT_NEAR(a.z, b.z, 1e-3) << what << " copy " << k;
}

// Each case gives one particle, the number of copies asked for and the places expected. The
// expected list may be shorter than the count, as in the 3 x 3 grid, where 20 copies are asked for
// and the nine cells hold nine.
TEST(ReplicaLayouts, OneParticleByType) {
  struct Case {
    const char* name;
    fl::ReplicaParams params;
    V3 particle;
    int32_t count;
    std::vector<V3> expected;  // copies 1..n
  };
  std::vector<Case> cases;
  {
    fl::ReplicaParams p;
    p.angle = {0, 0, 90};
    p.offset = {10, 0, 0};
    // Each copy is made from the one before: turn it about the origin (960, 540), then add the
    // offset, which isn't turned. Relative to the origin, (100, 0) turns to (0, 100) and becomes
    // (10, 100); that turns to (-100, 10) and becomes (-90, 10); the third is (0, -90).
    cases.push_back({"Offset turning 90 about the origin", p, {1060, 540, 0}, 3,
                     {{970, 640, 0}, {870, 550, 0}, {960, 450, 0}}});
    p.angle = {0, 0, 0};
    p.offsetPosition = 50;
    // Offset Position scales the step from copy to copy by 0.5, so the steps are 10, 5 and 2.5 and
    // the places add up to 10, 15 and 17.5.
    cases.push_back({"Offset Position 50", p, {0, 0, 0}, 3, {{10, 0, 0}, {15, 0, 0}, {17.5f, 0, 0}}});
  }
  {
    fl::ReplicaParams p;
    p.replicateType = fl::kReplicaLinear;
    p.scale = {200, 100, 100};
    p.offset = {0, 0, 0};
    // The particle lies 40 from the origin at x = 960. A scale of 200 percent adds one more such
    // distance per copy, so copy k lies at 960 + 40 (1 + k): 1040, 1080, 1120. Compounding the
    // scale would double the distance each time instead.
    cases.push_back({"Linear stretching X", p, {1000, 540, 0}, 3, {{1040, 540, 0}, {1080, 540, 0}, {1120, 540, 0}}});
  }
  {
    fl::ReplicaParams p;
    p.replicateType = fl::kReplicaGrid;
    p.gridColumns = 3;
    p.gridRows = 3;
    p.gridLayers = 1;
    // Columns run fastest, then rows, then layers, and the grid is centred on the particle. With a
    // spacing of 50, column c of three lies at 50 (c - 1).
    cases.push_back({"Grid 3 x 3", p, {0, 0, 0}, 20,
                     {{-50, -50, 0}, {0, -50, 0}, {50, -50, 0}, {-50, 0, 0}, {0, 0, 0}, {50, 0, 0}, {-50, 50, 0},
                      {0, 50, 0}, {50, 50, 0}}});
  }
  {
    // 65536 columns of 65536 rows: a layer holds 2^32 cells, past any 32-bit count. Cells 0 to 2
    // lie in the first row, 50 x (column - 32767.5) from the centre.
    fl::ReplicaParams p;
    p.replicateType = fl::kReplicaGrid;
    p.gridColumns = 65536;
    p.gridRows = 65536;
    p.gridLayers = 2;
    cases.push_back({"Grid 65536 x 65536 x 2", p, {0, 0, 0}, 3,
                     {{-1638375, -1638375, -25}, {-1638325, -1638375, -25}, {-1638275, -1638375, -25}}});
  }
  {
    fl::ReplicaParams p;
    p.replicateType = fl::kReplicaSphere;
    p.sphereRadius = 100;
    // Heights step evenly at the middle of four equal bands, 75, 25, -25 and -75 for radius 100.
    // Copy k is turned about Y by k times the golden angle, about 137.5 degrees. The first lies
    // sqrt(100^2 - 75^2) = 66.14 from the axis, at (-48.772, 44.680) in X and Z.
    cases.push_back({"Sphere of four", p, {0, 0, 0}, 4,
                     {{-48.772f, 75, 44.680f}, {8.465f, 25, -96.454f}, {58.912f, -25, 76.840f}, {-65.133f, -75, -11.521f}}});
  }
  // One output object serves all the cases, so generateReplicas has to clear what the last call
  // left. The count check would show leftovers from a longer case.
  fl::ReplicaOutput out;
  for (const Case& c : cases) {
    const fl::ReplicaSettings s = settingsOf(c.params);
    fl::generateReplicas(s, c.particle, {0, 0, 0}, 1234, c.count, out);
    ASSERT_EQ(out.copyCount(), int32_t(c.expected.size())) << c.name;
    // Slot 0 is the particle itself and copy k sits in slot k, which is why the expected list is
    // read one place behind.
    expectNear(out.positions[0], c.particle, c.name, 0);
    for (size_t k = 0; k < c.expected.size(); ++k) expectNear(out.positions[k + 1], c.expected[k], c.name, int(k + 1));
  }
}

// 100000 columns of 42950 rows: a 32-bit product of the two wraps to 32704, which would move
// cell 32704 to layer 1. It lies in row 0 of layer 0: 50 x (32704 - 49999.5), 50 x -21474.5, 0.
TEST(ReplicaLayouts, GridCellsPastThirtyTwoBitLayers) {
  fl::ReplicaParams p;
  p.replicateType = fl::kReplicaGrid;
  p.gridColumns = 100000;
  p.gridRows = 42950;
  p.gridLayers = 1;
  fl::ReplicaOutput out;
  // Copy k fills cell k - 1, so 32705 copies are needed to reach cell 32704.
  fl::generateReplicas(settingsOf(p), {0, 0, 0}, {0, 0, 0}, 1, 32705, out);
  ASSERT_EQ(out.copyCount(), 32705);
  expectNear(out.positions[32705], {-864775, -1073725, 0}, "cell 32704", 32705);
}

TEST(ReplicaLayouts, OffsetFramesAndLinearSizes) {
  fl::ReplicaParams p;
  p.angle = {0, 0, 90};
  p.offset = {10, 0, 0};
  fl::ReplicaOutput out;
  fl::generateReplicas(settingsOf(p), {1060, 540, 0}, {0, 0, 0}, 1, 3, out);
  // Rz of 90, 180, 270 degrees: (cos, -sin; sin, cos).
  const float c[3] = {0, -1, 0}, sn[3] = {1, 0, -1};
  for (int k = 0; k < 3; ++k) {
    // A frame is a 3 x 3 matrix in row order, so f[1] holds -sin and f[3] holds sin. Swapping them
    // would turn the copies the other way.
    const auto& f = out.frames[size_t(k + 1)];
    EXPECT_NEAR(f[0], c[k], 1e-6);
    EXPECT_NEAR(f[1], -sn[k], 1e-6);
    EXPECT_NEAR(f[3], sn[k], 1e-6);
    EXPECT_NEAR(f[4], c[k], 1e-6);
    EXPECT_NEAR(f[8], 1, 1e-6);
  }
  fl::ReplicaParams l;
  l.replicateType = fl::kReplicaLinear;
  l.scale = {200, 100, 100};
  fl::generateReplicas(settingsOf(l), {1000, 540, 0}, {0, 0, 0}, 1, 3, out);
  // The size grows by an equal step per copy, as the position does: 1 + k (cbrt(2) - 1), with the
  // cube root taken of the scale product 2 x 1 x 1. Copy 2 is 1 + 2 x 0.259921 = 1.519842, not
  // cbrt(3) = 1.442.
  const float sizes[3] = {1.259921f, 1.519842f, 1.779763f};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(out.sizes[size_t(k + 1)], sizes[k], 1e-5);
}

TEST(ReplicaLayouts, StopsAndEdges) {
  fl::ReplicaOutput out;
  fl::ReplicaParams p;
  fl::generateReplicas(settingsOf(p), {0, 0, 0}, {0, 0, 0}, 1, 0, out);
  EXPECT_EQ(out.copyCount(), 0);
  fl::generateReplicas(settingsOf(p), {0, 0, 0}, {0, 0, 0}, 1, 250000, out);
  // The request is cut to 100,000 copies per particle.
  EXPECT_EQ(out.copyCount(), 100000);
  // Offset growing by Scale 1e6 percent leaves the float range after a few copies.
  p.scale = {1e6, 100, 100};
  p.offset = {1, 0, 0};
  // The factor is 1e4 per copy and the particle starts 40 from the origin, so copy k is about 40 x
  // 10^(4k) away. That passes the largest float, 3.4e38, by the tenth copy. The chain has to stop
  // before such a place, and the copies already made stay.
  fl::generateReplicas(settingsOf(p), {1000, 0, 0}, {0, 0, 0}, 1, 50, out);
  EXPECT_GT(out.copyCount(), 0);
  EXPECT_LT(out.copyCount(), 50);
  for (const V3& v : out.positions) EXPECT_TRUE(std::isfinite(v.x));
  fl::ReplicaParams corners;
  corners.replicateType = fl::kReplicaCorners;
  corners.offset = {0, 0, 0};
  fl::generateReplicas(settingsOf(corners), {0, 0, 0}, {0, 0, 0}, 1, 10, out);
  // Corners with an offset of zero have no box to place copies on, so none are made. The loop
  // below gives an offset for this reason.
  EXPECT_EQ(out.copyCount(), 0);
  fl::ReplicaParams path;
  path.replicateType = fl::kReplicaPath;
  fl::generateReplicas(settingsOf(path), {0, 0, 0}, {0, 0, 0}, 1, 10, out);
  EXPECT_EQ(out.copyCount(), 0) << "no path, no copies";
  // Every other type makes its copies at finite places from odd values too.
  for (int32_t type = 0; type <= 6; ++type) {
    fl::ReplicaParams q;
    q.replicateType = type;
    // With averaging off the layouts also take their uneven branch, so the odd values are tried
    // there too.
    q.averageDistances = false;
    q.offset = {5, 7, 3};
    q.angle = {kNaN, 1e30, 45};
    q.sphereRadius = kInf;
    q.fullSphere = true;
    q.copiesPerLine = kNaN;
    q.cornerType = 1;
    fl::generateReplicas(settingsOf(q), {10, 20, 30}, {1, 0, 0}, 99, 40, out);
    EXPECT_GT(out.copyCount(), 0) << type;
    for (const V3& v : out.positions) EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << type;
  }
}

// ---------------------------------------------------------------------------------------------
// Copies as particles, through a scene's Replica node

struct ReplicaScene {
  // The node is added by a member initialiser that uses b, so b has to be declared before node.
  // The tests set all parameters and curves before they call finish(), which gives the snapshot
  // the pass reads.
  fltest::SceneBuilder b = simtest::oneSystem();
  int32_t node = b.add(NodeKind::Replica, 3, 0);
  fl::NodeSnapshot& replica() { return b.node(NodeKind::Replica, node); }
  void set(ReplicaParam p, double v) { setStill(replica(), param(p), {v}); }
};

// One system of `count` particles with seeds 0.., in a row along X, moving +1 in X a sample.
fl::FrameParticles frameOf(int32_t count, uint32_t systemSeed = 7, int32_t samples = 1) {
  // The particle's index is its seed, so a test can tell which source a copy came from, since
  // copies keep that seed. Motion positions are stored only for more than one sample.
  fl::FrameParticles f;
  f.sampleCount = samples;
  fl::ParticleSystem s;
  s.seed = systemSeed;
  s.particleIndex = 0;
  for (int32_t i = 0; i < count; ++i) {
    fl::RenderParticle p;
    p.position[0] = 1000 + float(i);
    p.position[1] = 540;
    p.size = 10;
    p.opacity = 1;
    p.age = 0.5f;
    p.life = 2;
    p.seed = uint32_t(i);
    // One bit per sample, so three samples give 7. The shift needs samples to be below 64.
    p.aliveMask = (uint64_t(1) << samples) - 1;
    if (samples > 1) {
      p.firstSample = int32_t(f.positions.size());
      // The middle sample lies at the particle's own position. For three samples the X offsets are
      // -1, 0 and +1.
      for (int32_t k = 0; k < samples; ++k) f.positions.push_back({p.position[0] + float(k - (samples - 1) / 2), 540, 0});
    }
    s.particles.push_back(p);
  }
  f.systems.push_back(std::move(s));
  return f;
}

// Takes the frame by value and hands back the changed one, so a test can build the same input
// twice and compare runs. Each result goes through expectValidFrame, which is the whole check in
// tests that ignore the returned frame.
fl::FrameParticles applied(fl::Snapshot& s, fl::FrameParticles f, uint64_t budget = 4000000,
                           fl::ReplicaPassStats* stats = nullptr, const fl::MotionSamples* samples = nullptr) {
  const fl::MotionSamples one = simtest::samplesAt({0.5});
  fl::applyReplicas(s, s.systems, fl::TimeBase{}, samples ? *samples : one, f, budget, stats);
  simtest::expectValidFrame(f);
  return f;
}

// The copies of each source particle, in list order (a source is a particle whose seed changes).
std::vector<int32_t> copiesPerSource(const fl::ParticleSystem& s, int32_t sources) {
  // Counts start at -1 so that the source itself brings its entry to 0 and what remains is its
  // copies. Seeds index the list directly, so they have to lie in 0 .. sources - 1, as frameOf
  // makes them.
  std::vector<int32_t> counts(size_t(sources), -1);
  for (const fl::RenderParticle& p : s.particles) counts[p.seed] += 1;
  return counts;
}

TEST(ReplicaCopies, SeedsAndParticleHashes) {
  fl::ReplicaParams p;
  const fl::MotionSamples at = simtest::samplesAt({0.5});
  // Without Reseed the hash is that of the node and system seeds. With it, below, the frame number
  // goes in as well and the hash changes.
  EXPECT_EQ(fl::replicaNodeSeed(p, 7, at, 0, 1.0 / 30), 0x0B296EBAu);
  p.reseed = true;
  EXPECT_EQ(fl::replicaNodeSeed(p, 7, at, 0, 1.0 / 30), 0x1677758Du);
  EXPECT_EQ(fl::replicaParticleHash(0x0B296EBAu, 0), 0xD9727E0Fu);
  EXPECT_EQ(fl::replicaParticleHash(0x0B296EBAu, 1), 0xB97758DCu);
  // A time far outside the frame range still gives a defined frame number.
  const fl::MotionSamples far = simtest::samplesAt({-1e300});
  EXPECT_EQ(fl::replicaNodeSeed(p, 7, far, 0, 1.0 / 30), fl::replicaNodeSeed(p, 7, far, 0, 1.0 / 30));
}

TEST(ReplicaCopies, CountsPerParticle) {
  {
    ReplicaScene r;
    r.set(ReplicaParam::Replicates, 10);
    // The draw shortens the count: 10 x (1 - 0.58397) = 4.16 gives 4, 10 x (1 - 0.54763) = 4.52
    // gives 5, and 10 x (1 - 0.62435) = 3.76 gives 4. The result is rounded, not cut off.
    r.set(ReplicaParam::ReplicatesNumber, 100);  // draws 0.58397, 0.54763, 0.62435
    const fl::FrameParticles f = applied(r.b.finish(), frameOf(3));
    EXPECT_EQ(copiesPerSource(f.systems[0], 3), (std::vector<int32_t>{4, 5, 4}));
  }
  {
    ReplicaScene r;
    r.set(ReplicaParam::Replicates, 7);
    r.set(ReplicaParam::Density, 50);
    // 7 x 50 percent = 3.5 rounds up to 4.
    EXPECT_EQ(applied(r.b.finish(), frameOf(1)).systems[0].particles.size(), 5u);  // source and 4
  }
  {
    ReplicaScene r;
    r.set(ReplicaParam::Replicates, 1e30);
    r.set(ReplicaParam::Density, kNaN);
    // The huge count stops at 100,000 and the NaN density counts as 100 percent; the source makes
    // one more.
    EXPECT_EQ(applied(r.b.finish(), frameOf(1)).systems[0].particles.size(), 100001u);
  }
}

TEST(ReplicaCopies, LifeWindowTrimAndColour) {
  {
    ReplicaScene r;
    r.set(ReplicaParam::Replicates, 10);
    // 10 x 0.55 = 5.5 copies: five whole ones and a sixth that carries the remaining half as its
    // opacity. So the count can change over life without copies popping in at full strength.
    fl::setCurveConstant(r.replica().replicaCurves.replicatesOverLife, 0.55f);
    const fl::FrameParticles f = applied(r.b.finish(), frameOf(1));
    ASSERT_EQ(f.systems[0].particles.size(), 7u);  // source, copies 1..6
    EXPECT_FLOAT_EQ(f.systems[0].particles[5].opacity, 1);
    EXPECT_NEAR(f.systems[0].particles[6].opacity, 0.5, 1e-5);
  }
  {
    ReplicaScene r;
    r.set(ReplicaParam::Replicates, 10);
    // Trimming 20 percent of 10 drops copies 1 and 2, yet their steps are still taken. Copy 3
    // stays at 1000 + 3 x 10, and its red is 0.5 x 0.5 x 0.5 = 0.125. Renumbering the copies after
    // the trim would break both.
    r.set(ReplicaParam::ReplicatesTrim, 20);
    r.set(ReplicaParam::OffsetX, 10);
    r.set(ReplicaParam::OffsetColor, 50);
    const fl::FrameParticles f = applied(r.b.finish(), frameOf(1));
    ASSERT_EQ(f.systems[0].particles.size(), 9u);  // copies 3..10
    const fl::RenderParticle& copy3 = f.systems[0].particles[1];
    EXPECT_FLOAT_EQ(copy3.position[0], 1030);  // the third step of 10
    EXPECT_FLOAT_EQ(copy3.opacity, 1);
    EXPECT_FLOAT_EQ(copy3.color[0], 0.125f);
  }
}

TEST(ReplicaCopies, TwoNodesCopyCopies) {
  ReplicaScene r;
  r.set(ReplicaParam::Replicates, 2);
  const int32_t second = r.b.add(NodeKind::Replica, 4, 0);
  setStill(r.b.node(NodeKind::Replica, second), param(ReplicaParam::Replicates), {3});
  // The first node turns 10 particles into 10 x (1 + 2) = 30, and the second copies all of those:
  // 30 x (1 + 3) = 120.
  EXPECT_EQ(applied(r.b.finish(), frameOf(10)).systems[0].particles.size(), 120u);
}

TEST(ReplicaCopies, BudgetKeepsSourcesAndTheFirstCopies) {
  ReplicaScene r;
  r.set(ReplicaParam::Replicates, 5);
  fl::ReplicaPassStats stats;
  // The budget counts sources too. 990 of them leave room for 10 copies, which go to particles in
  // list order: five each to the first two and none to the third.
  const fl::FrameParticles f = applied(r.b.finish(), frameOf(990), 1000, &stats);
  EXPECT_EQ(f.systems[0].particles.size(), 1000u);
  EXPECT_EQ(copiesPerSource(f.systems[0], 990)[0], 5);
  EXPECT_EQ(copiesPerSource(f.systems[0], 990)[1], 5);
  EXPECT_EQ(copiesPerSource(f.systems[0], 990)[2], 0);
  EXPECT_EQ(stats.copiesBuilt, 10u);
}

TEST(ReplicaCopies, BudgetCutEqualsTheUnboundedRunCut) {
  for (const bool chance : {false, true}) {
    ReplicaScene r;
    r.set(ReplicaParam::Replicates, 50);
    r.set(ReplicaParam::OffsetX, 3);
    // With Chance some copies drop out, so the share of each particle differs and has to be known
    // before the cut is placed. 100 x 50 copies leave enough over 1,900 for the cut to fall inside
    // the list in both rounds.
    if (chance) r.set(ReplicaParam::ReplicatesChance, 30);
    fl::Snapshot& s = r.b.finish();
    const fl::MotionSamples three = simtest::samplesAt({0.4, 0.5, 0.6});
    fl::ReplicaPassStats stats;
    const fl::FrameParticles whole = applied(s, frameOf(100, 7, 3), 1000000, nullptr, &three);
    const fl::FrameParticles cut = applied(s, frameOf(100, 7, 3), 2000, &stats, &three);
    ASSERT_EQ(cut.systems[0].particles.size(), 2000u) << chance;
    EXPECT_EQ(stats.copiesBuilt, 1900u) << "no copy is built that the merge drops";
    // The unbounded list cut after its first 1,900 copies, every source kept.
    size_t copies = 0;
    // A source starts each run of one seed (copies carry their particle's seed).
    std::vector<fl::RenderParticle> keep;
    // No particle here has this seed, so the first one counts as the start of a run. This way of
    // finding sources needs neighbouring sources to have different seeds, as frameOf gives them.
    uint32_t lastSeed = UINT32_MAX;
    for (const fl::RenderParticle& p : whole.systems[0].particles) {
      const bool isSource = p.seed != lastSeed;
      lastSeed = p.seed;
      if (isSource || copies < 1900) keep.push_back(p), copies += isSource ? 0 : 1;
    }
    ASSERT_EQ(keep.size(), cut.systems[0].particles.size());
    for (size_t i = 0; i < keep.size(); ++i) {
      const fl::RenderParticle &a = keep[i], &b = cut.systems[0].particles[i];
      EXPECT_EQ(std::memcmp(a.position, b.position, sizeof a.position), 0) << i;
      EXPECT_EQ(a.opacity, b.opacity) << i;
      EXPECT_EQ(a.seed, b.seed) << i;
      EXPECT_EQ(std::memcmp(a.frame, b.frame, sizeof a.frame), 0) << i;
      if (a.firstSample >= 0)
        for (int k = 0; k < 3; ++k) {
          // The positions are compared through each particle's own firstSample, because the cut
          // run stores fewer of them and the indices needn't agree.
          const V3 pa = whole.positions[size_t(a.firstSample + k)], pb = cut.positions[size_t(b.firstSample + k)];
          EXPECT_TRUE(pa.x == pb.x && pa.y == pb.y && pa.z == pb.z) << i;
        }
    }
  }
}

// Faces are built from every copy, kept or not: under a budget that keeps only some copies (and
// with Faces Only, which keeps none) the faces and their motion positions are those of the
// unbounded run.
TEST(ReplicaFaces, SameFacesUnderTheBudget) {
  struct Case {
    const char* name;
    int32_t type;  // popups 1-based
    bool chance;
  };
  for (const Case& c : {Case{"Offset chain", 1, false}, Case{"Offset chain with Chance", 1, true},
                        Case{"Grid shuffled", 3, false}}) {
    ReplicaScene r;
    r.set(ReplicaParam::ReplicateType, c.type);
    r.set(ReplicaParam::Replicates, 20);
    r.set(ReplicaParam::OffsetY, 4);
    r.set(ReplicaParam::GridColumns, 5);
    // 5 x 4 cells match the 20 copies, so the grid is filled exactly.
    r.set(ReplicaParam::GridRows, 4);
    r.set(ReplicaParam::AverageDistances, c.type == 3 ? 0 : 1);
    r.set(ReplicaParam::AddFaces, 1);
    if (c.chance) r.set(ReplicaParam::ReplicatesChance, 30);
    fl::Snapshot& s = r.b.finish();
    const fl::MotionSamples three = simtest::samplesAt({0.4, 0.5, 0.6});
    const fl::FrameParticles whole = applied(s, frameOf(30, 7, 3), 1000000, nullptr, &three);
    // A budget of 100 leaves room for 70 copies beside the 30 sources. A budget of 10 is below the
    // number of sources: they all stay, and no copy is built.
    for (const uint64_t budget : {uint64_t(100), uint64_t(10)}) {
      fl::ReplicaPassStats stats;
      const fl::FrameParticles cut = applied(s, frameOf(30, 7, 3), budget, &stats, &three);
      EXPECT_EQ(cut.systems[0].particles.size(), std::max<size_t>(30, budget)) << c.name;
      EXPECT_EQ(stats.copiesBuilt, budget > 30 ? budget - 30 : 0) << c.name;
      const std::vector<fl::ReplicaQuad>& a = whole.systems[0].quads;
      const std::vector<fl::ReplicaQuad>& b = cut.systems[0].quads;
      ASSERT_FALSE(a.empty()) << c.name;
      ASSERT_EQ(a.size(), b.size()) << c.name << " budget " << budget;
      for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(std::memcmp(a[i].vertices, b[i].vertices, sizeof a[i].vertices), 0) << c.name << " face " << i;
        EXPECT_EQ(std::memcmp(a[i].color, b[i].color, sizeof a[i].color), 0) << c.name << " face " << i;
        EXPECT_EQ(a[i].opacity, b[i].opacity) << c.name << " face " << i;
        EXPECT_EQ(a[i].sampleMask, b[i].sampleMask) << c.name << " face " << i;
        ASSERT_EQ(a[i].firstSample, b[i].firstSample) << c.name << " face " << i;
        // Nine positions a triangle: three vertices at each of three samples.
        for (int k = 0; k < 9; ++k) {
          const V3 pa = whole.positions[size_t(a[i].firstSample + k)], pb = cut.positions[size_t(b[i].firstSample + k)];
          EXPECT_TRUE(pa.x == pb.x && pa.y == pb.y && pa.z == pb.z) << c.name << " face " << i << " vertex " << k;
        }
      }
    }
  }
}

// Past the budget, a face's corners exist only while the face walk is at their particle: with
// 4,000 copies a particle, a pair of neighbours gives 4,000 faces (8,000 records), so the cap of
// 200,000 records is reached after 25 pairs, and only the first 26 particles' copies are made.
TEST(ReplicaFaces, CornersPastTheBudgetOnlyWhereTheFacesReach) {
  ReplicaScene r;
  r.set(ReplicaParam::Replicates, 4000);
  r.set(ReplicaParam::OffsetY, 2);
  r.set(ReplicaParam::AddFaces, 1);
  fl::Snapshot& s = r.b.finish();
  // 100 x 4,000 copies fit in this budget, so the first run keeps them all and serves as the
  // reference for the faces.
  const fl::FrameParticles whole = applied(s, frameOf(100), 1000000);
  fl::ReplicaPassStats stats;
  const fl::FrameParticles cut = applied(s, frameOf(100), 100, &stats);
  EXPECT_EQ(cut.systems[0].particles.size(), 100u);
  EXPECT_EQ(stats.copiesBuilt, 0u);
  EXPECT_EQ(stats.faceRecords, 200000u);
  EXPECT_EQ(stats.cornersBuilt, 26u * 4000u);
  const std::vector<fl::ReplicaQuad>& a = whole.systems[0].quads;
  const std::vector<fl::ReplicaQuad>& b = cut.systems[0].quads;
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(fl::ReplicaQuad)), 0);
}

TEST(ReplicaCopies, HugeRequestUnderTheBudgetBuildsOnlyWhatIsKept) {
  ReplicaScene r;
  r.set(ReplicaParam::Replicates, 100000);
  r.set(ReplicaParam::OffsetX, 1);
  fl::ReplicaPassStats stats;
  fl::FrameParticles f = frameOf(20000);
  fl::Snapshot& s = r.b.finish();
  // The request is 20,000 x 100,000 = 2 billion copies, so building first and cutting later would
  // run out of memory. The budget leaves 4,000,000 - 20,000 = 3,980,000. The pass is called
  // directly here, without the frame check in applied.
  fl::applyReplicas(s, s.systems, fl::TimeBase{}, simtest::samplesAt({0.5}), f, 4000000, &stats);
  EXPECT_EQ(f.systems[0].particles.size(), 4000000u);
  EXPECT_EQ(stats.copiesBuilt, 3980000u);
  EXPECT_EQ(stats.copiesKept, 3980000u);
}

TEST(ReplicaFaces, GridLayersAndShrink) {
  ReplicaScene r;
  r.set(ReplicaParam::ReplicateType, 3);  // Grid, popups 1-based
  r.set(ReplicaParam::GridColumns, 3);
  r.set(ReplicaParam::GridRows, 3);
  r.set(ReplicaParam::GridLayers, 2);
  // 12 copies fill the nine cells of layer 0 and one row of layer 1. Layer 0 has 2 x 2 faces of
  // two triangles, which makes 8. A single row has no neighbour row to join, and layers aren't
  // joined to each other.
  r.set(ReplicaParam::Replicates, 12);
  r.set(ReplicaParam::AddFaces, 1);
  const fl::FrameParticles f = applied(r.b.finish(), frameOf(1));
  ASSERT_EQ(f.systems[0].quads.size(), 8u);
  for (const fl::ReplicaQuad& q : f.systems[0].quads)
    for (const auto& v : q.vertices) EXPECT_FLOAT_EQ(v[2], -25) << "all in the first layer";

  V3 corners[4] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
  // Each corner moves towards the centre (1, 1, 0) until half its distance is left.
  fl::shrinkQuad(0.5f, corners);
  const V3 expected[4] = {{0.5f, 0.5f, 0}, {1.5f, 0.5f, 0}, {1.5f, 1.5f, 0}, {0.5f, 1.5f, 0}};
  for (int i = 0; i < 4; ++i) expectNear(corners[i], expected[i], "shrunk", i);
}

// Full grids, with and without Average distances. 2 x 2 x 3: one face a layer, two triangles
// each. 65536 x 65536 x 100000 holds its 100,000 copies in the first row and a half of layer 0:
// faces join row 0 to row 1 where cell 65536 + c + 1 is still in the grid, c = 0 .. 34462. The
// walk ends there rather than stepping through the 10^15 empty cells after it.
TEST(ReplicaFaces, FullGridsUpToTheLastCell) {
  struct Case {
    int32_t columns, rows, layers;
    size_t particles, triangles;
  };
  for (const Case& c : {Case{2, 2, 3, 13, 6}, Case{65536, 65536, 100000, 100001, 2 * 34463}})
    for (const int avg : {0, 1}) {
      ReplicaScene r;
      r.set(ReplicaParam::ReplicateType, 3);  // Grid, popups 1-based
      r.set(ReplicaParam::GridColumns, c.columns);
      r.set(ReplicaParam::GridRows, c.rows);
      r.set(ReplicaParam::GridLayers, c.layers);
      // Replicates isn't set: the cells decide the count, 2 x 2 x 3 = 12 and the source in the
      // small case. The large grid stops at 100,000 copies.
      r.set(ReplicaParam::FullGrid, 1);
      r.set(ReplicaParam::AverageDistances, avg);
      r.set(ReplicaParam::AddFaces, 1);
      const fl::FrameParticles f = applied(r.b.finish(), frameOf(1));
      EXPECT_EQ(f.systems[0].particles.size(), c.particles) << c.columns << " avg " << avg;
      EXPECT_EQ(f.systems[0].quads.size(), c.triangles) << c.columns << " avg " << avg;
    }
}

TEST(ReplicaFaces, ChainsFacesOnlyAndMotion) {
  for (const bool facesOnly : {false, true}) {
    ReplicaScene r;
    r.set(ReplicaParam::Replicates, 4);
    r.set(ReplicaParam::OffsetX, 0);
    r.set(ReplicaParam::OffsetY, 10);
    r.set(ReplicaParam::AddFaces, 1);
    r.set(ReplicaParam::FacesOnly, facesOnly ? 1 : 0);
    r.set(ReplicaParam::FacesSize, 5000);  // clamped to 1000 percent
    const fl::MotionSamples three = simtest::samplesAt({0.4, 0.5, 0.6});
    const fl::FrameParticles f = applied(r.b.finish(), frameOf(3, 7, 3), 4000000, nullptr, &three);
    // Particles 0-1 and 1-2, each four faces of two triangles.
    ASSERT_EQ(f.systems[0].quads.size(), 16u) << facesOnly;
    EXPECT_EQ(f.systems[0].particles.size(), facesOnly ? 0u : 15u);
    const fl::ReplicaQuad& q = f.systems[0].quads[0];
    // Face (source 0, copy 1 of 0, copy 1 of 1, source 1): corners (1000,540) (1000,550) (1001,550)
    // (1001,540), centre (1000.5, 545), ten times as far out.
    EXPECT_NEAR(q.vertices[0][0], 995.5f, 1e-3);
    EXPECT_NEAR(q.vertices[0][1], 495, 1e-3);
    // Three sources with three samples take positions 0 to 8. This holds with Faces Only as well,
    // although the sources themselves are then gone from the particle list.
    EXPECT_EQ(q.firstSample, 9) << "faces are stored after the sources' positions, before the copies'";
    EXPECT_EQ(q.sampleMask, 7u);
  }
}

TEST(ReplicaPass, SameOnAnyThreadCountAndWhenAThreadFailsToStart) {
  ReplicaScene r;
  r.set(ReplicaParam::Replicates, 100);
  r.set(ReplicaParam::AverageDistances, 0);
  r.set(ReplicaParam::AddFaces, 1);
  r.set(ReplicaParam::ReplicatesChance, 20);
  r.set(ReplicaParam::EmitterRotation, 30);
  r.set(ReplicaParam::DoNotRotate, 0);
  fl::Snapshot& s = r.b.finish();
  const fl::MotionSamples three = simtest::samplesAt({0.4, 0.5, 0.6});
  const auto run = [&](unsigned threads, int failAt, uint64_t budget) {
    int started = 0;
    fl::ThreadOptions o;
    o.hardwareThreads = [threads] { return threads; };
    o.start = [&started, failAt](std::function<void()> f) {
      // The count starts at 1 on the first call, so failAt 0 lets all threads start, and 3 makes
      // the third one fail. The pass then has to finish the work with the threads it got.
      if (++started == failAt) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      return std::thread(std::move(f));
    };
    // The start function holds a reference to the local counter. This object is declared after it
    // and so is destroyed first, before the counter goes away.
    fl::ScopedThreadOptions scoped(o);
    const fl::FrameParticles f = applied(s, frameOf(200, 7, 3), budget, nullptr, &three);
    std::vector<uint8_t> bytes = simtest::bytesOf(f);
    const auto* q = reinterpret_cast<const uint8_t*>(f.systems[0].quads.data());
    // The triangles are appended so that faces are compared byte for byte along with the rest of
    // the frame.
    bytes.insert(bytes.end(), q, q + f.systems[0].quads.size() * sizeof(fl::ReplicaQuad));
    return bytes;
  };
  // Every copy kept, and a budget that keeps a third of them (shares counted on the workers,
  // faces built first).
  for (const uint64_t budget : {uint64_t(4000000), uint64_t(6000)}) {
    const std::vector<uint8_t> one = run(1, 0, budget);
    for (const int failAt : {0, 3}) {
      const std::vector<uint8_t> eight = run(8, failAt, budget);
      ASSERT_EQ(eight.size(), one.size()) << budget;
      size_t first = 0;
      while (first < one.size() && eight[first] == one[first]) ++first;
      EXPECT_EQ(first, one.size()) << "budget " << budget << ": first differing byte " << first << " of "
                                   << one.size() << ", record offset " << first % 144;
    }
  }
}

TEST(ReplicaPass, BadValuesTakeDefaultsAndClamps) {
  const struct {
    ReplicaParam param;
    double value;
  } cases[] = {
      {ReplicaParam::Replicates, kInf},      {ReplicaParam::Density, kNaN},        {ReplicaParam::OriginXY, kNaN},
      {ReplicaParam::OffsetX, 1e300},        {ReplicaParam::AngleY, -kInf},        {ReplicaParam::ScaleZ, kNaN},
      {ReplicaParam::OffsetPosition, 1e30},  {ReplicaParam::OffsetAngle, kNaN},    {ReplicaParam::OffsetColor, kInf},
      {ReplicaParam::OffsetOpacity, -kInf},  {ReplicaParam::InnerAngleX, kNaN},    {ReplicaParam::OriginalOpacity, kNaN},
      {ReplicaParam::GridColumns, kNaN},     {ReplicaParam::SphereRadius, kInf},   {ReplicaParam::CopiesPerLine, kNaN},
      {ReplicaParam::ScatterSizeX, kInf},    {ReplicaParam::FlowScale, kNaN},      {ReplicaParam::FlowStrength, kInf},
      {ReplicaParam::Offset, kNaN},          {ReplicaParam::ReplicatesTrim, kNaN}, {ReplicaParam::ReplicatesNumber, kInf},
      {ReplicaParam::ReplicatesChance, kNaN}, {ReplicaParam::EmitterRotation, kInf}, {ReplicaParam::EmitterPosition, 1e300},
      {ReplicaParam::ParticleScale, kNaN},   {ReplicaParam::ParticleOpacity, kInf}, {ReplicaParam::FacesSize, kNaN},
      {ReplicaParam::RandomSeed, -kInf},     {ReplicaParam::PathOffset, kNaN},
  };
  for (int32_t type = 1; type <= 9; ++type)
    for (const auto& c : cases) {
      ReplicaScene r;
      r.set(ReplicaParam::ReplicateType, type);
      r.set(ReplicaParam::Replicates, 6);
      r.set(ReplicaParam::AddFaces, 1);
      // Set last, so the odd value replaces the plain one where the two name the same parameter,
      // as with Replicates.
      r.set(c.param, c.value);
      // The two finite lights give the path types a usable path, and the NaN light has to be
      // skipped rather than spread into the copies.
      r.b.lightsAt(0, {lightAt(2, {0, 0, 0}, 0), lightAt(2, {100, 0, 0}, 1), lightAt(2, {kNaNF, 0, 0}, 2)});
      const fl::MotionSamples three = simtest::samplesAt({0.4, 0.5, 0.6});
      // Nothing is compared here: the check is that applied finds a valid frame for each type with
      // each odd value. Four particles give the faces neighbours to join, and three samples bring
      // in the motion positions.
      applied(r.b.finish(), frameOf(4, 7, 3), 4000000, nullptr, &three);
    }
}

}  // namespace
