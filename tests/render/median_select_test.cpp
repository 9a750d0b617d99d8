// The instance hierarchy's median selection: the median in place, and elements moved as the GNU
// C++ library's std::nth_element moves them, so that hierarchies stay what they were. Ranges of
// 128 elements and more take the block partition; an input built against the median of three
// takes the heap selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "render/median_select.h"

namespace {

// Builds key sequences of several shapes, runs the selection on them and checks the result by
// order, by content and by exact element movement. Each element carries its starting index beside
// its key, so the tests can tell equal keys apart and see where every element went. The case table
// is crossed with the first, middle and last position, and the input is rebuilt from the same seed
// for each, so a failure message is enough to repeat it.
struct Elem {
  float key;
  int32_t id;  // where it started
};

enum class Keys { Random, FewValues, Equal, Ascending, Descending, SignedZeros, AgainstMedianOfThree };

// Advances the caller's state modulo 2^32. The low bits of such a generator repeat with short
// periods, so input() shifts out the lowest eight.
uint32_t lcg(uint32_t& s) { return s = s * 1664525u + 1013904223u; }

// Values the median of three does worst on: McIlroy's adversary, played against the library's
// selection, freezes each element's value only when a comparison needs it.
std::vector<float> adversaryKeys(int n) {
  // Frozen values count up from 0 and stay below n, so an unfrozen element compares greater than
  // every frozen one.
  const int gas = n;
  std::vector<int> val(size_t(n), gas), at(static_cast<size_t>(n));
  int solid = 0, candidate = -1;
  for (int i = 0; i < n; ++i) at[size_t(i)] = i;
  std::nth_element(at.begin(), at.begin() + n / 2, at.end(), [&](int x, int y) {
    // Of two unfrozen elements, the one last met against a frozen value is frozen first. That is
    // probably the pivot, which thus gets one of the lowest values left and splits the range
    // badly.
    if (val[size_t(x)] == gas && val[size_t(y)] == gas) val[size_t(x == candidate ? x : y)] = solid++;
    if (val[size_t(x)] == gas)
      candidate = x;
    else if (val[size_t(y)] == gas)
      candidate = y;
    return val[size_t(x)] < val[size_t(y)];
  });
  std::vector<float> keys(static_cast<size_t>(n));
  // Leftovers get the next higher values, which agrees with every answer already given; the keys
  // end up a permutation of 0 to n - 1.
  for (int i = 0; i < n; ++i) keys[size_t(i)] = float(val[size_t(i)] == gas ? solid++ : val[size_t(i)]);
  return keys;
}

std::vector<Elem> input(Keys kind, int n) {
  std::vector<float> keys(static_cast<size_t>(n));
  uint32_t s = uint32_t(n) * 7919u + uint32_t(kind);
  if (kind == Keys::AgainstMedianOfThree) keys = adversaryKeys(n);
  for (int i = 0; i < n && kind != Keys::AgainstMedianOfThree; ++i) {
    // 24 bits remain, which a float holds exactly; Random maps them to about -300 to 700.
    const uint32_t r = lcg(s) >> 8;
    switch (kind) {
      case Keys::Random: keys[size_t(i)] = float(r) / 16777216.0f * 1000.0f - 300.0f; break;
      case Keys::FewValues: keys[size_t(i)] = float(r % 3); break;
      case Keys::Equal: keys[size_t(i)] = 4.5f; break;
      case Keys::Ascending: keys[size_t(i)] = float(i); break;
      case Keys::Descending: keys[size_t(i)] = float(n - i); break;
      // The two zeros compare equal although their bits differ, so they must be treated as ties.
      case Keys::SignedZeros: keys[size_t(i)] = r % 2 ? 0.0f : -0.0f; break;
      case Keys::AgainstMedianOfThree: break;
    }
  }
  std::vector<Elem> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[size_t(i)] = {keys[size_t(i)], i};
  return v;
}

struct Case {
  Keys kind;
  int n;
};

std::vector<Case> cases() {
  std::vector<Case> c;
  for (Keys k : {Keys::Random, Keys::FewValues, Keys::Equal, Keys::Ascending, Keys::Descending, Keys::SignedZeros})
    for (int n : {1, 2, 3, 4, 5, 9, 127, 128, 129, 255, 256, 300, 1000, 5001}) c.push_back({k, n});
  for (int n : {64, 100, 1000, 4096}) c.push_back({Keys::AgainstMedianOfThree, n});
  return c;
}

std::string name(const Case& c, int nth) {
  return "keys " + std::to_string(int(c.kind)) + ", n " + std::to_string(c.n) + ", nth " + std::to_string(nth);
}

void select(std::vector<Elem>& v, int nth) {
  fl::medianSelect(v.data(), v.data() + nth, v.data() + v.size(), [](const Elem& e) { return e.key; });
}

TEST(MedianSelect, PutsTheNthInPlaceWithNothingOutOfOrderAroundIt) {
  for (const Case& c : cases())
    for (int nth : {0, c.n / 2, c.n - 1}) {
      std::vector<Elem> v = input(c.kind, c.n);
      std::vector<float> sorted(v.size());
      std::transform(v.begin(), v.end(), sorted.begin(), [](const Elem& e) { return e.key; });
      std::sort(sorted.begin(), sorted.end());
      select(v, nth);
      EXPECT_EQ(v[size_t(nth)].key, sorted[size_t(nth)]) << name(c, nth);
      for (int i = 0; i < c.n; ++i) {
        // Strict comparisons let keys equal to the nth lie on either side of it: with keys 0, 1,
        // 1, 2 and nth 1, the other 1 may follow.
        const bool outOfOrder = i < nth ? v[size_t(nth)].key < v[size_t(i)].key : v[size_t(i)].key < v[size_t(nth)].key;
        EXPECT_FALSE(outOfOrder) << name(c, nth) << " at " << i;
      }
      std::vector<int32_t> ids(v.size());
      std::transform(v.begin(), v.end(), ids.begin(), [](const Elem& e) { return e.id; });
      std::sort(ids.begin(), ids.end());
      // Catches an element lost or copied twice, which the key checks miss when all keys are
      // equal.
      for (int i = 0; i < c.n; ++i) ASSERT_EQ(ids[size_t(i)], i) << name(c, nth) << ": not a permutation";
    }
}

#if defined(__GLIBCXX__)
TEST(MedianSelect, MovesEveryElementAsTheGnuLibraryDoes) {
  for (const Case& c : cases())
    for (int nth : {0, c.n / 2, c.n - 1}) {
      std::vector<Elem> ours = input(c.kind, c.n), lib = ours;
      select(ours, nth);
      std::nth_element(lib.begin(), lib.begin() + nth, lib.end(),
                       [](const Elem& a, const Elem& b) { return a.key < b.key; });
      // Compares ids because equal keys would hide a different order of moves.
      for (int i = 0; i < c.n; ++i) ASSERT_EQ(ours[size_t(i)].id, lib[size_t(i)].id) << name(c, nth) << " at " << i;
    }
}
#endif

TEST(MedianSelect, EmptyAndPastTheEndLeaveTheRangeAlone) {
  // Keys run 6 down to 1, so sorting or selecting anything would change the ids.
  std::vector<Elem> v = input(Keys::Descending, 6);
  fl::medianSelect(v.data(), v.data() + 6, v.data() + 6, [](const Elem& e) { return e.key; });
  for (int i = 0; i < 6; ++i) EXPECT_EQ(v[size_t(i)].id, i);
  fl::medianSelect(v.data(), v.data(), v.data(), [](const Elem& e) { return e.key; });
}

}  // namespace
