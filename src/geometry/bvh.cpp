#include <algorithm>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "geometry/mesh.h"

namespace fl {
namespace {

constexpr int kBins = 12;
constexpr int kMaxInnerDepth = 39;
constexpr uint32_t kLeafSize = 4;

// One triangle during the build. The records move with the partitions, so every pass over a
// range reads memory in order; the triangles themselves move once, at the end.
struct Prim {
  float lo[3];
  float hi[3];
  uint32_t triangle;
  int32_t bin;  // of the latest binning, reused by the partition
};

struct Box {
  float lo[3] = {1e30f, 1e30f, 1e30f};
  float hi[3] = {-1e30f, -1e30f, -1e30f};

  void add(const float* l, const float* h) {
    lo[0] = std::min(lo[0], l[0]);
    lo[1] = std::min(lo[1], l[1]);
    lo[2] = std::min(lo[2], l[2]);
    hi[0] = std::max(hi[0], h[0]);
    hi[1] = std::max(hi[1], h[1]);
    hi[2] = std::max(hi[2], h[2]);
  }
  void add(const Box& b) { add(b.lo, b.hi); }
  float halfArea() const {
    const float dx = std::max(hi[0] - lo[0], 0.0f), dy = std::max(hi[1] - lo[1], 0.0f),
                dz = std::max(hi[2] - lo[2], 0.0f);
    return dx * dy + dy * dz + dz * dx;
  }
};

// A range still to be split, with the union of its triangles' boxes and of their centroids.
// Both unions are exact (min and max do not round), so a child's can come from its bins.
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

// Truncated toward zero and clamped to the bins; a NaN lands in bin 0 instead of an undefined cast.
inline int binOf(float c, float origin, float extent) {
  const float f = (c - origin) / extent * float(kBins);
  if (!(f > 0.0f)) return 0;
  if (f >= float(kBins - 1)) return kBins - 1;
  return int(f);
}

void measure(const Prim* begin, const Prim* end, Box& bounds, Box& centres) {
  bounds = Box{};
  centres = Box{};
  for (const Prim* p = begin; p != end; ++p) {
    bounds.add(p->lo, p->hi);
    const float c[3] = {centroid(*p, 0), centroid(*p, 1), centroid(*p, 2)};
    centres.add(c, c);
  }
}


// Sorts the range's triangles into the bins along the axis, keeping each bin's count, box and
// centroid box. The hottest loop of the build: with SSE the three axes go in one register
// (the fourth lane carries neighbouring fields and is never read).
void binRange(Prim* begin, Prim* end, int axis, float origin, float extent, uint32_t* count, Box* box,
              Box* centres) {
#if defined(__SSE2__)
  __m128 lo[kBins], hi[kBins], clo[kBins], chi[kBins];
  for (int b = 0; b < kBins; ++b) {
    lo[b] = clo[b] = _mm_set1_ps(1e30f);
    hi[b] = chi[b] = _mm_set1_ps(-1e30f);
  }
  const __m128 half = _mm_set1_ps(0.5f);
  for (Prim* p = begin; p != end; ++p) {
    const int b = binOf(centroid(*p, axis), origin, extent);
    p->bin = b;
    ++count[b];
    const __m128 l = _mm_loadu_ps(p->lo), h = _mm_loadu_ps(p->hi);
    const __m128 c = _mm_mul_ps(_mm_add_ps(l, h), half);
    lo[b] = _mm_min_ps(lo[b], l);
    hi[b] = _mm_max_ps(hi[b], h);
    clo[b] = _mm_min_ps(clo[b], c);
    chi[b] = _mm_max_ps(chi[b], c);
  }
  for (int b = 0; b < kBins; ++b) {
    if (count[b] == 0) continue;
    float t[4];
    _mm_storeu_ps(t, lo[b]);
    std::copy(t, t + 3, box[b].lo);
    _mm_storeu_ps(t, hi[b]);
    std::copy(t, t + 3, box[b].hi);
    _mm_storeu_ps(t, clo[b]);
    std::copy(t, t + 3, centres[b].lo);
    _mm_storeu_ps(t, chi[b]);
    std::copy(t, t + 3, centres[b].hi);
  }
#else
  for (Prim* p = begin; p != end; ++p) {
    const float c[3] = {centroid(*p, 0), centroid(*p, 1), centroid(*p, 2)};
    const int b = binOf(c[axis], origin, extent);
    p->bin = b;
    ++count[b];
    box[b].add(p->lo, p->hi);
    centres[b].add(c, c);
  }
#endif
}

}  // namespace

void Mesh::buildBvh() {
  bvhNodes.clear();
  const std::size_t n = indices.size() / 3;
  if (n == 0) return;
  const std::size_t vertexCount = positions.size() / 3;
  for (std::size_t i = 0; i < n * 3; ++i)
    if (indices[i] < 0 || std::size_t(indices[i]) >= vertexCount) return;  // no hierarchy over bad indices

  std::vector<Prim> prims(n);
  for (std::size_t t = 0; t < n; ++t) {
    Prim& p = prims[t];
    const float* v0 = &positions[std::size_t(indices[t * 3]) * 3];
    const float* v1 = &positions[std::size_t(indices[t * 3 + 1]) * 3];
    const float* v2 = &positions[std::size_t(indices[t * 3 + 2]) * 3];
    for (int a = 0; a < 3; ++a) {
      p.lo[a] = std::min(std::min(v0[a], v1[a]), v2[a]);
      p.hi[a] = std::max(std::max(v0[a], v1[a]), v2[a]);
    }
    p.triangle = uint32_t(t);
    p.bin = 0;
  }

  bvhNodes.reserve(2 * n - 1);  // the most a tree with one triangle per leaf can need
  bvhNodes.push_back(FLBVHNode{});
  std::vector<WorkItem> stack;
  stack.reserve(128);
  {
    WorkItem root{0, 0, uint32_t(n), 0, {}, {}};
    measure(prims.data(), prims.data() + n, root.bounds, root.centres);
    stack.push_back(root);
  }
  while (!stack.empty()) {
    const WorkItem item = stack.back();
    stack.pop_back();
    Prim* const begin = prims.data() + item.first;
    Prim* const end = prims.data() + item.end;

    FLBVHNode& node = bvhNodes[std::size_t(item.node)];
    for (int a = 0; a < 3; ++a) {
      node.bmin[a] = item.bounds.lo[a] - 1e-6f;
      node.bmax[a] = item.bounds.hi[a] + 1e-6f;
    }
    const Box& centres = item.centres;
    const float ex = centres.hi[0] - centres.lo[0], ey = centres.hi[1] - centres.lo[1],
                ez = centres.hi[2] - centres.lo[2];
    int axis = ey > ex ? 1 : 0;
    if (ez > (axis == 1 ? ey : ex)) axis = 2;
    const float extent = centres.hi[axis] - centres.lo[axis];
    const uint32_t count = item.end - item.first;
    if (count <= kLeafSize || item.depth > kMaxInnerDepth || !(extent > 1e-12f)) {
      node.left = int32_t(item.first);
      node.count = int32_t(count);
      continue;
    }

    const float origin = centres.lo[axis];
    Box binBox[kBins], binCentres[kBins];
    uint32_t binCount[kBins] = {};
    binRange(begin, end, axis, origin, extent, binCount, binBox, binCentres);
    // Right-hand sides swept from the top, left-hand sides from the bottom.
    float rightArea[kBins];
    uint32_t rightCount[kBins];
    Box acc;
    uint32_t accCount = 0;
    for (int m = kBins - 1; m >= 1; --m) {
      acc.add(binBox[m]);
      accCount += binCount[m];
      rightArea[m] = acc.halfArea();
      rightCount[m] = accCount;
    }
    Box left;
    uint32_t leftCount = 0;
    float bestCost = 1e30f;
    int best = -1;
    for (int m = 1; m < kBins; ++m) {
      left.add(binBox[m - 1]);
      leftCount += binCount[m - 1];
      if (leftCount == 0 || rightCount[m] == 0) continue;
      const float cost = float(leftCount) * left.halfArea() + float(rightCount[m]) * rightArea[m];
      if (cost < bestCost) {
        bestCost = cost;
        best = m;
      }
    }

    WorkItem lower{0, item.first, 0, item.depth + 1, {}, {}};
    WorkItem upper{0, 0, item.end, item.depth + 1, {}, {}};
    Prim* mid = begin;
    if (best > 0) mid = std::partition(begin, end, [best](const Prim& p) { return p.bin < best; });
    if (best > 0 && mid != begin && mid != end) {
      for (int b = 0; b < kBins; ++b) {
        WorkItem& side = b < best ? lower : upper;
        side.bounds.add(binBox[b]);
        side.centres.add(binCentres[b]);
      }
    } else {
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

  std::vector<int32_t> reordered(n * 3);
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t t = prims[k].triangle;
    reordered[k * 3] = indices[t * 3];
    reordered[k * 3 + 1] = indices[t * 3 + 1];
    reordered[k * 3 + 2] = indices[t * 3 + 2];
  }
  indices = std::move(reordered);
}

}  // namespace fl
