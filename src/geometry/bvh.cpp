#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "platform/large_array.h"
#include "geometry/fnv1a.h"
#include "geometry/mesh.h"

namespace fl {
namespace {

constexpr int kBins = 12;
constexpr int kMaxInnerDepth = 39;
constexpr uint32_t kLeafSize = 4;
// Ranges up to this size are split by splitSmall (a 16-bit mask of sides).
constexpr uint32_t kSmall = 16;
// From this size on binRange takes its large-range form.
constexpr std::ptrdiff_t kLargeFrom = 4096;

// One triangle during the build. The records move with the partitions, so every pass over a
// range reads memory in order; the triangles themselves move once, at the end.
struct Prim {
  float lo[3];
  float hi[3];
  uint32_t triangle;
  int32_t bin;  // of the latest binning of a range below kLargeFrom, read by its partition
};

// x, y, z in the first three lanes; the fourth is carried along and never read (loads of a
// corner take the next field with it). min and max take their operands in the order of
// std::min(a, b) and std::max(a, b), which they equal lane by lane.
#if defined(__SSE2__)
struct V4 {
  __m128 v;
};
inline V4 load4(const float* p) { return {_mm_loadu_ps(p)}; }
inline V4 splat(float f) { return {_mm_set1_ps(f)}; }
inline V4 vmin(V4 a, V4 b) { return {_mm_min_ps(b.v, a.v)}; }
inline V4 vmax(V4 a, V4 b) { return {_mm_max_ps(b.v, a.v)}; }
inline V4 vsub(V4 a, V4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline V4 vadd(V4 a, V4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline V4 vmul(V4 a, V4 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline void store3(V4 a, float* to) {
  alignas(16) float t[4];
  _mm_store_ps(t, a.v);
  to[0] = t[0];
  to[1] = t[1];
  to[2] = t[2];
}
#else
struct V4 {
  float v[4];
};
inline V4 load4(const float* p) { return {{p[0], p[1], p[2], 0.0f}}; }
inline V4 splat(float f) { return {{f, f, f, f}}; }
template <class F>
inline V4 lanes(V4 a, V4 b, F f) {
  return {{f(a.v[0], b.v[0]), f(a.v[1], b.v[1]), f(a.v[2], b.v[2]), f(a.v[3], b.v[3])}};
}
inline V4 vmin(V4 a, V4 b) { return lanes(a, b, [](float x, float y) { return std::min(x, y); }); }
inline V4 vmax(V4 a, V4 b) { return lanes(a, b, [](float x, float y) { return std::max(x, y); }); }
inline V4 vsub(V4 a, V4 b) { return lanes(a, b, [](float x, float y) { return x - y; }); }
inline V4 vadd(V4 a, V4 b) { return lanes(a, b, [](float x, float y) { return x + y; }); }
inline V4 vmul(V4 a, V4 b) { return lanes(a, b, [](float x, float y) { return x * y; }); }
inline void store3(V4 a, float* to) { std::copy(a.v, a.v + 3, to); }
#endif

// A record's two corners; the fields after them are written by the caller.
inline void storeLoHi(V4 lo, V4 hi, Prim& p) {
#if defined(__SSE2__)
  _mm_storeu_ps(p.lo, lo.v);  // its fourth lane lands on hi[0], stored next
  _mm_storeu_ps(p.hi, hi.v);  // its fourth on the triangle
#else
  store3(lo, p.lo);
  store3(hi, p.hi);
#endif
}

// Three floats, not reading past them.
inline V4 load3(const float* p) {
#if defined(__SSE2__)
  return {_mm_movelh_ps(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p)), _mm_load_ss(p + 2))};
#else
  return {{p[0], p[1], p[2], 0.0f}};
#endif
}

struct Box {
  V4 lo = splat(1e30f);
  V4 hi = splat(-1e30f);

  void add(V4 l, V4 h) {
    lo = vmin(lo, l);
    hi = vmax(hi, h);
  }
  void add(const Box& b) { add(b.lo, b.hi); }
  float halfArea() const {
    float d[3];
    store3(vmax(vsub(hi, lo), splat(0.0f)), d);
    return d[0] * d[1] + d[1] * d[2] + d[2] * d[0];
  }
};

// A range still to be split, with the union of its triangles' boxes and of their centroids.
// Both unions are exact (min and max do not round), so they can come from the parent's bins
// and partition instead of another pass over the range.
struct WorkItem {
  int32_t node;
  uint32_t first;
  uint32_t end;
  int32_t depth;
  Box bounds;
  Box centres;
};

// The box centre, not the vertex mean.
inline float centroid(const Prim& p, int axis) { return (p.lo[axis] + p.hi[axis]) * 0.5f; }
inline V4 centroid(const Prim& p) { return vmul(vadd(load4(p.lo), load4(p.hi)), splat(0.5f)); }

// Truncated toward zero and clamped to the bins; a NaN lands in bin 0 instead of an undefined cast.
// The definition the SSE forms below follow (only builds without SSE call it).
[[maybe_unused]] inline int binOf(float c, float origin, float extent) {
  const float f = (c - origin) / extent * float(kBins);
  if (!(f > 0.0f)) return 0;
  if (f >= float(kBins - 1)) return kBins - 1;
  return int(f);
}

// binOf of one triangle. With SSE the same operations as the four-wide ones below, without
// binOf's branches, which every small range's extreme centroids would take differently.
inline int binOfCentre(float c, float origin, float extent) {
#if defined(__SSE2__)
  const __m128 f = _mm_mul_ss(_mm_div_ss(_mm_sub_ss(_mm_set_ss(c), _mm_set_ss(origin)), _mm_set_ss(extent)),
                              _mm_set_ss(float(kBins)));
  return _mm_cvttss_si32(_mm_min_ss(_mm_max_ss(f, _mm_setzero_ps()), _mm_set_ss(float(kBins - 1))));
#else
  return binOf(c, origin, extent);
#endif
}
inline int binAt(const Prim& p, int axis, float origin, float extent) {
  return binOfCentre(centroid(p, axis), origin, extent);
}

// The least centroid in [lowest, highest] whose bin is `split` or above, given that `lowest` is in
// a lower bin and `highest` is not. Every step of a bin's arithmetic rounds monotonically, so bins
// never fall as centroids grow: "bin >= split" is "centroid >= this", the search runs over the
// floats in their order.
float splitCentre(int split, float origin, float extent, float lowest, float highest) {
  auto key = [](float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u & 0x80000000u ? ~u : u | 0x80000000u;
  };
  auto value = [](uint32_t k) {
    const uint32_t u = k & 0x80000000u ? k & 0x7fffffffu : ~k;
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  };
  uint32_t below = key(lowest), above = key(highest);
  while (above - below > 1) {
    const uint32_t mid = below + (above - below) / 2;
    (binOfCentre(value(mid), origin, extent) >= split ? above : below) = mid;
  }
  return value(above);
}

void measure(const Prim* begin, const Prim* end, Box& bounds, Box& centres) {
  bounds = Box{};
  centres = Box{};
  for (const Prim* p = begin; p != end; ++p) {
    bounds.add(load4(p->lo), load4(p->hi));
    const V4 c = centroid(*p);
    centres.add(c, c);
  }
}

// Sorts the range's triangles into the bins along the axis, keeping each bin's count and box.
// The hottest loop of the build: with SSE four bins come from one division (the same operations
// in the same order as binOf, so the same bins: max(f, 0) gives 0 for a NaN, min caps at the
// last bin). A large range (kLarge) keeps no bins in the records, which would write every record
// back to memory, and fills two sets of bins, for even and odd places: neighbouring triangles
// mostly share a bin and would otherwise each wait for the other's store to it. The two sets'
// unions are the bins (min and max do not round). Every four triangles also take four bytes of
// the content hash, whose chain of multiplies runs alongside the binning.
template <bool kLarge>
void binRange(Prim* begin, Prim* end, int axis, float origin, float extent, uint32_t* count, Box* box,
              HashFeed& feed) {
  HashFeed local = feed;
  Box oddBox[kLarge ? kBins : 1];
  uint32_t oddCount[kLarge ? kBins : 1] = {};
  auto add = [&](Prim* p, int b, bool odd) {
    if constexpr (kLarge) {
      ++(odd ? oddCount : count)[b];
      (odd ? oddBox : box)[b].add(load4(p->lo), load4(p->hi));
    } else {
      p->bin = b;
      ++count[b];
      box[b].add(load4(p->lo), load4(p->hi));
    }
  };
  Prim* p = begin;
#if defined(__SSE2__)
  const __m128 half = _mm_set1_ps(0.5f), originV = _mm_set1_ps(origin), extentV = _mm_set1_ps(extent),
               binsV = _mm_set1_ps(float(kBins)), lastV = _mm_set1_ps(float(kBins - 1)), zero = _mm_setzero_ps();
  for (; end - p >= 4; p += 4) {
    const __m128 l = _mm_setr_ps(p[0].lo[axis], p[1].lo[axis], p[2].lo[axis], p[3].lo[axis]);
    const __m128 h = _mm_setr_ps(p[0].hi[axis], p[1].hi[axis], p[2].hi[axis], p[3].hi[axis]);
    const __m128 f = _mm_mul_ps(_mm_div_ps(_mm_sub_ps(_mm_mul_ps(_mm_add_ps(l, h), half), originV), extentV), binsV);
    alignas(16) int32_t b[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(b), _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(f, zero), lastV)));
    add(p, b[0], false);
    add(p + 1, b[1], true);
    add(p + 2, b[2], false);
    add(p + 3, b[3], true);
    local.step<4>();
  }
#endif
  for (; p != end; ++p) add(p, binAt(*p, axis, origin, extent), false);
  feed = local;
  if constexpr (kLarge)
    for (int b = 0; b < kBins; ++b) {
      count[b] += oddCount[b];
      box[b].add(oddBox[b]);
    }
}

// Moves the triangles whose bin is below `split` to the front and returns where the others
// begin. This is the standard library's partition for bidirectional iterators (a cursor from
// each end, one swap per misplaced pair), written out so that the centroid boxes of both sides
// are gathered on the way: the order it leaves is part of the model's content hash, so it must
// stay exactly this one.
template <class GoesUp>
Prim* partitionBins(Prim* first, Prim* last, GoesUp goesUp, Box& lowerCentres, Box& upperCentres) {
  // The boxes grow in locals, which stay in registers: through the references every triangle
  // would wait for the previous one's store.
  Box lower = lowerCentres, upper = upperCentres;
  auto toLower = [&](const Prim& p) {
    const V4 c = centroid(p);
    lower.add(c, c);
  };
  auto toUpper = [&](const Prim& p) {
    const V4 c = centroid(p);
    upper.add(c, c);
  };
  for (;;) {
    for (;;) {
      if (first == last) {
        lowerCentres = lower;
        upperCentres = upper;
        return first;
      }
      if (goesUp(*first)) break;
      toLower(*first);
      ++first;
    }
    toUpper(*first);
    --last;
    for (;;) {
      if (first == last) {
        lowerCentres = lower;
        upperCentres = upper;
        return first;
      }
      if (!goesUp(*last)) break;
      toUpper(*last);
      --last;
    }
    toLower(*last);
    std::swap(*first, *last);
    ++first;
  }
}

// bestSplit over the occupied bins only (`occupied` has bit b for bin b): for a few triangles,
// and the whole form where there is no SSE.
// An empty bin adds nothing to the box or count of either side (its box is the empty box, which
// min and max leave every union unchanged by), and a split just above one is never chosen, so the
// candidates and their costs are bestSplit's, with the same operations in the same order.
int bestSplitOccupied(const uint32_t* binCount, const Box* binBox, uint32_t occupied) {
  int bins[kBins];
  int k = 0;
  for (uint32_t m = occupied; m != 0; m &= m - 1) bins[k++] = std::countr_zero(m);
  float rightArea[kBins];
  uint32_t rightCount[kBins];
  Box acc;
  uint32_t accCount = 0;
  for (int j = k - 1; j >= 1; --j) {
    acc.add(binBox[bins[j]]);
    accCount += binCount[bins[j]];
    rightCount[j] = accCount;
    rightArea[j] = acc.halfArea();
  }
  Box left;
  uint32_t leftCount = 0;
  float bestCost = 1e30f;
  int best = -1;
  for (int j = 0; j + 1 < k; ++j) {
    left.add(binBox[bins[j]]);
    leftCount += binCount[bins[j]];
    const float cost = float(leftCount) * left.halfArea() + float(rightCount[j + 1]) * rightArea[j + 1];
    if (cost < bestCost) {
      bestCost = cost;
      best = bins[j] + 1;
    }
  }
  return best;
}

// The cheapest split of the bins by half surface area, -1 when no bin split leaves triangles on
// both sides; on equal costs the lower split. Only a split just above a non-empty bin counts: above
// an empty one it costs exactly what the split below it costs, so it could never win the tie.
// Empty bins are added all the same (their box adds nothing), which keeps the sweeps free of
// branches that small ranges would mispredict.
int bestSplit(const uint32_t* binCount, const Box* binBox) {
#if defined(__SSE2__)
  // Slot m is the split below bin m; slot 0 (nothing on the left) is never valid. The sweeps keep
  // each side's box sides, and the costs come four splits at a time: x*y + y*z + z*x and the
  // count-weighted sum in the same order as halfArea and the scalar form below (the counts, below
  // 2^31, convert alike from signed).
  alignas(16) float leftSides[kBins][4], rightSides[kBins][4];
  alignas(16) int32_t leftCount[kBins], rightCount[kBins], belowCount[kBins];
  Box acc;
  int32_t accCount = 0;
  for (int m = kBins - 1; m >= 1; --m) {
    acc.add(binBox[m]);
    accCount += int32_t(binCount[m]);
    rightCount[m] = accCount;
    _mm_store_ps(rightSides[m], vmax(vsub(acc.hi, acc.lo), splat(0.0f)).v);
  }
  Box left;
  accCount = 0;
  for (int m = 1; m < kBins; ++m) {
    left.add(binBox[m - 1]);
    accCount += int32_t(binCount[m - 1]);
    leftCount[m] = accCount;
    belowCount[m] = int32_t(binCount[m - 1]);
    _mm_store_ps(leftSides[m], vmax(vsub(left.hi, left.lo), splat(0.0f)).v);
  }
  _mm_store_ps(leftSides[0], _mm_setzero_ps());
  _mm_store_ps(rightSides[0], _mm_setzero_ps());
  leftCount[0] = rightCount[0] = belowCount[0] = 0;
  auto halfAreas = [](const float (*sides)[4]) {
    __m128 x = _mm_load_ps(sides[0]), y = _mm_load_ps(sides[1]), z = _mm_load_ps(sides[2]), w = _mm_load_ps(sides[3]);
    _MM_TRANSPOSE4_PS(x, y, z, w);
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, y), _mm_mul_ps(y, z)), _mm_mul_ps(z, x));
  };
  const __m128 none = _mm_set1_ps(__builtin_inff()), ceiling = _mm_set1_ps(1e30f);
  const __m128i zero = _mm_setzero_si128();
  static_assert(kBins % 4 == 0);
  __m128 cost[kBins / 4];
  for (int g = 0; g < kBins / 4; ++g) {
    const int m = g * 4;
    const __m128i lc = _mm_load_si128(reinterpret_cast<const __m128i*>(leftCount + m));
    const __m128i rc = _mm_load_si128(reinterpret_cast<const __m128i*>(rightCount + m));
    const __m128i bc = _mm_load_si128(reinterpret_cast<const __m128i*>(belowCount + m));
    const __m128 c = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(lc), halfAreas(leftSides + m)),
                                _mm_mul_ps(_mm_cvtepi32_ps(rc), halfAreas(rightSides + m)));
    // Valid: a non-empty bin just below, something on the right, and cheaper than the start.
    const __m128 empty = _mm_castsi128_ps(_mm_or_si128(_mm_cmpeq_epi32(bc, zero), _mm_cmpeq_epi32(rc, zero)));
    const __m128 valid = _mm_andnot_ps(empty, _mm_cmplt_ps(c, ceiling));
    cost[g] = _mm_or_ps(_mm_and_ps(valid, c), _mm_andnot_ps(valid, none));
  }
  // The least cost and the first split that has it.
  __m128 least = cost[0];
  for (int g = 1; g < kBins / 4; ++g) least = _mm_min_ps(least, cost[g]);
  least = _mm_min_ps(least, _mm_shuffle_ps(least, least, _MM_SHUFFLE(1, 0, 3, 2)));
  least = _mm_min_ps(least, _mm_shuffle_ps(least, least, _MM_SHUFFLE(2, 3, 0, 1)));
  if (!(_mm_cvtss_f32(least) < 1e30f)) return -1;
  unsigned at = 0;
  for (int g = 0; g < kBins / 4; ++g) at |= unsigned(_mm_movemask_ps(_mm_cmpeq_ps(cost[g], least))) << (4 * g);
  return std::countr_zero(at);
