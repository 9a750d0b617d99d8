// A bounded, deterministic run of mutated project files through the loading path render
// uses (the model, then the real effect modules taking their values). Seeds are the example
// projects, as written and as the host saves them with every value; each round changes one
// to three things a hostile file would: types, huge numbers, deep nesting, repeated keys,
// garbled base64 and flattened bytes, dangling ids and cycles, cut or flipped bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/base64.h"
#include "support/json_mutation.h"
#include "support/support.h"
#include "tests/host/fuzz/project_input_check.h"

namespace {

using fltest::Json;
using fltest::pick;
using fltest::Rng;

// Structured changes, on the parsed seed.
void mutateTree(Json& root, Rng& rng, bool& expectDeep) {
  std::vector<std::pair<Json*, std::string>> nodes;
  fltest::collect(root, "", nodes);
  if (nodes.size() < 2) return;
  auto [node, key] = nodes[1 + pick(rng, nodes.size() - 1)];
  switch (pick(rng, 8)) {
    case 0: {  // base64 text garbled, or valid base64 of damaged flattened bytes
      Json* text = nullptr;
      for (std::size_t tries = 0; tries < 20 && !text; ++tries) {
        auto& [n, k] = nodes[pick(rng, nodes.size())];
        if (n->is_string() && k == "value") text = n;
      }
      if (!text) break;
      std::string s = text->get<std::string>();
      std::vector<uint8_t> bytes;
      if (rng() % 2 && host::base64Decode(s, bytes) && !bytes.empty()) {
        const int flips = 1 + int(pick(rng, 8));
        for (int i = 0; i < flips; ++i) bytes[pick(rng, bytes.size())] = uint8_t(rng());
        if (rng() % 3 == 0) bytes.resize(pick(rng, bytes.size() + 40));
        *text = host::base64Encode(bytes);
      } else {
        const char junk[] = "*=-_ \n\xC3" "A/+";
        if (s.empty() || rng() % 2) s.insert(pick(rng, s.size() + 1), 1, junk[pick(rng, sizeof junk - 1)]);
        else s.resize(pick(rng, s.size()));
        *text = s;
      }
      break;
    }
    case 1: {  // ids that name nothing, or a layer, a comp or themselves
      std::vector<Json*> ids;
      for (auto& [n, k] : nodes)
        if (n->is_number_integer() && (k == "id" || k == "source" || k == "parent" || k == "value")) ids.push_back(n);
      if (ids.empty()) break;
      *ids[pick(rng, ids.size())] = int64_t(pick(rng, 4)) + (rng() % 4 == 0 ? 99999 : 0);
      break;
    }
    case 2: {  // cycles: a layer its own parent's parent, a comp inside itself
      for (auto& [n, k] : nodes) {
        if (k != "layers" || !n->is_array() || n->size() < 1) continue;
        Json& layers = *n;
        Json& a = layers[pick(rng, layers.size())];
        Json& b = layers[pick(rng, layers.size())];
        if (!a.is_object() || !b.is_object() || !a.contains("id") || !b.contains("id")) break;
        if (rng() % 2) {
          // Copies first: a and b may be one layer, whose members move when a key is added.
          const Json idA = a["id"], idB = b["id"];
          a["parent"] = idB;
          b["parent"] = idA;
        } else {
          // The comp holding these layers, found before a changes: adding a key moves the
          // values under a, which `nodes` points at.
          Json compId;
          for (auto& [m, mk] : nodes)
            if (m->is_object() && m->contains("layers") && &(*m)["layers"] == n && m->contains("id"))
              compId = (*m)["id"];
          if (!compId.is_null()) a["source"] = compId;
        }
        break;
      }
      break;
    }
    default:  // what any hand-written file may hold: other types and numbers, nesting, an
              // element doubled (repeated ids) or dropped, a key dropped, an unknown key
      fltest::mutateNode(*node, rng, expectDeep);
      break;
  }
}

struct Opened {
  host::Host h;
  host::PluginFolder plugins;
  std::vector<std::string> seeds;

  Opened() {
    std::string error;
    if (!host::loadPluginFolder(fltest::pluginFolder(), plugins, error))
      throw std::runtime_error(error);
    for (const char* name : {"main-effect.json", "node-graph.json", "outlines.json"}) {
      const std::string text = fltest::readText(fltest::fixturePath("../../examples/") + name);
      seeds.push_back(text);
      // As the host saves it: every parameter's stream, curves and gradients as bytes.
      h.project = host::parseProject(text, host::knownEffects(plugins));
      auto instances = host::openEffects(h, plugins);
      std::string problem;
      seeds.push_back(projectcheck::savedText(h, instances, problem));
      if (!problem.empty()) throw std::runtime_error(problem);
    }
    h.project = host::Project{};
  }
};

TEST(ProjectFuzz, SeedsOpenAndRoundTrip) {
  Opened run;
  ASSERT_EQ(run.seeds.size(), 6u);
  for (const std::string& seed : run.seeds) {
    std::string refusal;
    EXPECT_EQ(projectcheck::checkProjectInput(run.h, run.plugins, seed, &refusal), "");
    EXPECT_EQ(refusal, "");
  }
}

TEST(ProjectFuzz, BoundedMutationRun) {
  Opened run;
  const fltest::SeedTrees seeds(run.seeds);
  Rng rng(20261216);
  int refused = 0, rounds = 0;
  for (; rounds < 1500; ++rounds) {
    const std::size_t seed = std::size_t(rounds) % run.seeds.size();
    bool expectDeep = false, expectTwice = false;
    const int changes = 1 + int(pick(rng, 3));
    const bool onTheText = rng() % 4 == 0;
    std::string text;
    if (onTheText) {
      text = seeds.texts[rng() % 2 ? 1 : 0][seed];
      fltest::mutateText(text, rng, expectTwice);
    } else {
      Json tree = seeds.trees[seed];
      for (int i = 0; i < changes; ++i) mutateTree(tree, rng, expectDeep);
      text = fltest::written(tree, rng() % 2);
    }
    std::string refusal;
    const std::string problem = projectcheck::checkProjectInput(run.h, run.plugins, text, &refusal);
    ASSERT_EQ(problem, "") << "round " << rounds << "\n" << text.substr(0, 4000);
    // A change alone that is certain to be refused is refused for that reason.
    if (expectDeep && changes == 1) {
      EXPECT_NE(refusal.find("nested deeper than 64 levels"), std::string::npos) << refusal;
    }
    if (expectTwice) {
      EXPECT_NE(refusal.find("given twice in one object"), std::string::npos) << refusal;
    }
    refused += !refusal.empty();
  }
  // Both ways are taken often: the run reaches the effects and the refusals.
  EXPECT_GT(refused, rounds / 5);
  EXPECT_LT(refused, rounds * 19 / 20);
}

}  // namespace
