// A bounded, deterministic fuzz run over the seed models: every prefix of each seed, then
// mutations drawn from a fixed-seed generator. Runs in every build, the sanitizer ones too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "geometry/mesh.h"
#include "support/support.h"
#include "tests/geometry/fuzz/obj_input_check.h"

namespace {

// Feeds OBJ text to checkObjInput from three sources: prefixes of the seed models, seeds altered
// by mutate, and random strings over a small alphabet. check turns a non-empty problem text into a
// fatal failure that prints the input. Both generators start from constants, so with unchanged
// fixtures a run repeats the same inputs.
std::vector<std::string> seeds() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(fltest::fixturePath("obj")))
    if (entry.path().extension() == ".obj") files.push_back(entry.path().string());
  // Directory order is unspecified; sorting fixes which seed each mutation round gets.
  std::sort(files.begin(), files.end());
  std::vector<std::string> texts;
  for (const auto& f : files) texts.push_back(fltest::readText(f));
  return texts;
}

void check(const std::string& input) {
  const std::string problem =
      objcheck::checkObjInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  ASSERT_TRUE(problem.empty()) << problem << "\ninput:\n" << input;
}

// Tokens that reach the reader's corners: statement words, separators, signs, exponents.
const char* const kTokens[] = {"v ", "vn ", "vt ", "f ", "\n", "\r\n", " ", "\t", "/", "//", "-", "+", ".",
                               "e", "E", "e-", "#", "0", "1", "-1", "9999999999999", "1e400", "0e400",
                               "1e30", "2e30", "nan", "inf", "\v", "\f", "\0", "f 1 2 3\n", "v 1 2 3\n"};

std::string mutate(const std::string& seed, std::mt19937& rng) {
  std::string s = seed;
  const int steps = 1 + int(rng() % 6);
  for (int k = 0; k < steps; ++k) {
    // Ranges over 0 to size inclusive, so an insertion can append; the flip and the delete clamp
    // it to the last byte.
    const std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 6) {
      case 0:  // flip a byte
        if (!s.empty()) s[std::min(at, s.size() - 1)] = char(rng() & 0xFF);
        break;
      case 1: {  // insert a token
        const char* t = kTokens[rng() % std::size(kTokens)];
        // The "\0" token reads as an empty C string, so the single zero byte is built explicitly.
        s.insert(at, t[0] ? std::string(t) : std::string(1, '\0'));
        break;
      }
      case 2:  // delete a run
        if (!s.empty()) s.erase(std::min(at, s.size() - 1), 1 + rng() % 8);
        break;
      case 3:  // duplicate a run
        if (!s.empty()) {
          const std::size_t from = rng() % s.size();
          // substr stops at the end of the text and returns a copy, so inserting into s cannot
          // disturb the run.
          s.insert(at, s.substr(from, 1 + rng() % 32));
        }
        break;
      case 4:  // cut the end off
        s.resize(at);
        break;
      default:  // a digit becomes another
        for (std::size_t i = at; i < s.size(); ++i)
          if (s[i] >= '0' && s[i] <= '9') {
            s[i] = char('0' + rng() % 10);
            break;
          }
        break;
    }
  }
  return s;
}

TEST(ObjFuzz, EveryPrefixOfTheSeeds) {
  const auto texts = seeds();
  ASSERT_GE(texts.size(), 5u);
  // Includes the empty text and the whole seed.
  for (const auto& text : texts)
    for (std::size_t n = 0; n <= text.size(); ++n) check(text.substr(0, n));
}

TEST(ObjFuzz, BoundedMutationRun) {
  const auto texts = seeds();
  std::mt19937 rng(20261216);
  // Rounds share one generator, so reproducing a late round means replaying the earlier ones.
  for (int round = 0; round < 20000; ++round) {
    const std::string& seed = texts[std::size_t(round) % texts.size()];
    check(mutate(seed, rng));
    // A fatal assertion leaves only check, so the loop must stop itself.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(ObjFuzz, RandomBytes) {
  std::mt19937 rng(7);
  const char alphabet[] = "vnft 0123456789/+-.eE#\n\r\t";
  for (int round = 0; round < 500; ++round) {
    std::string s(rng() % 200, ' ');
    // The subtraction keeps the terminating zero out of the draw.
    for (char& c : s) c = alphabet[rng() % (sizeof alphabet - 1)];
    check(s);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