#else
  uint32_t occupied = 0;
  for (int b = 0; b < kBins; ++b) occupied |= uint32_t(binCount[b] != 0) << b;
  return bestSplitOccupied(binCount, binBox, occupied);
#endif
}

// Splits a range of more than kSmall triangles by its bins. Returns where the upper side begins,
// `begin` when the bins give no split (the range then still in its order).
Prim* splitBinned(Prim* begin, Prim* end, int axis, float origin, float extent, float highest, Box& lowerBounds,
                  Box& lowerCentres, Box& upperBounds, Box& upperCentres, HashFeed& feed) {
  Box binBox[kBins];
  uint32_t binCount[kBins] = {};
  // A large range keeps no bins: its partition compares centroids with the split's least one.
  // Smaller ranges keep them, a cheaper test than the search for it.
  const bool large = end - begin >= kLargeFrom;
  if (large) binRange<true>(begin, end, axis, origin, extent, binCount, binBox, feed);
  else binRange<false>(begin, end, axis, origin, extent, binCount, binBox, feed);
  const int best = bestSplit(binCount, binBox);
  if (best < 0) return begin;
  Prim* mid;
  if (large) {
    const float least = splitCentre(best, origin, extent, origin, highest);
    mid = partitionBins(begin, end, [=](const Prim& p) { return centroid(p, axis) >= least; }, lowerCentres,
                        upperCentres);
  } else {
    mid = partitionBins(begin, end, [=](const Prim& p) { return p.bin >= best; }, lowerCentres, upperCentres);
  }
  if (mid == end) return begin;  // nothing moved
  for (int b = 0; b < kBins; ++b) (b < best ? lowerBounds : upperBounds).add(binBox[b]);
  return mid;
}

