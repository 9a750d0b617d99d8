// The node tables against what the node effects, the scripts and the main effect rely on:
// the names at the indices they read, popup items, the rows that tell the effect of a
// change, the rows that start greyed out, and the group rows the show/hide rules span.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tables/node_tables.h"

namespace {

using fl::NodeKind;

// Takes an index counted from 1, as the expectations below do: index 1 reads rows[0], index
// `count` the last row. The reference is used after the local `t` is gone, so `rows` must refer to
// storage that outlives it.
const fl::ParamSpec& row(NodeKind kind, int32_t index) {
  const fl::NodeTable t = fl::nodeTableOf(kind);
  EXPECT_GE(index, 1);
  EXPECT_LE(index, t.count);
  return t.rows[index - 1];
}

// Building a std::string from a null pointer is undefined, so a row without a name reads as empty.
// A listed index that lands on such a row then fails as an ordinary mismatch.
std::string nameOf(const fl::ParamSpec& r) { return r.name ? r.name : ""; }

// A name alone does not identify a row: the Emitter has "Size X" at both 8 and 13. Inserting,
// removing or moving a row shifts the indices after it, and the test then fails for the listed
// rows whose name no longer matches.
TEST(NodeTables, NamesAtTheIndicesTheReadersUse) {
  struct Named {
    NodeKind kind;
    std::map<int32_t, const char*> names;
  };
  // Indices left out are not checked: the Emitter list has no 9, 11, 14, 16 or 29, so the names
  // there can change without a failure here.
  const Named tables[] = {
      {NodeKind::Emitter,
       {{1, "Type (1.1)"}, {2, "Type"}, {3, "Emitting"}, {4, "Particles Per Second"}, {5, "Origin"},
        {6, "Origin Z"}, {7, "Box Properties"}, {8, "Size X"}, {10, "Size Z"}, {12, "Sphere Properties"},
        {13, "Size X"}, {15, "Size Z"}, {17, "Path Properties"}, {18, "Path"}, {19, "Text / Mask Emit Type"},
        {20, "Path Sample Frame"}, {21, "Path Offset"}, {22, "Path Trim"}, {23, "Path Trim End"},
        {24, "Path Emit Range"}, {25, "Path Subdivide (Pixels)"}, {26, "Move With Emitter"},
        {27, "Speed Along Path"}, {28, "Speed Randomness"}, {30, "Controller"}, {31, "Origin Time Sample"},
        {32, "Speed"}, {33, "Speed Random"}, {34, "Speed Over Life"}, {35, "Inertia"}, {36, "Angle X"},
        {38, "Angle Z"}, {39, "Direction"}, {40, "Orient X"}, {42, "Orient Z"}, {43, "Direction Span"},
        {44, "Time Offset (frames)"}, {45, "Random Seed"}, {46, "Node ID"}, {47, "Input ID"}, {48, "Panel X"},
        {49, "Panel Y"}, {50, "Controller Scale X"}, {52, "Controller Scale Z"}}},
      {NodeKind::Particle,
       {{1, "Particle Type"}, {2, "Texture"}, {3, "Model Source"}, {4, "Primitive"}, {5, "OBJ Layer"},
        {6, "OBJ File"}, {7, "Life (sec)"}, {8, "Life Random"}, {10, "Texture Ratio"}, {11, "Ignore Perspective"},
        {12, "Size (Pixels)"}, {13, "Size Random"}, {14, "Opacity"}, {15, "Opacity Random"},
        {16, "Particle Color"}, {17, "Color"}, {18, "Color Gradient"}, {19, "Particle Feather"},
        {20, "Blending mode"}, {21, "Up Axis"}, {23, "Rotation Properties"}, {24, "Orient To"}, {25, "Angle X"},
        {27, "Angle Z"}, {28, "Angle Random"}, {29, "Random Limit"}, {30, "Limit Angle"}, {31, "Speed X"},
        {33, "Speed Z"}, {34, "Rotation Speed Random"}, {35, "Rotation Over Life"}, {36, "Anchor X (Percent)"},
        {37, "Anchor Y (Percent)"}, {38, "Limit To 2D"}, {41, "Size"}, {42, "Opacity"}, {44, "Path Properties"},
        {45, "Offset"}, {46, "Color"}, {47, "Color Mix Path/Life"}, {48, "Size"}, {49, "Opacity"},
        {51, "Shadow Properties"}, {52, "On/Off"}, {53, "Size"}, {54, "Blur"}, {55, "Distance"}, {56, "Opacity"},
        {57, "Front Opacity"}, {58, "Color"}, {59, "Preserve Transparency"}, {60, "Shadow Only"},
        {63, "Circles"}, {64, "Aspect"}, {65, "Density"}, {67, "Shift Seed"}, {68, "Birth Chance"},
        {69, "Node ID"}, {72, "Panel Y"}, {73, "OBJ Path"}}},
      {NodeKind::Force,
       {{1, "Gravity"}, {2, "Gravity Random"}, {3, "Wind and Spin Over Life"}, {4, "Wind X"}, {6, "Wind Z"},
        {7, "Spin"}, {8, "Spin Frequency"}, {9, "Spin Resist"}, {10, "Air Density"}, {11, "Node ID"},
        {14, "Panel Y"}}},
      {NodeKind::Auxiliary,
       {{1, "Emitting"}, {2, "Particles Per Second"}, {3, "Origin XY"}, {4, "Origin Z"}, {5, "Origin Time Sample"},
        {6, "Speed"}, {7, "Speed Random"}, {8, "Speed Over Life"}, {9, "Inertia"}, {10, "Light Size"},
        {11, "Direction"}, {12, "Orient X"}, {14, "Orient Z"}, {15, "Direction Span"}, {17, "Emit Chance"},
        {18, "Emit Life Start"}, {19, "Emit Life End"}, {20, "Inherit"}, {21, "Life"}, {22, "Size"},
        {23, "Opacity"}, {24, "Color"}, {27, "Time Offset (Frames)"}, {28, "Random Seed"}, {29, "Node ID"},
        {32, "Panel Y"}}},
      {NodeKind::Turbulence,
       {{1, "Turbulence Type"}, {2, "Choose axis"}, {3, "Turbulence affect"}, {4, "Affected Properties"},
        {5, "Turbulence Randomize"}, {6, "Turbulence Origin XY"}, {7, "Turbulence Origin Z"},
        {8, "Position offset"}, {12, "Rotation offset"}, {13, "Turbulence Over Life (Percent)"},
        {14, "Noise Scale"}, {15, "Noise Levels"}, {16, "Noise Amplitude"}, {17, "Noise frequency"},
        {18, "Fractal Speed"}, {19, "Fractal Evolution"}, {20, "Fractal Offset X"}, {22, "Fractal Offset Z"},
        {23, "Sphere size"}, {24, "Sphere feather"}, {25, "Node ID"}, {28, "Panel Y"}}},
      {NodeKind::MotionPath,
       {{1, "Path Layer"}, {2, "Path Null"}, {3, "Particles Start"}, {4, "Follow Over Life"}, {5, "Node ID"},
        {6, "Input ID"}, {7, "Panel X"}, {8, "Panel Y"}}},
      {NodeKind::Transform,
       {{1, "Inherit Motion (Null Layer)"}, {2, "Anchor XY"}, {7, "Rotation X"}, {9, "Rotation Z"},
        {13, "Particles Scale"}, {14, "Particles Opacity"}, {15, "Node ID"}, {18, "Panel Y"}}},
      {NodeKind::Replica,
       {{1, "Replicate Type"}, {2, "Replicates"}, {3, "Density"}, {4, "Origin XY"}, {5, "Origin Z"},
        {7, "Offset X"}, {9, "Offset Z"}, {10, "Angle X"}, {12, "Angle Z"}, {13, "Scale X"}, {15, "Scale Z"},
        {16, "Path Offset"}, {17, "Orient To Path"}, {18, "Anchor Use"}, {19, "Offset Using"},
        {22, "Offset Position"}, {23, "Offset Angle"}, {24, "Offset Color"}, {25, "Offset Opacity"},
        {26, "Inner Angle X"}, {28, "Inner Angle Z"}, {30, "Original Opacity"}, {31, "Grid Properties"},
        {32, "Grid Columns"}, {33, "Grid Rows"}, {34, "Grid Layers"}, {35, "Grid Spacing X"},
        {37, "Grid Spacing Z"}, {38, "Full Grid"}, {40, "Sphere Properties"}, {41, "Sphere Radius"},
        {42, "Full Sphere"}, {44, "Corner Properties"}, {45, "Corner Type"}, {46, "Copies Per Line"},
        {48, "Scatter Properties"}, {49, "Scatter Size X"}, {51, "Scatter Size Z"}, {53, "Flow Properties"},
        {54, "Flow Scale"}, {55, "Flow Strength"}, {56, "Flow Evolution"}, {58, "Along Path Properties"},
        {59, "Offset"}, {60, "Apply Original"}, {61, "Color"}, {62, "Color Mix Path/Life"}, {63, "Size"},
        {64, "Opacity"}, {65, "Emitter Size Over Path"}, {68, "Link Age / Copies"}, {69, "Replicates Over Life"},
        {70, "Replicates Trim"}, {71, "Trim Replicates Over Life"}, {74, "Random Type"},
        {75, "Replicates Number"}, {76, "Replicates Chance"}, {77, "Emitter Rotation"}, {78, "Emitter Position"},
        {79, "Particle Scale"}, {80, "Particle Opacity"}, {82, "Add faces"}, {83, "Faces Only"},
        {84, "Skip Existing"}, {85, "Faces Size"}, {87, "Average distances"}, {88, "Do not rotate"},
        {89, "Replicate Last Only"}, {90, "Random Seed"}, {91, "Reseed"}, {93, "Node ID"}, {96, "Panel Y"}}},
  };
  for (const Named& t : tables) {
    // std::map hands out the indices in ascending order, so after a row is inserted the first
    // mismatch reported is at or past the insertion.
    for (const auto& [index, name] : t.names) {
      // row() reports a bad index from inside the helper, so the trace is what tells which table
      // and index were being read. The kind prints as its number, 8 for Auxiliary.
      SCOPED_TRACE(testing::Message() << "kind " << int(t.kind) << " index " << index);
      EXPECT_EQ(nameOf(row(t.kind, index)), name);
    }
  }
}

// A popup's items are one string split by '|', and its default is a position in that string. Order
// therefore matters as much as wording: 2 is "Cube" in "Sphere|Cube|Cylinder|Pyramid", and an item
// put in front of the list would make 2 mean "Sphere".
TEST(NodeTables, PopupItems) {
  struct Popup {
    NodeKind kind;
    int32_t index;
    const char* items;
    double item;  // default, counted from 1
  };
  const Popup popups[] = {
      {NodeKind::Emitter, 2, "Point|Box|Sphere|Path", 1},
      {NodeKind::Emitter, 3, "Default|Once|Sequence|Randomizer", 1},
      {NodeKind::Emitter, 19, "Volume|Edge|Edge Weighted", 1},
      {NodeKind::Emitter, 31, "Normal|10X|Exact", 1},
      {NodeKind::Emitter, 39, "Uniform|Directional|Bi-Directional|Outwards", 1},
      {NodeKind::Particle, 1, "Circle|Rectangle|Cloud|Texture|Face|Model|Faded Sphere|Feathered Sphere", 1},
      {NodeKind::Particle, 3, "Primitive|Layer (OBJ)|File (OBJ)", 1},
      {NodeKind::Particle, 4, "Sphere|Cube|Cylinder|Pyramid", 2},  // record default Cube
      {NodeKind::Particle, 16,
       "Solid|Over Life|Random from Gradient|Loop from Gradient|Color over Path|Mix Life from Path|From Source", 1},
      {NodeKind::Particle, 20, "Normal|Additive|Screen|Overlay|Color Dodge", 1},
      {NodeKind::Particle, 21, "X|Y|Z", 3},  // record default Z
      {NodeKind::Particle, 24, "Nothing|Motion|Camera", 1},
      {NodeKind::Particle, 29, "None|Steps|Range", 1},
      {NodeKind::Auxiliary, 1, "Default|Once|At Death", 1},
      {NodeKind::Auxiliary, 5, "Normal|10X|Exact", 1},
      {NodeKind::Auxiliary, 11, "Uniform|Directional|Bi-Directional|Outwards", 1},
      {NodeKind::Turbulence, 1, "Normal|Curl|One Axis|Flat Curl", 1},
      {NodeKind::Turbulence, 3, "Infinite|Inside Sphere|Outside Sphere", 1},
      {NodeKind::Turbulence, 4, "All|Position|Scale|Color|Opacity|Rotation", 1},
      {NodeKind::MotionPath, 3, "On the Path|At the Emitter", 1},
      {NodeKind::Replica, 1, "Offset|Linear|Grid|Sphere|Corners|Scatter|Flow|Path|Spline", 1},
      {NodeKind::Replica, 18, "Origin|Particle", 1},
      {NodeKind::Replica, 19, "XYZ|Motion", 1},
      {NodeKind::Replica, 45, "Default|Straight|Diagonal", 1},
      {NodeKind::Replica, 74, "Default|Accumulate|Per Particle", 1},
  };
  for (const Popup& p : popups) {
    SCOPED_TRACE(testing::Message() << "kind " << int(p.kind) << " index " << p.index);
    const fl::ParamSpec& r = row(p.kind, p.index);
    EXPECT_EQ(r.kind, fl::kParamPopup);
    // Compares the characters, where EXPECT_EQ on two C strings would compare addresses. A null
    // `text` counts as a mismatch and does not crash the test.
    EXPECT_STREQ(r.text, p.items);
    EXPECT_EQ(r.defaultValue, p.item);
  }
}

// Supervised rows are those whose change the node acts on (command 13), buttons always;
// disabled rows are those the enable rules grey out at the table defaults (Direction
// Uniform, Random Limit None, Limit To 2D off, Turbulence Type Normal, affect Infinite,
// Affected Properties All, Emitting Default).
TEST(NodeTables, SupervisedAndInitiallyDisabledRows) {
  struct Flags {
    NodeKind kind;
    std::set<int32_t> supervised;
    // These follow from the default of a controlling row: with the Emitter's "Direction" (39) at
    // Uniform, "Orient X" to "Direction Span" (40 to 43) start grey. A change to such a default
    // may need these flags changed with it.
    std::set<int32_t> disabled;
  };
  // Each set is complete: a row without the flag must be absent, and an empty set, as for Force,
  // means that no row has it. A popup is not supervised just for being one: the Emitter's
  // "Emitting" (3) is left out, while the Auxiliary's (1) is listed.
  const Flags tables[] = {
      {NodeKind::Emitter, {2, 30, 39}, {40, 41, 42, 43}},
      {NodeKind::Particle, {1, 2, 3, 5, 6, 29, 38}, {30}},
      {NodeKind::Force, {}, {}},
      {NodeKind::Auxiliary, {1, 11}, {12, 13, 14, 15}},
      {NodeKind::Turbulence, {1, 3, 4}, {2, 6, 7, 23, 24}},
      {NodeKind::MotionPath, {2}, {}},
      {NodeKind::Transform, {}, {}},
      {NodeKind::Replica, {1}, {}},
  };
  for (const Flags& t : tables) {
    SCOPED_TRACE(testing::Message() << "kind " << int(t.kind));
    const fl::NodeTable table = fl::nodeTableOf(t.kind);
    std::set<int32_t> supervised, disabled;
    // Collects the indices from the whole table, so that comparing the sets catches a flag too
    // many as well as one too few.
    for (int32_t i = 1; i <= table.count; ++i) {
      const fl::ParamSpec& r = table.rows[i - 1];
      // A button counts with or without the flag, so its index belongs in the expected set either
      // way. Supervised and disabled are tested separately, and one row can land in both sets.
      if (r.kind == fl::kParamButton || (r.flags & fl::kParamSupervise)) supervised.insert(i);
      if (r.flags & fl::kParamDisabled) disabled.insert(i);
    }
    EXPECT_EQ(supervised, t.supervised);
    EXPECT_EQ(disabled, t.disabled);
  }
}

// Each range the show/hide rules cover starts at a group start, and the row after it is
// the end of that same group (the ranges never include the end row).
TEST(NodeTables, HiddenRangesAreWholeGroups) {
  struct Range {
    NodeKind kind;
    int32_t first, last;
  };
  // `last` is the last row to hide, one before the group's end row. The Emitter's first range runs
  // from "Box Properties" at 7 to "Size Z" at 10, with the end row at 11. A row added inside a
  // group moves its `last` and the later ranges of that table.
  const Range ranges[] = {{NodeKind::Particle, 23, 38}, {NodeKind::Emitter, 7, 10},   {NodeKind::Emitter, 12, 15},
                          {NodeKind::Emitter, 17, 28},  {NodeKind::Replica, 31, 38},  {NodeKind::Replica, 40, 42},
                          {NodeKind::Replica, 44, 46},  {NodeKind::Replica, 48, 51},  {NodeKind::Replica, 53, 56}};
  for (const Range& g : ranges) {
    SCOPED_TRACE(testing::Message() << "kind " << int(g.kind) << " " << g.first << " to " << g.last);
    EXPECT_EQ(row(g.kind, g.first).kind, fl::kParamGroupStart);
    EXPECT_EQ(row(g.kind, g.last + 1).kind, fl::kParamGroupEnd);
    // The two checks above would also pass for a range over two neighbouring groups. Emitter 7 to
    // 15 begins at a group start and is followed by an end row at 16, but its depth falls to 0 at
    // row 11, where the loop fails it.
    int32_t depth = 0;
    for (int32_t i = g.first; i <= g.last + 1; ++i) {
      const int32_t k = row(g.kind, i).kind;
      // The depth changes before it is checked, so a start row already counts as inside its own
      // group. Nested groups only raise it further.
      depth += k == fl::kParamGroupStart ? 1 : k == fl::kParamGroupEnd ? -1 : 0;
      // The end row is left out because it brings the depth back to 0, which is right there and
      // nowhere earlier.
      if (i <= g.last) {
        EXPECT_GT(depth, 0) << i;
      }
    }
    // A depth above 0 here means the end row closed an inner group while the one opened at `first`
    // is still open.
    EXPECT_EQ(depth, 0);
  }
  // The Replica's "Path Offset" is hidden alone, and its Along Path group never.
  EXPECT_EQ(row(NodeKind::Replica, 16).kind, fl::kParamFloat);

  // Every table's groups balance and never close more than they opened.
  for (NodeKind kind : {NodeKind::Emitter, NodeKind::Particle, NodeKind::Force, NodeKind::Auxiliary,
                        NodeKind::Turbulence, NodeKind::MotionPath, NodeKind::Transform, NodeKind::Replica}) {
    const fl::NodeTable t = fl::nodeTableOf(kind);
    int32_t depth = 0;
    // Here `i` counts from 0, so the row number in a failure is one less than the index used
    // elsewhere in these tests.
    for (int32_t i = 0; i < t.count; ++i) {
      depth += t.rows[i].kind == fl::kParamGroupStart ? 1 : t.rows[i].kind == fl::kParamGroupEnd ? -1 : 0;
      // Depth 0 is allowed, since rows may sit outside any group. A negative depth is an end with
      // no open group, which the final sum alone can miss: an end followed by a start adds up to
      // 0.
      EXPECT_GE(depth, 0) << int(kind) << " row " << i;
    }
    EXPECT_EQ(depth, 0) << int(kind);
  }
}

// The disk ids the scripts write and the curve levels of the rows.
TEST(NodeTables, DiskIdsAndCurveLevels) {
  struct Id {
    NodeKind kind;
    int32_t index, diskId;
  };
  // Disk ids do not follow the row order, so they cannot be worked out from the index: Particle
  // rows 69 to 72 have 47 to 50 while row 2 has 51. When a row moves, its index here changes but
  // its disk id must stay.
  const Id ids[] = {{NodeKind::Emitter, 5, 4},    {NodeKind::Emitter, 6, 5},    {NodeKind::Emitter, 36, 12},
                    {NodeKind::Emitter, 37, 13},  {NodeKind::Emitter, 38, 14},  {NodeKind::Emitter, 46, 22},
                    {NodeKind::Emitter, 48, 24},  {NodeKind::Emitter, 49, 25},  {NodeKind::Emitter, 50, 26},
                    {NodeKind::Emitter, 51, 27},  {NodeKind::Emitter, 52, 28},  {NodeKind::Particle, 69, 47},
                    {NodeKind::Particle, 70, 48}, {NodeKind::Particle, 71, 49}, {NodeKind::Particle, 72, 50},
                    {NodeKind::Particle, 2, 51},  {NodeKind::MotionPath, 1, 1}};
  for (const Id& id : ids) EXPECT_EQ(row(id.kind, id.index).diskId, id.diskId) << int(id.kind) << " " << id.index;

  // Constant 0: "Move With Emitter" and the Replica's "Color Mix Path/Life"; every other curve 1.
  for (NodeKind kind : {NodeKind::Emitter, NodeKind::Particle, NodeKind::Force, NodeKind::Auxiliary,
                        NodeKind::Turbulence, NodeKind::MotionPath, NodeKind::Transform, NodeKind::Replica}) {
    const fl::NodeTable t = fl::nodeTableOf(kind);
    for (int32_t i = 1; i <= t.count; ++i) {
      const fl::ParamSpec& r = t.rows[i - 1];
      if (r.kind != fl::kParamCurve) continue;
      // Kind and index are tested together because an index means a different row in each table.
      // The name would not do either: the Particle also has a "Color Mix Path/Life" (47), and it
      // is no exception.
      const bool zero = (kind == NodeKind::Emitter && i == 26) || (kind == NodeKind::Replica && i == 62);
      EXPECT_EQ(r.extra[0], zero ? 0.0f : 1.0f) << int(kind) << " " << i;
    }
  }
}

}  // namespace
