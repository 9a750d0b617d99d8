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

// The example scenes' folder, where their files (the HDRI) are found.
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

TEST(DrawSceneFuzz, BoundedMutationRun) {
  const auto all = seeds();
  ASSERT_FALSE(all.empty());
  Rng rng(20261216);
  int refused = 0, rounds = 0;
  for (; rounds < 1500; ++rounds) {
    const std::string& seed = all[std::size_t(rounds) % all.size()];
    Json tree = Json::parse(seed);
    Expect expect;
    const int changes = 1 + int(pick(rng, 3));
    const bool onTheText = rng() % 4 == 0;
    if (!onTheText)
      for (int i = 0; i < changes; ++i) mutateTree(tree, rng, expect);
    std::string text = tree.dump(rng() % 2 ? 2 : -1, ' ', false, Json::error_handler_t::replace);
    if (onTheText) {
      if (rng() % 5 == 0) text.insert(rng() % 2 ? 0 : pick(rng, text.size()), "\xEF\xBB\xBF");  // a byte-order mark
      else fltest::mutateText(text, rng, expect.twice);
    }
    std::string refusal;
    const std::string problem = drawcheck::checkDrawSceneInput(text, &refusal, seedFolder());
    ASSERT_EQ(problem, "") << "round " << rounds << "\n" << text.substr(0, 4000);
    // A change alone that is certain to be refused is refused for that reason.
    if (changes == 1 && !onTheText && expect.deep) {
      EXPECT_NE(refusal.find("nested deeper than 64 levels"), std::string::npos) << refusal;
    }
    if (expect.twice) {
      EXPECT_NE(refusal.find("given twice in one object"), std::string::npos) << refusal;
    }
    // A particle holds one position a motion sample, a face three: its list is refused by
    // either bound or by not holding three a sample.
    if (changes == 1 && !onTheText && expect.longList) {
      EXPECT_NE(refusal.find(".positions: "), std::string::npos) << refusal;
    }
    refused += !refusal.empty();
  }
  // Both ways are taken often: the run reaches the renderer and the refusals.
  EXPECT_GT(refused, rounds / 5);
  EXPECT_LT(refused, rounds * 19 / 20);
}

}  // namespace
