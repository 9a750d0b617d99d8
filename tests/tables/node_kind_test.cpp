/*
 * Pins the node kinds and the places of their wiring parameters: match names map to codes, the
 * single kinds are separate bits, and each kind gives the index of its Node ID, from which the
 * other wiring parameters are reached by adding 1 to 3.
 */
#include <gtest/gtest.h>

#include "tables/node_kind.h"

namespace {

TEST(NodeKind, ByExactMatchName) {
  // The whole name has to match, case and trailing space included, or the code is 0.
  const struct {
    const char* name;
    int32_t code;
  } cases[] = {
      {"VXFL Emitter", 1},    {"VXFL Particle", 2},   {"VXFL Flarion", 3},  {"VXFL Force", 4},
      {"VXFL Auxiliary", 8},  {"VXFL Turbulence", 16}, {"VXFL Motion Path", 32}, {"VXFL Transform", 64},
      {"VXFL Replica", 128},  {"vxfl emitter", 0},    {"VXFL Emitter ", 0}, {"VXFL", 0},
      {"", 0},                {"ADBE Effect Parade", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(int32_t(fl::nodeKindOf(c.name)), c.code) << c.name;
}

TEST(NodeKind, NodeKindsAreBitsSoSetsAreMasks) {
  const int32_t emitterOrAuxiliary = int32_t(fl::NodeKind::Emitter) | int32_t(fl::NodeKind::Auxiliary);
  EXPECT_EQ(emitterOrAuxiliary, 9);
}

TEST(NodeKind, WiringParameterIndices) {
  const struct {
    int32_t kind;
    int32_t nodeId;
  } cases[] = {{1, 46}, {2, 69}, {8, 29}, {16, 25}, {32, 5}, {64, 15}, {128, 93}, {4, 11}, {0, 11}, {3, 11}, {5, 11}, {-1, 11}};
  // Values that are no single kind (0, 3, 5, -1) give 11, as Force (4) does.
  for (const auto& c : cases) EXPECT_EQ(fl::nodeIdParamIndex(fl::NodeKind(c.kind)), c.nodeId) << c.kind;
  EXPECT_EQ(int32_t(fl::WiringParam::NodeId), 0);
  EXPECT_EQ(int32_t(fl::WiringParam::InputId), 1);
  EXPECT_EQ(int32_t(fl::WiringParam::PanelX), 2);
  EXPECT_EQ(int32_t(fl::WiringParam::PanelY), 3);
  // "Input ID" of the Particle node sits at 70.
  EXPECT_EQ(fl::nodeIdParamIndex(fl::NodeKind::Particle) + int32_t(fl::WiringParam::InputId), 70);
}

}  // namespace
