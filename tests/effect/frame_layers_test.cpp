// The layers a frame reads, decided from hand-made node graphs: Path emitters that need the
// layer's pixels, and the texture slots of Particle nodes with one checkout per slot.
#include "effect/frame_layers.h"

#include <gtest/gtest.h>

#include "support/scene_builder.h"
#include "support/support.h"
#include "tables/emitter_table.h"
#include "tables/param_rows.h"
#include "tables/particle_table.h"

namespace {

using fl::NodeKind;

constexpr int32_t kEmitterType = fl::paramIndex(fl::EmitterParam::Type);
constexpr int32_t kParticleType = fl::paramIndex(fl::ParticleParam::ParticleType);

TEST(FrameLayers, PathEmitterRule) {
  struct Case {
    double type;
    bool animated, path;
  } cases[] = {{4, false, true},  {5, false, true},    {3.5, false, true}, {3.4, false, false},
               {1, false, false}, {NAN, false, false}, {1, true, true}};
  for (const auto& c : cases) {
    fltest::SceneBuilder b;
    const int32_t e = b.add(NodeKind::Emitter);
    if (c.animated)
      fltest::setAnimated(b.node(NodeKind::Emitter, e), kEmitterType, 0, {1, 4});
    else
      fltest::setStill(b.node(NodeKind::Emitter, e), kEmitterType, {c.type});
    EXPECT_EQ(fl::isPathEmitter(b.node(NodeKind::Emitter, e)), c.path) << c.type;
    b.add(NodeKind::Particle);
    EXPECT_EQ(fl::hasLayerSource(b.finish()), c.path) << c.type;
  }
  // A Path emitter that feeds no system needs no pixels.
  fltest::SceneBuilder b;
  fltest::setStill(b.node(NodeKind::Emitter, b.add(NodeKind::Emitter)), kEmitterType, {4});
  EXPECT_FALSE(fl::hasLayerSource(b.finish()));
}

struct Slots : ::testing::Test {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp{"TMPDIR", dir.path()};
  fltest::SceneBuilder b;
  std::vector<int32_t> idsAsked, checkedOut;
  std::vector<int32_t> slotLayers = {0, 31, 32, 0, 0, 0, 0, 32};  // slot 7 repeats slot 2's layer
  std::vector<int32_t> refused;
  fl::TextureSlotHost host;

  Slots() {
    b.add(NodeKind::Emitter);
    host.hasSuites = true;
    host.slotLayerId = [this](int32_t c) {
      idsAsked.push_back(c);
      return slotLayers[std::size_t(c)];
    };
    host.checkOut = [this](int32_t c) {
      checkedOut.push_back(c);
      return std::find(refused.begin(), refused.end(), c) == refused.end();
    };
  }
  // A Particle fed by the Emitter with a Texture layer.
  int32_t textured(int32_t layerId, double type = 4, bool own = false) {
    const int32_t k = b.add(NodeKind::Particle);
    fl::NodeSnapshot& n = b.node(NodeKind::Particle, k);
    fltest::setStill(n, kParticleType, {type});
    n.textureLayerId = layerId;
    n.textureIsOwnLayer = own;
    return k;
  }
  std::vector<std::string> log() const { return fltest::readLines(dir.file("Flarion.log")); }
};

TEST_F(Slots, SharedSlotIsCheckedOutOnce) {
  textured(32);
  textured(32);
  textured(31);
  fl::Snapshot& s = b.finish();
  fl::resolveTextureSlots(s, host);
  EXPECT_EQ(checkedOut, (std::vector<int32_t>{2, 1}));  // the first slot naming a layer wins
  EXPECT_EQ(idsAsked.size(), 8u);                       // the slot ids are read once
  EXPECT_EQ(s.textureSlotsUsed, (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(s.particleTextureSlot, (std::vector<int32_t>{0, 0, 1}));
  EXPECT_EQ(s.particleMeshes.size(), 3u);
}

TEST_F(Slots, OwnLayerUnslottedAndRefused) {
  textured(99, 4, true);  // the effect's own layer: no checkout, slot -1
  textured(55);           // in no slot
  textured(31);           // slot 1, refused
  textured(31);           // slot 1 again: not tried twice
  textured(32, 1);        // a Circle: its texture does not count
  refused = {1};
  fl::Snapshot& s = b.finish();
  fl::resolveTextureSlots(s, host);
  EXPECT_EQ(s.textureSlotsUsed, (std::vector<int32_t>{-1}));
  EXPECT_EQ(s.particleTextureSlot, (std::vector<int32_t>{0, -1, -1, -1, -1}));
  EXPECT_EQ(checkedOut, (std::vector<int32_t>{1}));
  const auto lines = log();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("Particle node 1: its Texture layer (id 55) is not in a texture slot"), std::string::npos);
  EXPECT_NE(lines[1].find("Particle node 2: its Texture layer (id 31)"), std::string::npos);
  EXPECT_NE(lines[2].find("Particle node 3: its Texture layer (id 31)"), std::string::npos);
}

TEST_F(Slots, UnconnectedNodesAndNoSuites) {
  const int32_t loose = b.add(NodeKind::Particle, 0, -1);  // unconnected: in no system
  fltest::setStill(b.node(NodeKind::Particle, loose), kParticleType, {4});
  b.node(NodeKind::Particle, loose).textureLayerId = 31;
  fl::Snapshot& s = b.finish();
  fl::resolveTextureSlots(s, host);
  EXPECT_TRUE(idsAsked.empty());
  EXPECT_EQ(s.particleTextureSlot, (std::vector<int32_t>{-1}));

  fltest::SceneBuilder other;
  b = std::move(other);
  b.add(NodeKind::Emitter);
  textured(31);
  fltest::setAnimated(b.node(NodeKind::Particle, textured(99, 1, true)), kParticleType, 0, {1, 4});
  host.hasSuites = false;  // only the effect's own layer can be used
  fl::Snapshot& t = b.finish();
  fl::resolveTextureSlots(t, host);
  EXPECT_TRUE(idsAsked.empty());
  EXPECT_TRUE(checkedOut.empty());
  EXPECT_EQ(t.textureSlotsUsed, (std::vector<int32_t>{-1}));
  EXPECT_EQ(t.particleTextureSlot, (std::vector<int32_t>{-1, 0}));
}

}  // namespace
