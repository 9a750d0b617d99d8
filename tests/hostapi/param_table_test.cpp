// Parameter tables added to the headless host by a module holding every kind. The
// expected definitions are written out from the kind and flag rules, row by row.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "hostapi/params.h"
#include "modules/params_fixture.h"
#include "pf_params.h"
#include "support/params_module.h"

namespace {

struct Want {
  int32_t index;
  PF_ParamType type;
  const char* name;
  int32_t id;
  PF_ParamFlags flags;
  PF_ParamUIFlags ui;
  int16_t uiHeight;
};

const Want kWant[] = {
    {1, PF_Param_GROUP_START, "Group", 1, 0x20, 0, 0},
    {2, PF_Param_FLOAT_SLIDER, "Speed", 2, 0x20, 0, 0},
    {3, PF_Param_FLOAT_SLIDER, "Hidden Speed", 3, 0, 0x200, 0},  // invisible: not collapsed
    {4, PF_Param_ANGLE, "Angle", 4, 0x20, 0, 0},
    {5, PF_Param_CHECKBOX, "Enabled", 5, 0x80, 0, 0},
    {6, PF_Param_POPUP, "Mode", 6, 0x40, 0, 0},
    {7, PF_Param_POPUP, "Lonely", 7, 0, 0, 0},
    {8, PF_Param_COLOR, "Tint", 8, 0, 0, 0},
    {9, PF_Param_POINT, "Centre", 9, 0x20, 0, 0},
    {10, PF_Param_LAYER, "Source", 10, 0, 0, 0},
    {11, PF_Param_LAYER, "Other", 11, 0, 0, 0},
    {12, PF_Param_BUTTON, "Press", 12, 0x40, 0x200, 0},  // supervise only, whatever the row says
    {13, PF_Param_ARBITRARY_DATA, "Size over Life", 13, 0, 0x2, 150},
    {14, PF_Param_ARBITRARY_DATA, "Colour over Life", 14, 0x20, 0x2, 150},
    {15, PF_Param_NO_DATA, "Banner", 15, 0, 0x1, 0},
    {16, PF_Param_ARBITRARY_DATA, "Notes", 16, 0x20, 0x200, 0},
    {17, PF_Param_FLOAT_SLIDER, "Node ID", 47, 0x2, 0, 0},
    {18, PF_Param_FLOAT_SLIDER, "Wire 22", 22, 0x2, 0, 0},
    {19, PF_Param_FLOAT_SLIDER, "Wire 25", 25, 0x2, 0, 0},
    {20, PF_Param_FLOAT_SLIDER, "Scale 26", 26, 0, 0, 0},  // kind 14 is never collapsed
    {21, PF_Param_FLOAT_SLIDER, "Scale 21", 21, 0, 0, 0},
    {22, PF_Param_PATH, "Path", 17, 0, 0, 0},
    {23, PF_Param_GROUP_END, "", 18, 0, 0, 0},
    {24, PF_Param_FLOAT_SLIDER, "Limited", 19, 0x22, 0x20, 0},
    {25, PF_Param_ARBITRARY_DATA, "Linear Fade", 20, 0, 0x2, 150},
    {26, PF_Param_ARBITRARY_DATA, "Cache Path", 30000, 0, 0x200, 0},
    {27, PF_Param_FLOAT_SLIDER, "A Name Longer Than Thirty-One B", 27, 0x20, 0, 0},
};

std::vector<uint8_t> le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// A 528-byte block from head fields and (up to) two records of four floats.
std::vector<uint8_t> flatBlock(const char* magic, uint32_t count, uint32_t linear, std::array<float, 8> f) {
  std::vector<uint8_t> b(magic, magic + 4);
  for (uint32_t v : {1u, count, linear}) {
    const auto w = le32(v);
    b.insert(b.end(), w.begin(), w.end());
  }
  for (float x : f) {
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    const auto w = le32(bits);
    b.insert(b.end(), w.begin(), w.end());
  }
  b.resize(528, 0);
  return b;
}

TEST(ParamTable, EveryKindBecomesItsHostDefinition) {
  fltest::ParamsModule m;
  auto e = m.instance();
  EXPECT_EQ(e->out().num_params, fixture::kParamsFixtureCount + 1);
  const host::ParamStore& s = e->params();
  ASSERT_EQ(s.size(), 28);
  for (const Want& w : kWant) {
    SCOPED_TRACE(w.name);
    const PF_ParamDef& d = s.at(w.index).def;
    EXPECT_EQ(d.param_type, w.type);
    EXPECT_STREQ(d.name, w.name);
    EXPECT_EQ(d.uu.id, w.id);
    EXPECT_EQ(d.flags, w.flags);
    EXPECT_EQ(d.ui_flags, w.ui);
    EXPECT_EQ(d.ui_height, w.uiHeight);
    EXPECT_EQ(s.at(w.index).refusals, 0);
  }
  const auto& u = [&](int i) -> const PF_ParamDefUnion& { return s.at(i).def.u; };
  EXPECT_EQ(u(2).fs_d.valid_min, 0.0f);
  EXPECT_EQ(u(2).fs_d.valid_max, 1000.0f);
  EXPECT_EQ(u(2).fs_d.slider_max, 200.0f);
  EXPECT_EQ(u(2).fs_d.value, 50.0);
  EXPECT_EQ(u(2).fs_d.dephault, 50.0f);
  EXPECT_EQ(u(2).fs_d.precision, 1);
  EXPECT_EQ(u(3).fs_d.dephault, -2.5f);
  EXPECT_EQ(u(4).ad.value, 2981888);  // 45.5 x 65536
  EXPECT_EQ(u(4).ad.dephault, 2981888);
  EXPECT_EQ(u(5).bd.value, 0);  // old projects see it off; new instances start on
  EXPECT_EQ(u(5).bd.dephault, 1);
  EXPECT_EQ(s.at(5).value.bd.value, 1);
  EXPECT_EQ(s.at(5).text, "On");
  EXPECT_EQ(u(6).pd.num_choices, 3);
  EXPECT_EQ(u(6).pd.value, 2);
  EXPECT_EQ(u(6).pd.dephault, 2);
  EXPECT_EQ(s.at(6).text, "One|Two|Three");
  EXPECT_EQ(u(7).pd.num_choices, 1);
  const PF_Pixel tint = u(8).cd.dephault;  // extra (1.2, 0.5, -1): 255, 127.5 rounds up, 0
  EXPECT_EQ(tint.alpha, 255);
  EXPECT_EQ(tint.red, 255);
  EXPECT_EQ(tint.green, 128);
  EXPECT_EQ(tint.blue, 0);
  EXPECT_EQ(u(8).cd.value.green, 128);
  EXPECT_EQ(u(9).td.x_dephault, 6569984);   // 100.25 x 65536
  EXPECT_EQ(u(9).td.y_dephault, -1343488);  // -20.5 x 65536
  EXPECT_EQ(u(9).td.x_value, 6569984);
  EXPECT_EQ(u(9).td.restrict_bounds, 0);
  EXPECT_EQ(u(10).ld.dephault, PF_LayerDefault_MYSELF);  // 0.5
  EXPECT_EQ(u(11).ld.dephault, PF_LayerDefault_NONE);    // 0.49
  EXPECT_EQ(s.at(12).text, "Go");
  EXPECT_EQ(u(22).path_d.dephault, 3);
  for (int i : {13, 14, 16, 25, 26}) {
    EXPECT_EQ(u(i).arb_d.id, int16_t(s.at(i).def.uu.id));
    EXPECT_EQ(u(i).arb_d.value, nullptr);
  }
  EXPECT_EQ(m.bytes(u(13).arb_d.dephault), flatBlock("FLCV", 2, 0, {0, 0.25f, 0, 0, 1, 0.25f, 0, 0}));
  EXPECT_EQ(m.bytes(u(25).arb_d.dephault), flatBlock("FLCV", 2, 0, {0, 1, 0, 0, 1, 1, 0, 0}));
  EXPECT_EQ(m.bytes(u(14).arb_d.dephault), flatBlock("FLGR", 2, 1, {0, 0, 0, 0, 1, 1, 1, 1}));
  EXPECT_EQ(m.bytes(u(16).arb_d.dephault), (std::vector<uint8_t>{'P', 'F', 'L', 'S', 0, 0, 0, 0}));
  EXPECT_EQ(m.host.counts.live("pfhandle"), 5);
  e.reset();
  EXPECT_EQ(m.host.leaks(), "");
}

// Every row refused once: each is replaced by an invisible checkbox with its name and
// disk id, the refusal is logged, and the refused default values are freed.
TEST(ParamTable, RefusedRowsKeepTheirIndex) {
  fltest::ParamsModule m;
  auto e = std::make_unique<host::Effect>(m.host, *m.module);
  bool refusedLast = false;
  e->params().refuse = [&](const PF_ParamDef&) -> PF_Err {
    refusedLast = !refusedLast;
    return refusedLast ? PF_Err_UNRECOGNIZED_PARAM_TYPE : PF_Err_NONE;
  };
  ASSERT_EQ(e->call(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
  const host::ParamStore& s = e->params();
  ASSERT_EQ(s.size(), 28);
  const auto lines = m.logLines();
  ASSERT_EQ(lines.size(), std::size(kWant));
  for (const Want& w : kWant) {
    SCOPED_TRACE(w.name);
    const host::Param& p = s.at(w.index);
    EXPECT_EQ(p.def.param_type, PF_Param_CHECKBOX);
    EXPECT_STREQ(p.def.name, w.name);
    EXPECT_EQ(p.def.uu.id, w.id);
    EXPECT_EQ(p.def.ui_flags, PF_PUI_INVISIBLE);
    EXPECT_EQ(p.def.flags, 0);
    EXPECT_EQ(p.def.u.bd.value, 0);
    EXPECT_EQ(p.def.u.bd.dephault, 0);
    EXPECT_EQ(p.text, "");
    EXPECT_EQ(p.refusals, 1);
    const std::string row = fixture::kParamsFixture[w.index - 1].name;
    EXPECT_EQ(lines[std::size_t(w.index - 1)].substr(20),
              "PF_ADD_PARAM failed for '" + row + "' (id " + std::to_string(w.id) + "): 514 - adding a stand-in");
  }
  EXPECT_EQ(m.host.counts.live("pfhandle"), 0);
  e.reset();
  EXPECT_EQ(m.host.leaks(), "");
}

TEST(ParamTable, OneRefusedRowShiftsNothing) {
  fltest::ParamsModule m;
  auto e = std::make_unique<host::Effect>(m.host, *m.module);
  e->params().refuse = [](const PF_ParamDef& d) -> PF_Err {
    return std::strcmp(d.name, "Size over Life") == 0 && d.param_type == PF_Param_ARBITRARY_DATA ? 514 : 0;
  };
  ASSERT_EQ(e->call(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
  const host::ParamStore& s = e->params();
  ASSERT_EQ(s.size(), 28);
  EXPECT_EQ(s.at(13).def.param_type, PF_Param_CHECKBOX);
  EXPECT_EQ(s.at(13).def.uu.id, 13);
  for (const Want& w : kWant) {
    if (w.index == 13) continue;
    EXPECT_EQ(s.at(w.index).def.param_type, w.type) << w.name;
  }
  EXPECT_EQ(m.strayHandles({e.get()}), 0);
  EXPECT_EQ(m.host.counts.live("pfhandle"), 4);
}

// When the stand-in is refused as well, set-up ends with that error; the refused
// default value is freed all the same.
TEST(ParamTable, RefusedStandInEndsTheSetUp) {
  fltest::ParamsModule m;
  auto e = std::make_unique<host::Effect>(m.host, *m.module);
  int calls = 0;
  e->params().refuse = [&](const PF_ParamDef&) -> PF_Err { return ++calls >= 13 ? PF_Err_INTERNAL_STRUCT_DAMAGED : 0; };
  EXPECT_EQ(e->call(PF_Cmd_PARAMS_SETUP), PF_Err_INTERNAL_STRUCT_DAMAGED);
  EXPECT_EQ(e->params().size(), 13);  // rows 1 to 12 stay added
  EXPECT_EQ(m.host.counts.live("pfhandle"), 0);
  e.reset();
  EXPECT_EQ(m.host.leaks(), "");
}

// A default value that cannot be made or locked stops the set-up with 4; rows already
// added stay, and a handle that could not be locked is freed.
TEST(ParamTable, AllocationFailureStopsWithOutOfMemory) {
  const int arbitraryRows[] = {13, 14, 16, 25, 26};
  for (const char* call : {"host_new_handle", "host_lock_handle"}) {
    for (int nth = 1; nth <= 5; ++nth) {
      SCOPED_TRACE(call);
      fltest::ParamsModule m;
      m.host.faults.failCall(call, 4, nth);
      PF_Err err = 0;
      auto e = m.instance(&err);
      EXPECT_EQ(err, PF_Err_OUT_OF_MEMORY) << nth;
      EXPECT_EQ(e->params().size(), arbitraryRows[nth - 1]) << nth;
      EXPECT_EQ(m.strayHandles({e.get()}), 0) << nth;
      EXPECT_EQ(m.host.counts.live("pfhandle"), nth - 1) << nth;  // the defaults of the rows before
      e.reset();
      EXPECT_EQ(m.host.leaks(), "") << nth;
    }
  }
}

// Colour channels: clamped, times 255, to the nearest integer with halves away from zero.
// The float nearest 128.5/255 is 0.50392156839, a hair below it: 255 times it is
// 128.49999994, which rounds to 128.
TEST(ParamTable, ColourChannelsRoundTheExactProduct) {
  fltest::ParamsModule m;
  host::Effect e(m.host, *m.module);
  PF_InData in = e.inData();
  PF_OutData out{};
  const fl::ParamSpec rows[] = {
      {fl::kParamColor, "Near Half", 1, 0, 0, 0, 0, 0, 0, 0, nullptr, {128.5f / 255.0f, 0.5f, 1.0f / 255.0f, 0}}};
  ASSERT_EQ(fl::addParams(&in, &out, rows, 1), PF_Err_NONE);
  const PF_Pixel p = e.params().at(1).def.u.cd.dephault;
  EXPECT_EQ(p.red, 128);
  EXPECT_EQ(p.green, 128);  // 127.5 exactly: away from zero
  EXPECT_EQ(p.blue, 1);
  EXPECT_EQ(p.alpha, 255);
}

TEST(ParamTable, NothingToAdd) {
  fltest::ParamsModule m;
  host::Effect e(m.host, *m.module);
  PF_InData in = e.inData();
  PF_OutData out{};
  EXPECT_EQ(fl::addParams(&in, &out, fixture::kParamsFixture, 0), PF_Err_NONE);
  EXPECT_EQ(fl::addParams(&in, &out, fixture::kParamsFixture, -3), PF_Err_NONE);
  EXPECT_EQ(m.host.calls.count("add_param"), 0);
}

}  // namespace
