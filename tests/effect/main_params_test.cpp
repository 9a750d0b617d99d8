// The main effect's parameters as the host receives them, row by row against the published
// table (written out here on its own, not taken from the effect's array), the index rule for
// refused rows, and the shadow controls that follow Shadow Type.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/checkout.h"
#include "host/effect.h"
#include "host/host.h"
#include "host/module.h"
#include "support/hosted_module.h"
#include "support/support.h"

namespace {

// Kinds as the host stores them: N no data, G group start, E group end, C checkbox, F float
// slider, P popup, K colour, A angle, L layer, B button, T text (arbitrary data).
struct Row {
  // Position in the host's list. Index 0 is the input layer, which the host supplies itself, so
  // the effect's own rows start at 1.
  int index;
  const char* name;
  char kind;
  // The id under which projects save the parameter. It does not depend on the position: index 9
  // has id 110 while index 10 has id 9. Changing an id breaks the link to saved values, moving a
  // row does not.
  int diskId;
  double dflt;                              // C: 0/1, F: value, P: 1-based item, K: grey level
  // Compared for kind F alone; the other rows leave the ranges and the precision at 0.
  double validMin, validMax, sliderMin, sliderMax;
  int precision;
  // Both flag words are compared as a whole, so an extra bit fails just as a lost one does.
  int hostFlags;  // PF_ParamFlag bits
  int uiFlags;    // PF_PUI bits
  // Must not be null for kinds C, P and B, whose checks read it; null elsewhere.
  const char* text;  // popup items, checkbox or button label
};

// COL and DIS are both 0x20 but belong to different fields, flags and ui_flags. Swapping them
// compiles and means something else.
constexpr int COL = 0x20, SUP = 0x40, OLD = 0x80, NTV = 0x2;  // host flags
constexpr int INV = 0x200, DIS = 0x20, TOPIC = 0x1;           // user-interface flags

// Used both by the row-by-row test and by the refusal test. Other tests name indices directly,
// such as the group pairs and the shadow rows 46 to 49, so a row inserted here means changing
// those numbers too. Ids 106 to 110 sit in the middle of the list, which shows how a row can be
// placed anywhere as long as it brings an unused id and the others keep theirs.
const Row kExpected[] = {
    {1, "", 'N', 1, 0, 0, 0, 0, 0, 0, 0, TOPIC, nullptr},
    {2, "Time Remapping", 'G', 2, 0, 0, 0, 0, 0, 0, COL, 0, nullptr},
    {3, "On/Off", 'C', 3, 0, 0, 0, 0, 0, 0, 0, 0, "On"},
    {4, "Time (sec)", 'F', 4, 0, -100000, 100000, 0, 100, 1, COL, 0, nullptr},
    {5, "", 'E', 5, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {6, "Render Settings", 'G', 6, 0, 0, 0, 0, 0, 0, COL, 0, nullptr},
    {7, "Quality", 'P', 7, 4, 0, 0, 0, 0, 0, 0, 0, "Draft|Low|Medium|High|Extreme"},
    {8, "Render Output", 'P', 8, 1, 0, 0, 0, 0, 0, 0, 0, "Render|Ambient Occlusion|Z Depth|Shadows|Volumetric"},
    {9, "Clip to Layer Masks", 'C', 110, 1, 0, 0, 0, 0, 0, OLD, 0, "On"},
    {10, "Loop", 'G', 9, 0, 0, 0, 0, 0, 0, COL, 0, nullptr},
    {11, "Checkbox", 'C', 10, 0, 0, 0, 0, 0, 0, 0, 0, "On"},
    {12, "Loop Start (sec)", 'F', 11, 0, -100000, 100000, 0, 100, 1, COL, 0, nullptr},
    {13, "Loop Duration (sec)", 'F', 12, 50, 0.05, 100000, 0, 100, 1, COL, 0, nullptr},
    {14, "", 'E', 13, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {15, "HDRI", 'G', 14, 0, 0, 0, 0, 0, 0, COL, 0, nullptr},
    {16, "On/Off", 'C', 15, 0, 0, 0, 0, 0, 0, 0, 0, "On"},
    {17, "HDRI Source", 'L', 16, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {18, "Color", 'K', 17, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {19, "Rotate X", 'A', 18, 0, 0, 0, 0, 0, 0, COL, 0, nullptr},
    {20, "Rotate Y", 'A', 19, 0, 0, 0, 0, 0, 0, COL, 0, nullptr},
    {21, "Rotate Z", 'A', 20, 0, 0, 0, 0, 0, 0, COL, 0, nullptr},
    {22, "", 'E', 21, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {23, "Ambient Occlusion", 'G', 22, 0, 0, 0, 0, 0, 0, COL, 0, nullptr},
    {24, "On/Off", 'C', 23, 0, 0, 0, 0, 0, 0, 0, 0, "On"},
    {25, "AO Blur", 'C', 24, 0, 0, 0, 0, 0, 0, 0, 0, "On"},
    {26, "Type", 'P', 25, 2, 0, 0, 0, 0, 0, 0, 0, "SSAO|Ray-Traced|HBAO"},
    {27, "Radius", 'F', 26, 50, 0, 10000, 0, 100, 1, COL, 0, nullptr},
    {28, "Intensity", 'F', 27, 50, 0, 1000, 0, 100, 1, COL, 0, nullptr},
    {29, "Gamma", 'F', 28, 50, 0, 1000, 0, 100, 1, COL, 0, nullptr},
    {30, "Color", 'K', 29, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {31, "", 'E', 30, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {32, "Motion Blur", 'G', 31, 0, 0, 0, 0, 0, 0, COL, 0, nullptr},
    {33, "On/Off", 'C', 32, 0, 0, 0, 0, 0, 0, 0, 0, "On"},
    {34, "Subframe Sample", 'C', 33, 1, 0, 0, 0, 0, 0, 0, 0, "On"},
    {35, "Shutter Angle", 'F', 34, 180, 0, 720, 0, 720, 3, COL, 0, nullptr},
    {36, "Shutter Phase", 'F', 35, 0, -720, 720, -180, 180, 3, COL, 0, nullptr},
    {37, "Sample Per Frame", 'F', 36, 10, 2, 64, 2, 64, 1, COL, 0, nullptr},
    {38, "Gain", 'F', 37, 0, 0, 100, 0, 100, 3, COL, 0, nullptr},
    {39, "", 'E', 38, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {40, "Depth of Field", 'G', 106, 0, 0, 0, 0, 0, 0, COL, 0, nullptr},
    {41, "Camera DOF", 'C', 107, 1, 0, 0, 0, 0, 0, 0, 0, "On"},
    {42, "Blur Amount", 'F', 108, 100, 0, 1000, 0, 200, 1, COL, 0, nullptr},
    {43, "", 'E', 109, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {44, "Shadows", 'G', 39, 0, 0, 0, 0, 0, 0, COL, 0, nullptr},
    {45, "On/Off", 'C', 40, 0, 0, 0, 0, 0, 0, 0, 0, "On"},
    {46, "Shadow Type", 'P', 41, 1, 0, 0, 0, 0, 0, SUP, 0, "Ray-Traced|Shadow Mapping"},
    {47, "RT Shadows Samples", 'F', 42, 5, 1, 64, 1, 32, 1, COL, 0, nullptr},
    {48, "Threshold", 'F', 43, 100, 0, 100, 0, 100, 1, COL, DIS, nullptr},
    {49, "Softness", 'F', 44, 100, 0, 100, 0, 100, 1, COL, DIS, nullptr},
    {50, "", 'E', 45, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {51, "Volumetric Render", 'G', 46, 0, 0, 0, 0, 0, 0, COL, 0, nullptr},
    {52, "Volume Quality", 'F', 47, 100, 0, 100, 0, 100, 1, COL, 0, nullptr},
    {53, "", 'E', 48, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {54, "Subsurface Scattering", 'G', 49, 0, 0, 0, 0, 0, 0, COL, 0, nullptr},
    {55, "On/Off", 'C', 50, 0, 0, 0, 0, 0, 0, 0, 0, "On"},
    {56, "Color", 'K', 51, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {57, "Radius", 'F', 52, 100, 0, 10000, 0, 500, 1, COL, 0, nullptr},
    {58, "", 'E', 53, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {59, "Fog", 'G', 54, 0, 0, 0, 0, 0, 0, COL, 0, nullptr},
    {60, "2D Shading", 'C', 55, 0, 0, 0, 0, 0, 0, 0, 0, "On"},
    {61, "On/Off", 'C', 56, 0, 0, 0, 0, 0, 0, 0, 0, "On"},
    {62, "Opacity", 'F', 57, 50, 0, 100, 0, 100, 1, COL, 0, nullptr},
    {63, "Color", 'K', 58, 1, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {64, "Start", 'F', 59, 100, 0, 1000000, 0, 5000, 1, COL, 0, nullptr},
    {65, "End", 'F', 60, 15000, 0, 1000000, 0, 100000, 1, COL, 0, nullptr},
    {66, "", 'E', 61, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {67, "Z Buffer", 'G', 62, 0, 0, 0, 0, 0, 0, COL, 0, nullptr},
    {68, "Obstruction", 'L', 63, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {69, "Z Buffer", 'L', 64, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {70, "Z map to black", 'F', 65, 15000, 0, 1000000, 0, 20000, 1, COL, 0, nullptr},
    {71, "Z map to white", 'F', 66, 0, 0, 1000000, 0, 20000, 1, COL, 0, nullptr},
    {72, "", 'E', 67, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {73, "Clipping", 'G', 68, 0, 0, 0, 0, 0, 0, COL, 0, nullptr},
    {74, "Min Distance", 'F', 69, 50, 0, 1000000, 0, 1000, 1, COL, 0, nullptr},
    {75, "Min Fade", 'F', 70, 50, 0, 1000000, 0, 1000, 1, COL, 0, nullptr},
    {76, "Max Distance", 'F', 71, 10000, 0, 1000000, 0, 20000, 1, COL, 0, nullptr},
    {77, "Max Fade", 'F', 72, 50, 0, 1000000, 0, 5000, 1, COL, 0, nullptr},
    {78, "", 'E', 73, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {79, "Cache Folder", 'G', 74, 0, 0, 0, 0, 0, 0, COL, 0, nullptr},
    {80, "Reset", 'B', 75, 0, 0, 0, 0, 0, 0, SUP, 0, "Reset"},
    {81, "Show", 'B', 76, 0, 0, 0, 0, 0, 0, SUP, 0, "Browse"},
    {82, "", 'E', 77, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {83, "2D Renderer", 'P', 78, 1, 0, 0, 0, 0, 0, 0, 0, "GPU|CPU"},
    {84, "Volume Cache", 'P', 79, 1, 0, 0, 0, 0, 0, 0, 0, "Off"},
    {85, "", 'E', 80, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {86, "Physics", 'G', 81, 0, 0, 0, 0, 0, 0, COL, 0, nullptr},
    {87, "Simulation", 'P', 82, 2, 0, 0, 0, 0, 0, 0, 0, "On|Off"},
    {88, "Sim Quality", 'P', 83, 3, 0, 0, 0, 0, 0, 0, 0, "Low|Medium|High|Extreme"},
    {89, "Auto Cache", 'C', 84, 1, 0, 0, 0, 0, 0, 0, 0, "On"},
    {90, "Gravity", 'F', 85, 0, -10000, 10000, 0, 100, 1, 0, INV, nullptr},  // invisible: not collapsed
    {91, "World Scale", 'F', 86, 50, 0.01, 10000, 1, 100, 1, COL, 0, nullptr},
    {92, "Margin Threshold", 'F', 87, 50, 0, 1000, 0, 100, 1, COL, 0, nullptr},
    {93, "State", 'B', 88, 0, 0, 0, 0, 0, 0, SUP, 0, "Save"},
    {94, "Clear State", 'B', 89, 0, 0, 0, 0, 0, 0, SUP, 0, "Purge"},
    {95, "", 'E', 90, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {96, "Advanced", 'G', 91, 0, 0, 0, 0, 0, 0, COL, 0, nullptr},
    {97, "Preset", 'B', 92, 0, 0, 0, 0, 0, 0, SUP, 0, "Save"},
    {98, "Cache Limit (GB)", 'F', 93, 0.2, 0, 1024, 0, 16, 1, COL, 0, nullptr},
    {99, "Cache Parameters", 'C', 94, 1, 0, 0, 0, 0, 0, 0, 0, "On"},
    {100, "Link Layers Expression", 'F', 95, 1, 0, 100, 0, 100, 1, COL, 0, nullptr},
    {101, "", 'E', 96, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {102, "Cache Path", 'T', 97, 0, 0, 0, 0, 0, 0, NTV, INV, nullptr},
    {103, "Texture Slot 1", 'L', 98, 0, 0, 0, 0, 0, 0, 0, INV, nullptr},
    {104, "Texture Slot 2", 'L', 99, 0, 0, 0, 0, 0, 0, 0, INV, nullptr},
    {105, "Texture Slot 3", 'L', 100, 0, 0, 0, 0, 0, 0, 0, INV, nullptr},
    {106, "Texture Slot 4", 'L', 101, 0, 0, 0, 0, 0, 0, 0, INV, nullptr},
    {107, "Texture Slot 5", 'L', 102, 0, 0, 0, 0, 0, 0, 0, INV, nullptr},
    {108, "Texture Slot 6", 'L', 103, 0, 0, 0, 0, 0, 0, 0, INV, nullptr},
    {109, "Texture Slot 7", 'L', 104, 0, 0, 0, 0, 0, 0, 0, INV, nullptr},
    {110, "Texture Slot 8", 'L', 105, 0, 0, 0, 0, 0, 0, 0, INV, nullptr},
};

// Turns a row's letter into the host's type. The default branch serves 'T', but an unknown letter
// lands there as well and then shows up as a type mismatch in the comparison.
PF_ParamType hostType(char kind) {
  switch (kind) {
    case 'N': return PF_Param_NO_DATA;
    case 'G': return PF_Param_GROUP_START;
    case 'E': return PF_Param_GROUP_END;
    case 'C': return PF_Param_CHECKBOX;
    case 'F': return PF_Param_FLOAT_SLIDER;
    case 'P': return PF_Param_POPUP;
    case 'K': return PF_Param_COLOR;
    case 'A': return PF_Param_ANGLE;
    case 'L': return PF_Param_LAYER;
    case 'B': return PF_Param_BUTTON;
    default: return PF_Param_ARBITRARY_DATA;
  }
}

// Inherits the hosted module, so host and module exist before the effect is created and outlive
// it. The effect is held by pointer because it can be made only once the module is loaded and must
// go before the leak check.
struct MainParams : ::testing::Test, fltest::HostedModule {
  std::unique_ptr<host::Effect> effect;

  MainParams() : HostedModule(fltest::pluginPath("Flarion")) {}
  void SetUp() override {
    effect = std::make_unique<host::Effect>(host, *module);
    // Parameter set-up is left to the tests, since some of them need to install a refusal hook
    // before it runs.
    ASSERT_EQ(effect->call(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
  }
  void TearDown() override {
    // The effect goes first, so that what it still holds, such as parameter defaults, is not
    // counted as a leak.
    effect.reset();
    EXPECT_EQ(host.leaks(), "");
  }
  const host::Param& at(int i) { return effect->params().at(i); }
};

TEST_F(MainParams, EveryRowAsPublished) {
  ASSERT_EQ(effect->call(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
  // The 110 rows plus the input layer at index 0.
  EXPECT_EQ(effect->out().num_params, 111);
  // Fatal on a mismatch, because the loop below reads every index up to 110.
  ASSERT_EQ(effect->params().size(), 111);
  ASSERT_EQ(std::size(kExpected), 110u);
  std::set<int> diskIds;
  for (const Row& r : kExpected) {
    // Adds the row index to each failure message, as the checks themselves do not print it.
    SCOPED_TRACE(r.index);
    const host::Param& p = at(r.index);
    const PF_ParamDef& d = p.def;
    const PF_ParamDefUnion& u = d.u;
    EXPECT_EQ(d.param_type, hostType(r.kind));
    EXPECT_STREQ(d.name, r.name);
    EXPECT_EQ(d.uu.id, r.diskId);
    diskIds.insert(d.uu.id);
    EXPECT_EQ(d.flags, r.hostFlags);
    EXPECT_EQ(d.ui_flags, r.uiFlags);
    // No row was turned down on the way, so what is compared here is the real row and not a
    // replacement checkbox.
    EXPECT_EQ(p.refusals, 0);
    switch (r.kind) {
      case 'F':
        // The limits and the default are stored as 32-bit floats, so the expected number is
        // rounded the same way first. The 0.05 of Loop Duration has no exact float and would not
        // equal the double.
        EXPECT_EQ(u.fs_d.valid_min, float(r.validMin));
        EXPECT_EQ(u.fs_d.valid_max, float(r.validMax));
        EXPECT_EQ(u.fs_d.slider_min, float(r.sliderMin));
        EXPECT_EQ(u.fs_d.slider_max, float(r.sliderMax));
        EXPECT_EQ(u.fs_d.dephault, float(r.dflt));
        // The current value is a double and is compared unrounded. For Cache Limit it must be 0.2
        // itself; a value copied from the float default would be about 0.200000003 and fail.
        EXPECT_EQ(u.fs_d.value, r.dflt);
        EXPECT_EQ(u.fs_d.precision, r.precision);
        EXPECT_EQ(u.fs_d.display_flags, 0);
        break;
      case 'C':
        EXPECT_EQ(u.bd.dephault, r.dflt);
        EXPECT_EQ(p.value.bd.value, r.dflt);                          // a new instance
        // Clip to Layer Masks is the one row with OLD. Its default of 1 ticks the box in a new
        // instance, while the 0 in value is what a project saved before the row existed receives,
        // so old projects keep their look.
        EXPECT_EQ(u.bd.value, (r.hostFlags & OLD) ? 0 : r.dflt);      // an old project
        EXPECT_EQ(p.text, r.text);
        break;
      case 'P': {
        EXPECT_EQ(u.pd.dephault, r.dflt);
        EXPECT_EQ(u.pd.value, r.dflt);
        EXPECT_EQ(p.text, r.text);
        // One item more than there are bars: "Draft|Low|Medium|High|Extreme" has four bars and
        // five items, and "Off" has none and one item. The count is passed to the host apart from
        // the text, so the two can drift apart.
        int items = 1;
        for (const char* c = r.text; *c; ++c) items += *c == '|';
        EXPECT_EQ(u.pd.num_choices, items);
        break;
      }
      case 'K': {
        // Any non-zero default means white. Among the colour rows only the fog colour has one; the
        // others are black.
        const uint8_t grey = r.dflt ? 255 : 0;
        EXPECT_EQ(u.cd.dephault.red, grey);
        EXPECT_EQ(u.cd.dephault.green, grey);
        EXPECT_EQ(u.cd.dephault.blue, grey);
        // Opaque for black as well, so a default colour is not simply a zeroed structure.
        EXPECT_EQ(u.cd.dephault.alpha, 255);
        break;
      }
      case 'A': EXPECT_EQ(u.ad.dephault, 0); break;
      // The layer choice starts at None and not at the layer that carries the effect.
      case 'L': EXPECT_EQ(u.ld.dephault, PF_LayerDefault_NONE); break;
      case 'B': EXPECT_EQ(p.text, r.text); break;
      case 'T': {
        // Arbitrary data carries an id of its own beside the disk id; the effect uses the same
        // number for both.
        EXPECT_EQ(u.arb_d.id, r.diskId);
        EXPECT_EQ(d.ui_height, 0);
        // Fatal, because the next check asks the host for the size of this handle.
        ASSERT_NE(u.arb_d.dephault, nullptr);
        EXPECT_EQ(host.memory.size(u.arb_d.dephault), 8u);  // the empty text
        break;
      }
      // The kinds N, G and E carry no data beyond the fields compared above.
      default: break;
    }
  }
  // 110 different ids with smallest 1 and largest 110 leave no gap, so each number in that range
  // is used exactly once. A copied row with a forgotten id change shows up here.
  EXPECT_EQ(diskIds.size(), 110u);
  EXPECT_EQ(*diskIds.begin(), 1);
  EXPECT_EQ(*diskIds.rbegin(), 110);
  EXPECT_EQ(host.calls.count("cmd 4"), 1);
  // The custom interface is registered once, after the rows; the refusal test below shows that a
  // failed set-up registers none.
  EXPECT_EQ(host.ui.registrations().size(), 1u);
}

// Groups as the host nests them: each start with its end, and the hidden rows outside all.
TEST_F(MainParams, GroupNesting) {
  ASSERT_EQ(effect->call(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
  // A stack of the group starts not yet closed, innermost last.
  std::vector<int> open;
  std::map<int, int> ends;
  std::map<int, std::size_t> depth;
  for (int i = 1; i <= 110; ++i) {
    const PF_ParamType t = at(i).def.param_type;
    if (t == PF_Param_GROUP_END) {
      ASSERT_FALSE(open.empty()) << i;
      // An end belongs to the group opened last. Ends have no name that could tell them apart, so
      // their order alone decides what they close.
      ends[open.back()] = i;
      open.pop_back();
    }
    // Taken after an end has popped and before a start is pushed, so both get the depth of the
    // group itself and not of its contents. Loop starts at 10 inside group 6 and has depth 1, rows
    // 11 to 13 have depth 2, and the end at 14 is back at 1.
    depth[i] = open.size();
    if (t == PF_Param_GROUP_START) open.push_back(i);
  }
  EXPECT_TRUE(open.empty());
  // Render Settings runs from 6 to 85 and holds the groups from Loop to Cache Folder. The end at
  // 85 therefore closes it, and not something opened by the two popups before it.
  const std::map<int, int> expected{{2, 5},   {6, 85},  {10, 14}, {15, 22}, {23, 31}, {32, 39},
                                    {40, 43}, {44, 50}, {51, 53}, {54, 58}, {59, 66}, {67, 72},
                                    {73, 78}, {79, 82}, {86, 95}, {96, 101}};
  EXPECT_EQ(ends, expected);
  for (int i : {7, 8, 9, 10, 15, 23, 32, 40, 44, 51, 54, 59, 67, 73, 79, 83, 84}) EXPECT_EQ(depth[i], 1u) << i;
  for (int i : {11, 19, 26, 35, 41, 47, 52, 56, 63, 69, 76, 80}) EXPECT_EQ(depth[i], 2u) << i;
  for (int i = 102; i <= 110; ++i) EXPECT_EQ(depth[i], 0u) << i;
  for (int i : {1, 2, 6, 86, 96}) EXPECT_EQ(depth[i], 0u) << i;
}

// A row the host refuses becomes an invisible checkbox of the same name and disk id, so the
// hidden rows behind it never move.
TEST_F(MainParams, RefusedRowsKeepEveryIndex) {
  struct Case {
    const char* what;
    // An empty set stands for every row.
    std::set<int> refusedIds;  // disk ids refused once
  };
  for (const Case& c : {Case{"the cache path text", {97}}, Case{"a group start and a popup", {6, 41}},
                        Case{"every row", {}}}) {
    SCOPED_TRACE(c.what);
    // A new effect per case, so each starts with an empty parameter list and its own refusal hook.
    auto e = std::make_unique<host::Effect>(host, *module);
    ASSERT_EQ(e->call(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
    std::set<int> refused;
    e->params().refuse = [&](const PF_ParamDef& d) -> PF_Err {
      const bool all = c.refusedIds.empty();
      // The insert succeeds only the first time an id is seen, so the first attempt is refused and
      // the second, with the replacement checkbox under the same id, is accepted. For id 97 the
      // text is refused and the checkbox takes index 102.
      if ((all || c.refusedIds.count(d.uu.id)) && refused.insert(d.uu.id).second) return PF_Err_OUT_OF_MEMORY;
      return PF_Err_NONE;
    };
    // A refused row is not an error of the command as long as its replacement gets in.
    ASSERT_EQ(e->call(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
    EXPECT_EQ(e->out().num_params, 111);
    ASSERT_EQ(e->params().size(), 111);
    for (const Row& r : kExpected) {
      const PF_ParamDef& d = e->params().at(r.index).def;
      EXPECT_STREQ(d.name, r.name) << r.index;
      EXPECT_EQ(d.uu.id, r.diskId) << r.index;
      if (refused.count(r.diskId)) {
        EXPECT_EQ(d.param_type, PF_Param_CHECKBOX) << r.index;
        // Exactly INV: the row's own interface flags are not carried over, so Threshold loses DIS
        // here when every row is refused.
        EXPECT_EQ(d.ui_flags, INV) << r.index;
      } else {
        EXPECT_EQ(d.param_type, hostType(r.kind)) << r.index;
      }
    }
    EXPECT_EQ(e->params().at(102).def.uu.id, 97);
    // Index and id stay five apart over the eight slots, from 103 with 98 to 110 with 105.
    for (int i = 103; i <= 110; ++i) EXPECT_EQ(e->params().at(i).def.uu.id, 98 + (i - 103));
  }
  // A refused stand-in ends the set-up with its error; the count stays and no custom UI is registered.
  const std::size_t before = host.ui.registrations().size();
  auto e = std::make_unique<host::Effect>(host, *module);
  ASSERT_EQ(e->call(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
  // This hook keeps no memory of earlier calls, so id 24 is refused for the real row and again for
  // its replacement.
  e->params().refuse = [](const PF_ParamDef& d) { return d.uu.id == 24 ? PF_Err_OUT_OF_MEMORY : PF_Err_NONE; };
  EXPECT_EQ(e->call(PF_Cmd_PARAMS_SETUP), PF_Err_OUT_OF_MEMORY);
  EXPECT_EQ(e->out().num_params, 111);
  // Id 24 belongs to index 25. The input layer and rows 1 to 24 are in, and set-up stopped there,
  // although num_params above already gives the full count.
  EXPECT_EQ(e->params().size(), 25);
  // Compared with the earlier number because the host is shared with the effects of the cases
  // above, which have registered theirs.
  EXPECT_EQ(host.ui.registrations().size(), before);
}

// Shadow Type switches the shadow controls: one PF_UpdateParamUI per changed parameter.
struct ShadowUi : MainParams {
  // The base set-up creates the effect, so it has to run before the parameters are added.
  void SetUp() override {
    MainParams::SetUp();
    ASSERT_EQ(effect->call(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
  }
  void setShadowType(int item) {
    // Copies the whole value and changes just the item, which is 1 for Ray-Traced and 2 for Shadow
    // Mapping. The definition and its flags are untouched until the update command runs.
    PF_ParamDefUnion v = at(46).value;
    v.pd.value = item;
    ASSERT_EQ(effect->params().setValue(46, v), PF_Err_NONE);
  }
  // Sends the command with the parameters at time 0; the indices it updated.
  std::vector<std::string> update(bool without46 = false) {
    // Drops the entries of earlier commands, so the result describes this one alone.
    host.calls.clear();
    {
      // The inner block ends the list's life before the check for open checkouts below.
      host::ParamList list(*effect, 0, 100000, 2400000);
      if (without46) list.drop(46);
      EXPECT_EQ(effect->call(PF_Cmd_UPDATE_PARAMS_UI, nullptr, list.get()), PF_Err_NONE);
    }
    EXPECT_EQ(host.counts.live("checkout"), 0);
    std::vector<std::string> out;
    // The call name has 16 characters and a separator follows, so the parameter index starts at
    // position 17.
    for (const std::string& c : host.calls.entries())
      if (c.rfind("PF_UpdateParamUI", 0) == 0) out.push_back(c.substr(17));
    return out;
  }
  std::vector<bool> disabled() {
    std::vector<bool> out;
    // Samples, Threshold and Softness in that order; the first belongs to Ray-Traced, the other
    // two to Shadow Mapping.
    for (int i : {47, 48, 49}) out.push_back((at(i).def.ui_flags & DIS) != 0);
    return out;
  }
  using Updates = std::vector<std::string>;
};

TEST_F(ShadowUi, SwitchingBackAndForth) {
  EXPECT_EQ(update(), Updates{});  // the table's flags fit Ray-Traced
  EXPECT_EQ(disabled(), (std::vector<bool>{false, true, true}));
  setShadowType(2);
  // The two types need opposite states, so a switch changes all three controls.
  EXPECT_EQ(update(), (Updates{"47", "48", "49"}));
  EXPECT_EQ(disabled(), (std::vector<bool>{true, false, false}));
  // The flags already fit, so a second command sends nothing to the host.
  EXPECT_EQ(update(), Updates{});
  setShadowType(1);
  EXPECT_EQ(update(), (Updates{"47", "48", "49"}));
  EXPECT_EQ(disabled(), (std::vector<bool>{false, true, true}));
  // Only what differs is updated.
  PF_ParamDef d = at(49).def;
  // Enables Softness through the host while the type stays Ray-Traced. The effect must compare
  // with the definition as it is now, not with a remembered type, to notice that 49 alone is
  // wrong.
  d.ui_flags &= ~DIS;
  ASSERT_EQ(effect->params().updateUi(49, d), PF_Err_NONE);
  EXPECT_EQ(update(), Updates{"49"});
  EXPECT_EQ(disabled(), (std::vector<bool>{false, true, true}));
  // Other flags of a definition stay as they are.
  EXPECT_EQ(at(47).def.flags, COL);
  // Compared as whole words, so an update that built a fresh definition instead of changing one
  // bit would fail.
  EXPECT_EQ(at(48).def.ui_flags, DIS);
}

TEST_F(ShadowUi, NothingChangesWithoutShadowType) {
  // With item 2 set, an ordinary update would switch all three controls. The unchanged result
  // therefore comes from the dropped parameter, not from flags that happened to fit.
  setShadowType(2);
  EXPECT_EQ(update(true), Updates{});
  EXPECT_EQ(disabled(), (std::vector<bool>{false, true, true}));
}

TEST_F(ShadowUi, NothingChangesWithoutTheSuite) {
  setShadowType(2);
  host.faults.refuseSuite("PF Param Utils Suite");
  EXPECT_EQ(update(), Updates{});
  EXPECT_EQ(disabled(), (std::vector<bool>{false, true, true}));
  // Giving up halfway must not keep hold of a suite obtained before the refusal.
  EXPECT_EQ(host.suites.held(), 0);
}

TEST_F(ShadowUi, MissingShadowControlsAreSkipped) {
  setShadowType(2);
  host.calls.clear();
  {
    host::ParamList list(*effect, 0, 100000, 2400000);
    list.drop(47);
    list.drop(49);
    EXPECT_EQ(effect->call(PF_Cmd_UPDATE_PARAMS_UI, nullptr, list.get()), PF_Err_NONE);
  }
  EXPECT_EQ(host.calls.count("PF_UpdateParamUI"), 1);
  // Only 48 changed, from disabled to enabled. 47 and 49 keep the states they had for Ray-Traced,
  // so one absent control does not hold up the others.
  EXPECT_EQ(disabled(), (std::vector<bool>{false, false, true}));
}

}  // namespace