// The same split for a range of at most kSmall triangles, where the set-up and the unpredictable
// branches of the general path cost more than the work: the bins come four at a time into a
// local array, and the partition's swaps from a mask of the triangles that go up. It leaves the
// order partitionBins leaves: the k-th upper triangle from the front trades places with the k-th
// lower one from the back, for as many as there are upper triangles in front of the split.
Prim* splitSmall(Prim* begin, uint32_t n, int axis, float origin, float extent, Box& lowerBounds, Box& lowerCentres,
                 Box& upperBounds, Box& upperCentres) {
  int32_t bins[kSmall];
#if defined(__SSE2__)
  const __m128 half = _mm_set1_ps(0.5f), originV = _mm_set1_ps(origin), extentV = _mm_set1_ps(extent),
               binsV = _mm_set1_ps(float(kBins)), lastV = _mm_set1_ps(float(kBins - 1)), zero = _mm_setzero_ps();
  for (uint32_t i = 0; i < n; i += 4) {
    // Past the end the last triangle again; those lanes are not read.
    const Prim* q0 = begin + i;
    const Prim* q1 = begin + std::min(i + 1, n - 1);
    const Prim* q2 = begin + std::min(i + 2, n - 1);
    const Prim* q3 = begin + std::min(i + 3, n - 1);
    const __m128 l = _mm_setr_ps(q0->lo[axis], q1->lo[axis], q2->lo[axis], q3->lo[axis]);
    const __m128 h = _mm_setr_ps(q0->hi[axis], q1->hi[axis], q2->hi[axis], q3->hi[axis]);
    const __m128 f = _mm_mul_ps(_mm_div_ps(_mm_sub_ps(_mm_mul_ps(_mm_add_ps(l, h), half), originV), extentV), binsV);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bins + i), _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(f, zero), lastV)));
  }
