// Changes a hostile file would make to a JSON text, for the bounded mutation runs of the files
// users write by hand (projects, draw scenes): on the parsed tree, and on the text itself.
#pragma once
#include <cstddef>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace fltest {

using Json = nlohmann::ordered_json;
using Rng = std::mt19937;

inline std::size_t pick(Rng& rng, std::size_t n) { return n == 0 ? 0 : rng() % n; }

// A tree written as the runs write one: indented by two, or on one line.
inline std::string written(const Json& tree, bool indented) {
  return tree.dump(indented ? 2 : -1, ' ', false, Json::error_handler_t::replace);
}

// A run's seeds parsed once, and their texts as it writes an unchanged tree (texts[1] indented).
struct SeedTrees {
  std::vector<Json> trees;
  std::vector<std::string> texts[2];
  explicit SeedTrees(const std::vector<std::string>& seeds) {
    for (const std::string& seed : seeds) {
      trees.push_back(Json::parse(seed));
      for (bool indented : {false, true}) texts[indented].push_back(written(trees.back(), indented));
    }
  }
};

// Every value of a JSON tree with the key it sits under ("" in arrays).
inline void collect(Json& j, const std::string& key, std::vector<std::pair<Json*, std::string>>& out) {
  out.push_back({&j, key});
  if (j.is_object())
    for (auto& [k, v] : j.items()) collect(v, k, out);
  else if (j.is_array())
    for (auto& v : j) collect(v, "", out);
}

// One change to `node` that any reader of such files must survive: another type, a huge, tiny
// or awkward number, nesting (`expectDeep` when it passes 64 levels), an element doubled or
// dropped, a key dropped, or an unknown key.
inline void mutateNode(Json& node, Rng& rng, bool& expectDeep) {
  switch (pick(rng, 5)) {
    case 0: {
      const Json others[] = {nullptr, true, "text", 0, -1, 1.5, Json::array(), Json::object(), {1, 2, 3},
                             Json{{"a", 1}}};
      node = others[pick(rng, std::size(others))];
      break;
    }
    case 1: {
      const Json numbers[] = {1e308, -1e308, 2147483648LL, -2147483649LL, 9223372036854775807LL,
                              18446744073709551615ULL, 4294967298LL, 1e-320, -0.0, 0.5, 30001, 894.0001};
      node = numbers[pick(rng, std::size(numbers))];
      break;
    }
    case 2: {  // past the limit it must be refused as such
      const int levels = 1 + int(pick(rng, 100));
      for (int i = 0; i < levels; ++i) node = rng() % 2 ? Json::array({node}) : Json{{"k", node}};
      expectDeep = expectDeep || levels >= 64;
      break;
    }
    case 3:
      if (node.is_array() && !node.empty()) {
        if (rng() % 2) node.push_back(node[pick(rng, node.size())]);
        else node.erase(pick(rng, node.size()));
      } else if (node.is_object() && !node.empty()) {
        auto it = node.begin();
        for (std::size_t n = pick(rng, node.size()); n > 0; --n) ++it;
        node.erase(it);
      }
      break;
    default:
      if (node.is_object()) node["unknownKey"] = 1;
      break;
  }
}

// One change to the text: a key given again in its object (`expectTwice`), a number JSON
// cannot hold, a byte changed, or the text cut short.
inline void mutateText(std::string& text, Rng& rng, bool& expectTwice) {
  switch (pick(rng, 4)) {
    case 0: {
      std::vector<std::size_t> keys;
      for (std::size_t at = text.find("\":"); at != std::string::npos; at = text.find("\":", at + 1)) keys.push_back(at);
      if (keys.empty()) break;
      const std::size_t end = keys[pick(rng, keys.size())];
      const std::size_t begin = text.rfind('"', end - 1);
      const std::string key = text.substr(begin, end - begin + 2);
      const char* values[] = {"1", "\"x\"", "[]", "{}", "null", "0.5"};
      text.insert(begin, key + values[pick(rng, std::size(values))] + ", ");
      expectTwice = true;
      break;
    }
    case 1: {
      const std::size_t at = text.find_first_of("0123456789", pick(rng, text.size()));
      if (at == std::string::npos) break;
      const char* words[] = {"1e400", "-1e999", "NaN", "Infinity", "-", "1e", "0x10", "01"};
      text.replace(at, 1, words[pick(rng, std::size(words))]);
      break;
    }
    case 2:
      if (!text.empty()) text[pick(rng, text.size())] = char(rng());
      break;
    default:
      text.resize(pick(rng, text.size()));
      break;
  }
}

}  // namespace fltest
