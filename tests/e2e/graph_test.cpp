// flarion-host graph on the panel example: the layer, the nodes after the repairs, the wires and
// the writes still pending, all worked out by hand from the example's stack.
#include <gtest/gtest.h>

#include "support/support.h"

namespace {

std::string graphExample() { return fltest::sourcePath("examples/panel-graph.json"); }

TEST(GraphVerb, PrintsTheRepairedGraphOfTheFirstLayerWithTheMainEffect) {
  std::string out;
  ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " graph " + graphExample(), out), 0) << out;
  // Ground is off, so the first Particle takes Sky; the repeated Node ID 3 becomes 9, one above
  // every ID and Input ID; Trail of trail takes that Particle; the Turbulence below the second
  // main effect is not part of the graph.
  EXPECT_EQ(out,
            "comp 2 \"Panel graph\", layer 1 \"Sparks\", main effect 2\n"
            "host selection: none\n"
            "nodes (list index, effect index, kind, name, switch, Node ID, Input ID, position):\n"
            "  0  1  Emitter  \"Sky\"  on  1  0  130,92\n"
            "  1  3  Emitter  \"Ground\"  off  2  0  130,228\n"
            "  2  4  Particle  \"Particle\"  on  3  1  136,286\n"
            "  3  5  Auxiliary  \"Trail\"  on  4  3  136,422\n"
            "  4  6  Particle  \"Trail dust\"  on  9  4  142,558\n"
            "  5  7  Auxiliary  \"Trail of trail\"  on  6  9  142,694\n"
            "  6  8  Particle  \"Fine dust\"  on  7  6  148,830\n"
            "  7  9  Force  \"Wind\"  on  8  3  346,286\n"
            "wires:\n"
            "  [2] Particle shows [0] Sky\n"
            "  [4] Trail dust shows [3] Trail\n"
            "  [6] Fine dust shows [5] Trail of trail\n"
            "  [7] Wind acts on [2] Particle\n"
            "  [3] Trail emits from [2] Particle\n"
            "  [5] Trail of trail emits from [4] Trail dust\n"
            "pending writes: Node ID 4; Input ID 2 5; position 1 2 3 4 5 6 7\n");
}

TEST(GraphVerb, TheLockedLayerIsShownAndBadArgumentsAreRefused) {
  std::string out;
  ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " graph " + graphExample() + " --layer 2 --lock", out), 0) << out;
  EXPECT_NE(out.find("layer 2 \"Deep Blue Solid\", main effect 1, locked"), std::string::npos) << out;
  EXPECT_EQ(fltest::runCommand(fltest::hostTool() + " graph " + graphExample() + " --layer 9", out), 1) << out;
  EXPECT_EQ(fltest::runCommand(fltest::hostTool() + " graph " + graphExample() + " --layer x", out), 2) << out;
  EXPECT_EQ(fltest::runCommand(fltest::hostTool() + " graph", out), 2) << out;
}

}  // namespace