#else
  for (uint32_t i = 0; i < n; ++i) bins[i] = binAt(begin[i], axis, origin, extent);
#endif
  Box binBox[kBins];
  uint32_t binCount[kBins] = {};
  uint32_t occupied = 0;
  for (uint32_t i = 0; i < n; ++i) {
    ++binCount[bins[i]];
    binBox[bins[i]].add(load4(begin[i].lo), load4(begin[i].hi));
    occupied |= uint32_t(1) << bins[i];
  }
  const int best = bestSplitOccupied(binCount, binBox, occupied);
  if (best < 0) return begin;

  uint32_t up = 0, lowerCount = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const bool upper = bins[i] >= best;
    up |= uint32_t(upper) << i;
    lowerCount += !upper;
  }
  if (lowerCount == n) return begin;
  const uint32_t frontPlaces = (uint32_t(1) << lowerCount) - 1;
  uint32_t front = up & frontPlaces;                                      // upper ones in front
  uint32_t back = ~up & ((uint32_t(1) << n) - 1) & ~frontPlaces;          // lower ones behind
  while (front != 0) {
    const int i = std::countr_zero(front);
    const int j = 31 - std::countl_zero(back);
    std::swap(begin[i], begin[j]);
    front &= front - 1;
    back &= ~(uint32_t(1) << j);
  }
  Prim* const mid = begin + lowerCount;
  measure(begin, mid, lowerBounds, lowerCentres);
  measure(mid, begin + n, upperBounds, upperCentres);
  return mid;
}

