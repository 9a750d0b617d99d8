#include "render/instance_arena.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fl {
namespace {

// What the build needs of an instance, in 20 bytes: the selection moves whole records, and the
// sphere bounds are taken from the centre and radius as they are needed.
struct Record {
  float c[3], r;
  int32_t inst;
};

// Box of the records' spheres and box of their centres.
struct Bounds {
  float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
  float clo[3] = {1e30f, 1e30f, 1e30f}, chi[3] = {-1e30f, -1e30f, -1e30f};
  void add(const Record& q) {
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], q.c[a] - q.r);
      hi[a] = std::max(hi[a], q.c[a] + q.r);
      clo[a] = std::min(clo[a], q.c[a]);
      chi[a] = std::max(chi[a], q.c[a]);
    }
  }
};

// The bounds of q[0..n), in that order; works on a local copy so they stay in registers.
Bounds boundsOf(const Record* q, int32_t n) {
  Bounds b;
  for (int32_t i = 0; i < n; ++i) b.add(q[i]);
  return b;
}

// The median selection on axis A; the axis fixed at compile time makes the compare a plain load.
template <int A>
void selectOn(Record* begin, Record* mid, Record* end) {
  std::nth_element(begin, mid, end, [](const Record& x, const Record& y) { return x.c[A] < y.c[A]; });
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
  std::vector<Record> recs;
  recs.reserve(insts.size());
  Bounds root;
  for (size_t i = 0; i < insts.size(); ++i) {
    const FLInst& in = insts[i];
    const int32_t k = std::max(std::min(in.nxf - 1, refSample), 0);
    const size_t at = size_t(in.xf) + 12 * size_t(k) + 9;
    if (in.xf < 0 || at + 3 > xforms.size()) continue;
    const float* c = xforms.data() + at;
    const float r = in.wrad;
    // NaN keys would break the median selection's ordering and let it run past the range.
    if (!(std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]) && std::isfinite(r))) continue;
    recs.push_back({{c[0], c[1], c[2]}, r, int32_t(i)});
    root.add(recs.back());
  }
  if (recs.empty()) return;
  const size_t n = recs.size();
  out.index.reserve(n);
  out.nodes.reserve(n);  // leaves hold 2 or more, so fewer than n nodes
  out.nodes.push_back(FLBVHNode{});
  std::vector<Range> stack{{0, 0, int32_t(n), root}};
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
      for (int32_t i = r.start; i < r.end; ++i) out.index.push_back(recs[size_t(i)].inst);
      continue;
    }
    int a = ey > ex ? 1 : 0;
    if (ez > std::max(ex, ey)) a = 2;
    const int32_t mid = (r.start + r.end) / 2;
    Record* q = recs.data();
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
