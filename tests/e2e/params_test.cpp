// flarion-host params, run as a user would.
#include <gtest/gtest.h>

#include "support/support.h"

namespace {

// Runs the host tool's params verb as a child process and searches its captured text for table
// rows, first on a fixture module, then on the main effect, then on the fixture with its rows
// refused. Each test points TMPDIR at its own temporary directory before the run, so the log the
// last test reads is from that run alone. A wrong exit status or log length ends a test at once,
// while a missing row is reported and the remaining rows are still checked.
TEST(FlarionHostParams, PrintsTheTableAModuleAdds) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  std::string out;
  ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " params " + fltest::testPluginPath("ParamsFixture"), out), 0)
      << out;
  // Matches are substrings, spacing included, so an entry that stops early leaves the rest of its
  // row unchecked. The last name shows 31 characters, ending at the B.
  for (const char* expected : {
           "declared 28 parameters, added 28",
           "    1  \"Group\"                           GROUP_START           1  0x0020  0x0000    -",
           "    5  \"Enabled\"                         CHECKBOX              5  0x0080  0x0000    on (old projects: off) \"On\"",
           "    6  \"Mode\"                            POPUP                 6  0x0040  0x0000    2 of 3 \"One|Two|Three\"",
           "    8  \"Tint\"                            COLOR                 8  0x0000  0x0000    #FF8000 alpha 255",
           "   13  \"Size over Life\"                  ARBITRARY_DATA       13  0x0000  0x0002    "
           "\"FL-CURVE 1 0 2 0 0.25 0 0 1 0.25 0 0\" (528 bytes)",
           "   14  \"Colour over Life\"                ARBITRARY_DATA       14  0x0020  0x0002    "
           "\"FL-GRADIENT 1 1 2 0 0 0 0 1 1 1 1\" (528 bytes)",
           "   16  \"Notes\"                           ARBITRARY_DATA       16  0x0020  0x0200    \"\" (8 bytes)",
           "   17  \"Node ID\"                         FLOAT_SLIDER         47  0x0002  0x0000    0 (valid -1..1000000",
           "   27  \"A Name Longer Than Thirty-One B\" FLOAT_SLIDER"})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
}

TEST(FlarionHostParams, MainEffectListsItsHundredAndTenRows) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  std::string out;
  ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " params " + fltest::pluginPath("Flarion"), out), 0) << out;
  EXPECT_NE(out.find("parameter set-up result 0; declared 111 parameters, added 111"), std::string::npos) << out;
  // The leading number is the row's position and the one after the type is its id; they can
  // differ, as for row 9 with id 110.
  for (const char* expected : {
           "    1  \"\"                                NO_DATA               1  0x0000  0x0001    -",
           "    9  \"Clip to Layer Masks\"             CHECKBOX            110  0x0080  0x0000    on (old projects: off) \"On\"",
           "   46  \"Shadow Type\"                     POPUP                41  0x0040  0x0000    1 of 2 \"Ray-Traced|Shadow Mapping\"",
           "   48  \"Threshold\"                       FLOAT_SLIDER         43  0x0020  0x0020    100 (valid 0..100, slider 0..100, precision 1)",
           "   81  \"Show\"                            BUTTON               76  0x0040  0x0000    \"Browse\"",
           "  102  \"Cache Path\"                      ARBITRARY_DATA       97  0x0002  0x0200    \"\" (8 bytes)",
           "  110  \"Texture Slot 8\"                  LAYER               105  0x0000  0x0200    none"})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
  int rows = 0;
  // A row is a line starting with two spaces, which "  110" still does. After a final newline, at
  // + 1 equals the length; compare accepts that and finds no match.
  for (std::size_t at = out.find('\n'); at != std::string::npos; at = out.find('\n', at + 1))
    rows += out.compare(at + 1, 2, "  ") == 0;
  // One less than the 111 declared, since the listed rows start at 1.
  EXPECT_EQ(rows, 110);
}

TEST(FlarionHostParams, RefusedRowsShowTheirStandIns) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  std::string out;
  ASSERT_EQ(fltest::runCommand(
                fltest::hostTool() + " params " + fltest::testPluginPath("ParamsFixture") + " --refuse-all", out),
            0)
      << out;
  EXPECT_NE(out.find("   13  \"Size over Life\"                  CHECKBOX             13  0x0000  0x0200    off \"\"  "
                     "[stand-in after 1 refusal]"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("added 28"), std::string::npos);
  const auto log = fltest::readLines(dir.file("Flarion.log"));
  // Must stop on a mismatch, because the next check indexes the log.
  ASSERT_EQ(log.size(), 27u);
  // Index 12 is the thirteenth refusal, hence id 13; substr skips the 20 characters before the
  // message.
  EXPECT_EQ(log[12].substr(20), "PF_ADD_PARAM failed for 'Size over Life' (id 13): 514 - adding a stand-in");
  // A missing module argument exits with 2, a module path that does not exist with 1.
  EXPECT_EQ(fltest::runCommand(fltest::hostTool() + " params", out), 2);
  EXPECT_EQ(fltest::runCommand(fltest::hostTool() + " params /nonexistent.so", out), 1);
}

}  // namespace
