#include "render/instance_arena.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "platform/large_array.h"
#include "render/median_select.h"

namespace fl {
namespace {

// What the build needs of an instance, in 20 bytes: the selection moves whole records, and the
// sphere bounds are taken from the centre and radius as they are needed.
struct Record {
  float c[3], r;
  int32_t inst;
};

static_assert(sizeof(Record) == 20 && offsetof(Record, r) == 12);

// Box of the records' spheres and box of their centres.
struct Bounds {
  float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
  float clo[3] = {1e30f, 1e30f, 1e30f}, chi[3] = {-1e30f, -1e30f, -1e30f};
};

// Four lanes: x, y, z and the radius, whose lane the bounds ignore.
typedef float Lanes __attribute__((vector_size(16)));

// min and max as std::min(m, v) and std::max(m, v) take them, lane by lane: on a tie the value
// already held stays, so a bound is the first of its equals in record order.
inline Lanes lower(Lanes m, Lanes v) { return v < m ? v : m; }
inline Lanes upper(Lanes m, Lanes v) { return m < v ? v : m; }

struct LaneBounds {
  Lanes lo = {1e30f, 1e30f, 1e30f, 1e30f}, hi = {-1e30f, -1e30f, -1e30f, -1e30f};
  Lanes clo = lo, chi = hi;
};

void add(LaneBounds& b, const Record& q) {
  Lanes v;
  std::memcpy(&v, &q, sizeof v);  // c[0..2], r
  const Lanes r = {v[3], v[3], v[3], v[3]};
  b.lo = lower(b.lo, v - r);
  b.hi = upper(b.hi, v + r);
  b.clo = lower(b.clo, v);
  b.chi = upper(b.chi, v);
}

// The bounds of q[0..n), as one pass in that order would take them. Taken as two halves, each
// in its own registers, then joined: since a tie keeps the value held, joining the halves'
// bounds in order gives the one pass's bits.
Bounds boundsOf(const Record* q, int32_t n) {
  LaneBounds a, b;
  const int32_t h = n / 2;
  for (int32_t i = 0; i < h; ++i) {  // the halves side by side, for two chains in flight
    add(a, q[i]);
    add(b, q[h + i]);
  }
  if (n & 1) add(b, q[n - 1]);
  const Lanes lo = lower(a.lo, b.lo), hi = upper(a.hi, b.hi), clo = lower(a.clo, b.clo), chi = upper(a.chi, b.chi);
  return Bounds{{lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}, {clo[0], clo[1], clo[2]}, {chi[0], chi[1], chi[2]}};
}

// The median selection on axis A; the axis fixed at compile time makes the key a plain load.
template <int A>
void selectOn(Record* begin, Record* mid, Record* end) {
  medianSelect(begin, mid, end, [](const Record& q) { return q.c[A]; });
}

// A node still to fill: its records at [start, end), their bounds already taken.
struct Range {
  int32_t node, start, end;
  Bounds b;
};

template <class T>
int32_t append(std::vector<uint32_t>& arena, const T* data, size_t count) {
  const int32_t at = int32_t(arena.size());
  arena.resize(arena.size() + (count * sizeof(T) + 3) / 4, 0);
  if (count) std::memcpy(arena.data() + at, data, count * sizeof(T));
  return at;
}

bool normalsPerVertex(const Mesh& m) { return !m.normals.empty() && m.normals.size() == m.positions.size(); }

}  // namespace

void buildInstanceHierarchy(const std::vector<FLInst>& insts, const std::vector<float>& xforms, int32_t refSample,
                            InstanceHierarchy& out) {
  out.nodes.clear();
  out.index.clear();
  // Fresh memory for a million records faults a page at a time; huge pages take few faults.
  LargeArray<Record> recs(insts.size());
  size_t n = 0;
  for (size_t i = 0; i < insts.size(); ++i) {
    const FLInst& in = insts[i];
    const int32_t k = std::max(std::min(in.nxf - 1, refSample), 0);
    const size_t at = size_t(in.xf) + 12 * size_t(k) + 9;
    if (in.xf < 0 || at + 3 > xforms.size()) continue;
    const float* c = xforms.data() + at;
    const float r = in.wrad;
    // NaN keys would break the median selection's ordering and let it run past the range.
    if (!(std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]) && std::isfinite(r))) continue;
    recs[n++] = Record{{c[0], c[1], c[2]}, r, int32_t(i)};
  }
  if (n == 0) return;
  reserveLarge(out.index, n);
  reserveLarge(out.nodes, n);  // leaves hold 2 or more, so fewer than n nodes
  out.nodes.push_back(FLBVHNode{});
  Record* const q = recs.data();
  std::vector<Range> stack{{0, 0, int32_t(n), boundsOf(q, int32_t(n))}};
  while (!stack.empty()) {
    const Range r = stack.back();
    stack.pop_back();
    FLBVHNode& nd = out.nodes[size_t(r.node)];
    std::memcpy(nd.bmin, r.b.lo, sizeof nd.bmin);
    std::memcpy(nd.bmax, r.b.hi, sizeof nd.bmax);
    const float ex = r.b.chi[0] - r.b.clo[0], ey = r.b.chi[1] - r.b.clo[1], ez = r.b.chi[2] - r.b.clo[2];
    if (r.end - r.start < 5 || std::max(ex, std::max(ey, ez)) <= 1e-6f) {
      nd.left = int32_t(out.index.size());
      nd.count = r.end - r.start;
      for (int32_t i = r.start; i < r.end; ++i) out.index.push_back(q[i].inst);
      continue;
    }
    int a = ey > ex ? 1 : 0;
    if (ez > std::max(ex, ey)) a = 2;
    const int32_t mid = (r.start + r.end) / 2;
    (a == 0 ? selectOn<0> : a == 1 ? selectOn<1> : selectOn<2>)(q + r.start, q + mid, q + r.end);
    // Each half's bounds in one pass, in the order its own node would have taken them.
    const Bounds lb = boundsOf(q + r.start, mid - r.start), rb = boundsOf(q + mid, r.end - mid);
    const int32_t left = int32_t(out.nodes.size());
    nd.left = left;
    nd.count = 0;
    out.nodes.push_back(FLBVHNode{});  // invalidates nd
    out.nodes.push_back(FLBVHNode{});
    stack.push_back({left, r.start, mid, lb});
    stack.push_back({left + 1, mid, r.end, rb});
  }
}

