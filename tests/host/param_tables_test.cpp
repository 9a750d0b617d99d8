// Every parameter table that any built deliverable or test module adds, checked once:
// arbitrary-data rows are found by their 16-bit id, so those ids must fit in 16 bits and
// be unique among the arbitrary-data rows of a table; otherwise an edit of one curve
// could be answered as another row (or as a text). Disk ids are unique within a table.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "host/effect.h"
#include "host/host.h"
#include "pf_params.h"
#include "support/support.h"

namespace {

// Returns one message for each broken rule, in table order, and an empty list for a sound table.
// One row can give several messages.
std::vector<std::string> idProblems(const std::vector<PF_ParamDef>& defs) {
  std::vector<std::string> out;
  std::set<int32_t> diskIds;
  std::map<int16_t, std::string> arbitrary;
  for (const PF_ParamDef& d : defs) {
    const std::string name = "'" + std::string(d.name) + "' (id " + std::to_string(d.uu.id) + ")";
    // Disk ids are compared across rows of all types, so this comes before the skip below; the
    // remaining rules concern arbitrary-data rows alone.
    if (!diskIds.insert(d.uu.id).second) out.push_back(name + ": disk id used twice");
    if (d.param_type != PF_Param_ARBITRARY_DATA) continue;
    if (d.uu.id < INT16_MIN || d.uu.id > INT16_MAX) out.push_back(name + ": disk id beyond 16 bits");
    if (int32_t(d.u.arb_d.id) != d.uu.id) out.push_back(name + ": arbitrary id differs from the disk id");
    // emplace keeps the first entry when the id is taken, so the iterator leads to the earlier row
    // and the message can name it.
    if (auto [it, fresh] = arbitrary.emplace(d.u.arb_d.id, name); !fresh)
      out.push_back(name + ": arbitrary id also used by " + it->second);
  }
  return out;
}

// Lists the .so files of the plug-in folder and of the test plug-in folder; "x" is only a file
// name to take the parent of. A folder that cannot be opened gives no entries instead of an
// exception, which the two saw flags of the test then notice.
std::vector<std::string> effectModules() {
  std::vector<std::string> out;
  for (const std::string& dir : {fltest::pluginFolder(),
                                 std::filesystem::path(fltest::testPluginPath("x")).parent_path().string()}) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
      if (entry.path().extension() == ".so") out.push_back(entry.path().string());
  }
  return out;
}

TEST(ParamTables, ArbitraryIdsFitAndAreUniqueInEveryTable) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  int tables = 0;
  bool sawFixture = false, sawMain = false;
  for (const std::string& path : effectModules()) {
    SCOPED_TRACE(path);
    host::Host h;
    std::string error;
    auto module = host::Module::load(path, error);
    ASSERT_TRUE(module) << error;
    if (module->registration().kind != int32_t(0x65464B54)) continue;  // 'eFKT': effects only
    {
      // The inner scope destroys the effect before the leak check, so handles its parameters hold
      // are not counted as leaks.
      host::Effect e(h, *module);
      ASSERT_EQ(e.call(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
      ASSERT_EQ(e.call(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
      std::vector<PF_ParamDef> defs;
      // Row 0 is the effect's input layer, not a parameter the effect added, so the table starts
      // at 1.
      for (int32_t i = 1; i < e.params().size(); ++i) defs.push_back(e.params().at(i).def);
      EXPECT_EQ(idProblems(defs), std::vector<std::string>{});
      if (!defs.empty()) ++tables;
      sawFixture |= module->registration().matchName == "VXFL Params Fixture";
      if (module->registration().matchName == "VXFL Flarion") {
        sawMain = true;
        // The count is exact, so adding or removing a parameter of the main effect has to change
        // this number as well.
        EXPECT_EQ(defs.size(), 110u);
      }
    }
    EXPECT_EQ(h.leaks(), "");
  }
  // Guards against a run that passes because it found no modules: both known effects must have
  // been seen.
  EXPECT_TRUE(sawFixture);
  EXPECT_TRUE(sawMain);
  EXPECT_GE(tables, 1);
}

TEST(ParamTables, TheCheckFindsEachProblem) {
  // Takes the two ids apart, so a row can be built whose 16-bit id disagrees with its disk id.
  auto arbitrary = [](const char* name, int32_t id, int16_t arbId) {
    PF_ParamDef d{};
    std::snprintf(d.name, sizeof d.name, "%s", name);
    d.uu.id = id;
    d.param_type = PF_Param_ARBITRARY_DATA;
    d.u.arb_d.id = arbId;
    return d;
  };
  PF_ParamDef slider{};
  slider.uu.id = 5;
  slider.param_type = PF_Param_FLOAT_SLIDER;
  EXPECT_EQ(idProblems({arbitrary("Curve", 5, 5), arbitrary("Text", 6, 6)}), std::vector<std::string>{});
  // 70000 does not fit in 16 bits and wraps to 70000 - 65536 = 4464, so one row breaks two rules,
  // reported in the order they are checked.
  EXPECT_EQ(idProblems({arbitrary("Curve", 70000, int16_t(70000))}),
            (std::vector<std::string>{"'Curve' (id 70000): disk id beyond 16 bits",
                                      "'Curve' (id 70000): arbitrary id differs from the disk id"}));
  EXPECT_EQ(idProblems({arbitrary("Curve", 5, 5), arbitrary("Text", 6, 5)}),
            (std::vector<std::string>{"'Text' (id 6): arbitrary id differs from the disk id",
                                      "'Text' (id 6): arbitrary id also used by 'Curve' (id 5)"}));
  // The slider has no arbitrary id, but its disk id still collides with the curve's.
  EXPECT_EQ(idProblems({slider, arbitrary("Curve", 5, 5)}),
            (std::vector<std::string>{"'Curve' (id 5): disk id used twice"}));
}

}  // namespace
