// flarion-host info and params on every node deliverable.
#include <gtest/gtest.h>

#include "support/support.h"

namespace {

// Runs the host tool twice on each node plugin, first with info and then with params, and looks
// for expected fragments in the printed text. The table holds what differs between nodes; the two
// 8BIM lines must be the same for all of them.
TEST(FlarionHostNodes, InfoAndParamsOnEveryNode) {
  struct Node {
    const char* file;
    const char* matchName;
    int declared;
    // Matched as one piece of text, so the index, the column spacing and the trailing number must
    // all agree with what params prints.
    const char* nodeIdLine;
  };
  const Node nodes[] = {
      {"Particle", "VXFL Particle", 74, "   69  \"Node ID\"                         FLOAT_SLIDER         47"},
      {"Emitter", "VXFL Emitter", 53, "   46  \"Node ID\"                         FLOAT_SLIDER         22"},
      {"Tralune", "VXFL Motion Path", 9, "    5  \"Node ID\"                         FLOAT_SLIDER         47"},
      {"Replica", "VXFL Replica", 97, "   93  \"Node ID\"                         FLOAT_SLIDER         93"},
      {"Auxiliary", "VXFL Auxiliary", 33, "   29  \"Node ID\"                         FLOAT_SLIDER         47"},
      {"Turbulence", "VXFL Turbulence", 29, "   25  \"Node ID\"                         FLOAT_SLIDER         47"},
      {"Force", "VXFL Force", 15, "   11  \"Node ID\"                         FLOAT_SLIDER         47"},
      {"Transform", "VXFL Transform", 19, "   15  \"Node ID\"                         FLOAT_SLIDER         47"},
  };
  fltest::TempDir dir;
  // Declared after dir, so it is destroyed first, while dir still exists.
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  for (const Node& n : nodes) {
    SCOPED_TRACE(n.file);
    std::string out;
    // A non-zero status ends the whole test, leaving later nodes unchecked; a missing fragment
    // below fails but lets the loop go on.
    ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " info " + fltest::pluginPath(n.file), out), 0) << out;
    EXPECT_NE(out.find(std::string("match name  \"") + n.matchName + "\""), std::string::npos) << out;
    EXPECT_NE(out.find("8BIM eGLO 0x06008400"), std::string::npos) << out;
    EXPECT_NE(out.find("8BIM eVER 0x000F8601"), std::string::npos) << out;
    ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " params " + fltest::pluginPath(n.file), out), 0) << out;
    // Both counts must agree: for Tralune this builds "declared 9 parameters, added 9".
    const std::string declared = "declared " + std::to_string(n.declared) + " parameters, added " +
                                 std::to_string(n.declared);
    EXPECT_NE(out.find(declared), std::string::npos) << out;
    EXPECT_NE(out.find(n.nodeIdLine), std::string::npos) << out;
  }
}

}  // namespace
