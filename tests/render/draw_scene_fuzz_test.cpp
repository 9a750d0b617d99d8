// A bounded, deterministic run of mutated draw scenes through the reader `flarion-host draw`
// uses, the small ones built and drawn on the CPU. Seeds are the example scenes; each round
// changes one to three things a hostile file would: types, huge numbers, deep nesting, nulls,
// repeated keys, long lists of motion samples, huge keys, byte-order marks, cut or flipped bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/json_mutation.h"
#include "support/support.h"
#include "tests/render/fuzz/draw_scene_input_check.h"

namespace {

using fltest::Json;
using fltest::pick;
using fltest::Rng;

// The example scenes' folder, where the files they name (the HDRI, images) are found.
std::string seedFolder() { return fltest::fixturePath("../../examples/draw"); }

std::vector<std::string> seeds() {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(seedFolder()))
    if (e.path().extension() == ".json") out.push_back(fltest::readText(e.path().string()));
  std::sort(out.begin(), out.end());  // the same order on every file system
  return out;
}

struct Expect {
  bool deep = false, twice = false, longList = false;
};

// Structured changes, on the parsed seed.
void mutateTree(Json& root, Rng& rng, Expect& expect) {
  std::vector<std::pair<Json*, std::string>> nodes;
  fltest::collect(root, "", nodes);
  if (nodes.size() < 2) return;
  auto [node, key] = nodes[1 + pick(rng, nodes.size() - 1)];
  switch (pick(rng, 6)) {
    case 0:  // null where a list or an object is read
      for (auto& [n, k] : nodes)
        if ((n->is_array() || n->is_object()) && n != &root && rng() % 3 == 0) {
          *n = nullptr;
          break;
        }
      break;
    case 1: {  // a particle with more positions than a frame has motion samples
      for (auto& [n, k] : nodes)
        if (k == "positions" && n->is_array() && !n->empty()) {
          const Json one = (*n)[0];
          const std::size_t count = 65 + pick(rng, 2000);
          for (std::size_t i = n->size(); i < count; ++i) n->push_back(one);
          expect.longList = true;
          break;
        }
      break;
    }
    case 2:  // a huge unknown key
      if (node->is_object()) (*node)[std::string(100000 + pick(rng, 1000), 'k')] = 1;
      break;
    default:
      fltest::mutateNode(*node, rng, expect.deep);
      break;
  }
}

TEST(DrawSceneFuzz, SeedsDrawClean) {
  const auto all = seeds();
  ASSERT_GE(all.size(), 5u);
  for (const std::string& seed : all) {
    std::string refusal;
    EXPECT_EQ(drawcheck::checkDrawSceneInput(seed, &refusal, seedFolder()), "");
    EXPECT_EQ(refusal, "");
  }
}

// One round's text and what it must be refused for. Each round takes its seed in turn and the
// next numbers of the run's one generator, so a round is the same whichever part checks it.
struct Round {
  std::string text;
  Expect expect;
  int changes = 0;
  bool onTheText = false;
};

// `text` false only moves the generator past the round: its changed tree is not written out.
Round makeRound(const fltest::SeedTrees& seeds, int round, Rng& rng, bool text = true) {
  Round r;
  const std::size_t seed = std::size_t(round) % seeds.trees.size();
  r.changes = 1 + int(pick(rng, 3));
  r.onTheText = rng() % 4 == 0;
  if (r.onTheText) {
    r.text = seeds.texts[rng() % 2 ? 1 : 0][seed];
    if (rng() % 5 == 0) r.text.insert(rng() % 2 ? 0 : pick(rng, r.text.size()), "\xEF\xBB\xBF");  // a byte-order mark
    else fltest::mutateText(r.text, rng, r.expect.twice);
    return r;
  }
  Json tree = seeds.trees[seed];
  for (int i = 0; i < r.changes; ++i) mutateTree(tree, rng, r.expect);
  const bool indented = rng() % 2;
  if (text) r.text = fltest::written(tree, indented);
  return r;
}

// The run is 1500 rounds from one seed of the generator, checked in four parts that ctest can
// run side by side: a part makes the rounds before its own again (cheap next to drawing them)
// to reach its place in the generator's sequence, and checks only its own.
constexpr int kRounds = 1500, kPartRounds = 375;

void runPart(int part) {
  const fltest::SeedTrees all(seeds());
  ASSERT_FALSE(all.trees.empty());
  Rng rng(20261216);
  const int first = part * kPartRounds, last = first + kPartRounds;
  ASSERT_LE(last, kRounds);
  for (int round = 0; round < first; ++round) makeRound(all, round, rng, false);
  int refused = 0;
  for (int round = first; round < last; ++round) {
    const Round r = makeRound(all, round, rng);
    std::string refusal;
    const std::string problem = drawcheck::checkDrawSceneInput(r.text, &refusal, seedFolder());
    ASSERT_EQ(problem, "") << "round " << round << "\n" << r.text.substr(0, 4000);
    // A change alone that is certain to be refused is refused for that reason.
    if (r.changes == 1 && !r.onTheText && r.expect.deep) {
      EXPECT_NE(refusal.find("nested deeper than 64 levels"), std::string::npos) << refusal;
    }
    if (r.expect.twice) {
      EXPECT_NE(refusal.find("given twice in one object"), std::string::npos) << refusal;
    }
    // A particle holds one position a motion sample, a face three: its list is refused by
    // either bound or by not holding three a sample.
    if (r.changes == 1 && !r.onTheText && r.expect.longList) {
      EXPECT_NE(refusal.find(".positions: "), std::string::npos) << refusal;
    }
    refused += !refusal.empty();
  }
  // Both ways are taken often, in every part: the run reaches the renderer and the refusals.
  EXPECT_GT(refused, kPartRounds / 5);
  EXPECT_LT(refused, kPartRounds * 19 / 20);
}

TEST(DrawSceneFuzz, BoundedMutationRunPart1) { runPart(0); }
TEST(DrawSceneFuzz, BoundedMutationRunPart2) { runPart(1); }
TEST(DrawSceneFuzz, BoundedMutationRunPart3) { runPart(2); }
TEST(DrawSceneFuzz, BoundedMutationRunPart4) { runPart(3); }
static_assert(kRounds == 4 * kPartRounds, "the parts cover the run");

}  // namespace