// A triangle's nine corner coordinates as their bits, and an order over them.
struct Corners {
  uint32_t w[9];
};
inline bool operator==(const Corners& a, const Corners& b) {
  uint32_t differ = 0;
  for (int k = 0; k < 9; ++k) differ |= a.w[k] ^ b.w[k];
  return differ == 0;
}
inline bool operator<(const Corners& a, const Corners& b) {
  for (int k = 0; k < 9; ++k)
    if (a.w[k] != b.w[k]) return a.w[k] < b.w[k];
  return false;
}
inline uint64_t mixCorners(const Corners& c) {
  uint64_t h = 0x9e3779b97f4a7c15ull;
  for (int k = 0; k < 9; ++k) {
    h = (h ^ c.w[k]) * 0xbf58476d1ce4e5b9ull;
    h ^= h >> 31;
  }
  return h;
}

// The subtree of a range [first, end) of more than kLeafSize triangles whose centroids no split by
// position tells apart (repeated faces, mostly), at `node` and `depth`; the range keeps its order.
// A triangle that repeats an earlier one of the range corner for corner is in no leaf: a ray meets
// it exactly where it meets that one, and a tie keeps the first met, so it would never count. The
// runs of the others are cut into leaves of up to kLeafSize and the leaves halved by count in their
// order; a node deeper than kMaxBvhInnerDepth is one leaf over its whole run, repeats and all. The
// first child of such a split holds the later half: the traversal takes the second child first,
// so it meets the triangles in the order one leaf held them, and every tie goes as it did there.
void buildCoincident(std::vector<FLBVHNode>& nodes, int32_t node, const Prim* prims, uint32_t first, uint32_t end,
                     int32_t depth, const int32_t* indices, const float* positions) {
  const uint32_t n = end - first;
  auto corners = [&](uint32_t at) {
    Corners c;
    const int32_t* t = indices + std::size_t(prims[at].triangle) * 3;
    for (int k = 0; k < 3; ++k) std::memcpy(c.w + 3 * k, positions + std::size_t(t[k]) * 3, 12);
    return c;
  };

  // A triangle like the one before it repeats it. The first of each such run is looked up among
  // the others by a hash of its corners, then by the corners themselves: where a hash's group
  // holds triangles that differ, the group is ordered by corners (a sort, however many share it).
  std::vector<uint8_t> kept(n, 1);
  struct Key {
    uint64_t hash;
    uint32_t at;
  };
  std::vector<Key> keys;
  keys.reserve(n);  // touched only as far as it is filled
  Corners previous = corners(first);
  keys.push_back({mixCorners(previous), first});
  for (uint32_t at = first + 1; at < end; ++at) {
    const Corners c = corners(at);
    if (c == previous)
      kept[at - first] = 0;
    else
      keys.push_back({mixCorners(c), at});
    previous = c;
  }
  std::sort(keys.begin(), keys.end(),
            [](const Key& a, const Key& b) { return a.hash != b.hash ? a.hash < b.hash : a.at < b.at; });
  for (std::size_t g = 0; g < keys.size();) {
    std::size_t e = g + 1;
    while (e < keys.size() && keys[e].hash == keys[g].hash) ++e;
    const Corners lead = corners(keys[g].at);
    bool alike = true;
    for (std::size_t k = g + 1; k < e && alike; ++k) alike = corners(keys[k].at) == lead;
    if (!alike)
      std::sort(keys.begin() + std::ptrdiff_t(g), keys.begin() + std::ptrdiff_t(e), [&](const Key& a, const Key& b) {
        const Corners ca = corners(a.at), cb = corners(b.at);
        return ca == cb ? a.at < b.at : ca < cb;
      });
    // In place order within equal corners: each after the first of its corners repeats it.
    for (std::size_t k = g + 1; k < e; ++k)
      if (alike || corners(keys[k].at) == corners(keys[k - 1].at)) kept[keys[k].at - first] = 0;
    g = e;
  }
  std::vector<Key>().swap(keys);

  // The leaves: [begin, end) of the order each.
  struct Piece {
    uint32_t begin, end;
  };
  std::vector<Piece> pieces;
  for (uint32_t at = first; at < end; ++at) {
    if (!kept[at - first]) continue;
    if (!pieces.empty() && pieces.back().end == at && at - pieces.back().begin < kLeafSize)
      ++pieces.back().end;
    else
      pieces.push_back({at, at + 1});
  }

  struct Span {
    int32_t node;
    uint32_t from, to;  // pieces
    int32_t depth;
  };
  std::vector<Span> stack{{node, 0, uint32_t(pieces.size()), depth}};
  while (!stack.empty()) {
    const Span s = stack.back();
    stack.pop_back();
    const uint32_t begin = pieces[s.from].begin, last = pieces[s.to - 1].end;
    Box bounds;
    for (uint32_t at = begin; at < last; ++at) bounds.add(load4(prims[at].lo), load4(prims[at].hi));
    FLBVHNode& nd = nodes[std::size_t(s.node)];
    store3(vsub(bounds.lo, splat(1e-6f)), nd.bmin);
    store3(vadd(bounds.hi, splat(1e-6f)), nd.bmax);
    if (s.to - s.from == 1 || s.depth > kMaxBvhInnerDepth) {
      nd.left = int32_t(begin);
      nd.count = int32_t(last - begin);
      continue;
    }
    const uint32_t mid = s.from + (s.to - s.from) / 2;
    const int32_t c = int32_t(nodes.size());
    nd.left = c;
    nd.count = 0;
    nodes.push_back(FLBVHNode{});  // invalidates nd
    nodes.push_back(FLBVHNode{});
    stack.push_back({c, mid, s.to, s.depth + 1});
    stack.push_back({c + 1, s.from, mid, s.depth + 1});
  }
}