uint64_t meshWords(const std::vector<const Mesh*>& meshes) {
  uint64_t w = meshes.size() * (sizeof(FLMesh) / 4);
  for (const Mesh* m : meshes) {
    w += m->bvhNodes.size() * (sizeof(FLBVHNode) / 4) + m->indices.size() + m->positions.size();
    if (normalsPerVertex(*m)) w += m->normals.size();
  }
  return w;
}

int32_t appendMeshes(const std::vector<const Mesh*>& meshes, std::vector<uint32_t>& arena) {
  std::vector<FLMesh> recs;
  recs.reserve(meshes.size());
  for (const Mesh* m : meshes) {
    FLMesh r{};
    r.oNodes = append(arena, m->bvhNodes.data(), m->bvhNodes.size());
    r.nNodes = int32_t(m->bvhNodes.size());
    r.oTris = append(arena, m->indices.data(), m->indices.size());
    r.nTris = int32_t(m->indices.size() / 3);
    r.oVerts = append(arena, m->positions.data(), m->positions.size());
    r.nVerts = int32_t(m->positions.size() / 3);
    r.oNorms = normalsPerVertex(*m) ? append(arena, m->normals.data(), m->normals.size()) : -1;
    recs.push_back(r);
  }
  return append(arena, recs.data(), recs.size());
}

}  // namespace fl
