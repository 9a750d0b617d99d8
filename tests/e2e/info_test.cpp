// The command line over the host, run as a user would.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/support.h"

namespace {

TEST(FlarionHostInfo, DescribesTheMainEffect) {
  std::string out;
  const int status = fltest::runCommand(fltest::binaryPath("tools/flarion-host/flarion-host") + " info " +
                                            fltest::pluginPath("Flarion"), out);
  ASSERT_EQ(status, 0) << out;
  // Each text is searched for on its own in the whole output, so the order of the lines is not
  // checked, but the spacing inside a text must match exactly. Some values are expected twice:
  // 0x06008006 both as 8BIM eGLO and as the out flags, 13.28 both as 8BIM eSVR and as the
  // interface, so a change to either value touches both texts.
  for (const char* expected :
       {"name        \"Flarion\"", "match name  \"VXFL Flarion\"", "category    \"Veltrix\"",
        "entry       \"EffectMain\"", "kind        'eFKT'", "interface   13.28", "property list (13 properties)",
        "8BIM kind 'eFKT'", "8BIM eSVR 13.28", "8BIM eVER 0x000F8601", "8BIM eGLO 0x06008006",
        "8BIM eGL2 0x0A2A140E", "8BIM eMNA \"VXFL Flarion\"", "8BIM aeFL 8", "out flags   0x06008006",
        "registered  \"Flarion\" as plug-in 1"})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
}

TEST(FlarionHostInfo, DescribesThePanelAsAGeneralPlugin) {
  std::string out;
  const int status = fltest::runCommand(fltest::binaryPath("tools/flarion-host/flarion-host") + " info " +
                                            fltest::pluginPath("FlarionPanel"), out);
  ASSERT_EQ(status, 0) << out;
  // One search text spans five lines, so unlike the main effect's check it also fixes the order of
  // the four properties and allows nothing between them.
  EXPECT_NE(out.find("property list (4 properties)\n  8BIM kind 'AEgx'\n  8BIM name \"Flarion\"\n"
                     "  8BIM catg \"General Plugin\"\n  8BIM 8664 \"EntryPointFunc\"\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("global set-up"), std::string::npos) << out;  // not an effect
}

TEST(FlarionHostInfo, EffectVerbsRefuseThePanel) {
  // The panel has no effect entry: asking it for parameters or controls is an error, not a crash.
  std::string out;
  const std::string tool = fltest::binaryPath("tools/flarion-host/flarion-host");
  const std::string panel = fltest::pluginPath("FlarionPanel");
  // The command line is well formed and only the kind of module is wrong, hence 1 and not the 2 of
  // a bad command line.
  EXPECT_EQ(fltest::runCommand(tool + " params " + panel, out), 1) << out;
  EXPECT_NE(out.find("is a general plug-in, not an effect"), std::string::npos) << out;
  fltest::TempDir dir;
  EXPECT_EQ(fltest::runCommand(tool + " controls " + panel + " " + dir.path(), out), 1) << out;
  EXPECT_NE(out.find(panel + " is a general plug-in, not an effect: it has no effect controls"), std::string::npos)
      << out;
  // The folder is new and only the controls run was given it, so any entry in it would be that
  // run's output.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "nothing drawn";
}

TEST(FlarionHostInfo, BadArgumentsAndFiles) {
  std::string out;
  const std::string tool = fltest::binaryPath("tools/flarion-host/flarion-host");
  // With no verb the command line itself is wrong, which gives 2; a complete info command whose
  // file cannot be opened gives 1.
  EXPECT_EQ(fltest::runCommand(tool, out), 2);
  EXPECT_EQ(fltest::runCommand(tool + " info /nonexistent.so", out), 1);
  EXPECT_NE(out.find("cannot open /nonexistent.so"), std::string::npos) << out;
}

}  // namespace