// Builds the hierarchy and reorders the triangles; with kHash also takes the content hash on the
// way: `feed` (over positions and normals) runs alongside the largest loops, and the indices are
// hashed as their final order is written.
template <bool kHash>
void build(Mesh& mesh, HashFeed& feed, uint64_t& hash) {
  std::vector<FLBVHNode>& bvhNodes = mesh.bvhNodes;
  std::vector<int32_t>& indices = mesh.indices;
  const std::vector<float>& positions = mesh.positions;
  bvhNodes.clear();
  const std::size_t n = indices.size() / 3;
  auto noHierarchy = [&] {
    if constexpr (kHash) hash = fnv1a(feed.finish(), indices.data(), indices.size() * sizeof(int32_t));
  };
  if (n == 0) return noHierarchy();
  // An index is valid when below this as an unsigned number (a negative one never is).
  const std::size_t vertexLimit = std::min<std::size_t>(positions.size() / 3, std::size_t(INT32_MAX) + 1);

  LargeArray<Prim> prims(n);  // every field written below
  WorkItem root{0, 0, uint32_t(n), 0, {}, {}};  // measured on the way, as measure() would
  for (std::size_t t = 0; t < n; ++t) {
    const uint32_t i0 = uint32_t(indices[t * 3]), i1 = uint32_t(indices[t * 3 + 1]), i2 = uint32_t(indices[t * 3 + 2]);
    if ((i0 >= vertexLimit) | (i1 >= vertexLimit) | (i2 >= vertexLimit)) return noHierarchy();  // none over bad ones
    const V4 v0 = load3(&positions[std::size_t(i0) * 3]);
    const V4 v1 = load3(&positions[std::size_t(i1) * 3]);
    const V4 v2 = load3(&positions[std::size_t(i2) * 3]);
    const V4 lo = vmin(vmin(v0, v1), v2), hi = vmax(vmax(v0, v1), v2);
    Prim& p = prims[t];
    storeLoHi(lo, hi, p);
    p.triangle = uint32_t(t);
    p.bin = 0;
    root.bounds.add(lo, hi);
    const V4 c = vmul(vadd(lo, hi), splat(0.5f));
    root.centres.add(c, c);
  }

  reserveLarge(bvhNodes, 2 * n - 1);  // the most a tree with one triangle per leaf can need
  bvhNodes.push_back(FLBVHNode{});
  std::vector<WorkItem> stack;
  stack.reserve(128);
  stack.push_back(root);
  while (!stack.empty()) {
    const WorkItem item = stack.back();
    stack.pop_back();
    Prim* const begin = prims.data() + item.first;
    Prim* const end = prims.data() + item.end;

    FLBVHNode& node = bvhNodes[std::size_t(item.node)];
    store3(vsub(item.bounds.lo, splat(1e-6f)), node.bmin);
    store3(vadd(item.bounds.hi, splat(1e-6f)), node.bmax);
    float clo[3], chi[3];
    store3(item.centres.lo, clo);
    store3(item.centres.hi, chi);
    const float ex = chi[0] - clo[0], ey = chi[1] - clo[1], ez = chi[2] - clo[2];
    int axis = ey > ex ? 1 : 0;
    if (ez > (axis == 1 ? ey : ex)) axis = 2;
    const float extent = chi[axis] - clo[axis];
    const uint32_t count = item.end - item.first;
    if (count > kLeafSize && !(extent > 1e-12f)) {
      buildCoincident(bvhNodes, item.node, prims.data(), item.first, item.end, item.depth, indices.data(),
                      positions.data());
      continue;
    }
    if (count <= kLeafSize || item.depth > kMaxInnerDepth) {
      node.left = int32_t(item.first);
      node.count = int32_t(count);
      continue;
    }

    WorkItem lower{0, item.first, 0, item.depth + 1, {}, {}};
    WorkItem upper{0, 0, item.end, item.depth + 1, {}, {}};
    Prim* mid = count <= kSmall ? splitSmall(begin, count, axis, clo[axis], extent, lower.bounds, lower.centres,
                                             upper.bounds, upper.centres)
                                : splitBinned(begin, end, axis, clo[axis], extent, chi[axis], lower.bounds, lower.centres,
                                              upper.bounds, upper.centres, feed);
    if (mid == begin) {
      mid = begin + count / 2;
      std::nth_element(begin, mid, end,
                       [axis](const Prim& a, const Prim& b) { return centroid(a, axis) < centroid(b, axis); });
      measure(begin, mid, lower.bounds, lower.centres);
      measure(mid, end, upper.bounds, upper.centres);
    }

    const int32_t c = int32_t(bvhNodes.size());
    bvhNodes.push_back(FLBVHNode{});
    bvhNodes.push_back(FLBVHNode{});
    FLBVHNode& parent = bvhNodes[std::size_t(item.node)];
    parent.left = c;
    parent.count = 0;
    const uint32_t split = uint32_t(mid - prims.data());
    lower.node = c;
    lower.end = split;
    upper.node = c + 1;
    upper.first = split;
    stack.push_back(lower);
    stack.push_back(upper);
  }

  // The triangles move once, from a copy of the incoming order into the array itself. The
  // records are done with, so their memory holds the final order (4 bytes a triangle, each
  // written behind the record it was read from), then the copy (12 bytes a triangle): the
  // reordering takes no fresh memory.
  static_assert(sizeof(Prim) >= 4 * sizeof(uint32_t));
  unsigned char* const spare = reinterpret_cast<unsigned char*>(prims.data());
  for (std::size_t k = 0; k < n; ++k) {
    const uint32_t t = prims[k].triangle;
    std::memcpy(spare + k * 4, &t, 4);
  }
  unsigned char* const incoming = spare + n * 4;
  std::memcpy(incoming, indices.data(), n * 3 * sizeof(int32_t));
  uint64_t h = kHash ? feed.finish() : 0;
  for (std::size_t k = 0; k < n; ++k) {
    uint32_t t;
    std::memcpy(&t, spare + k * 4, 4);
    const unsigned char* const from = incoming + std::size_t(t) * 3 * sizeof(int32_t);
    std::memcpy(&indices[k * 3], from, 3 * sizeof(int32_t));
    if constexpr (kHash) h = fnv1aWord<12>(h, from);
  }
  indices.resize(n * 3);  // without a partial triangle the incoming array may have ended in
  hash = h;
}

}  // namespace

void Mesh::buildBvh() {
  HashFeed none;
  uint64_t unused = 0;
  build<false>(*this, none, unused);
}

uint64_t Mesh::buildBvhAndHash(uint64_t seed) {
  HashFeed feed(seed, positions.data(), positions.size() * sizeof(float), normals.data(),
                normals.size() * sizeof(float));
  uint64_t hash = 0;
  build<true>(*this, feed, hash);
  return hash;
}

}  // namespace fl
