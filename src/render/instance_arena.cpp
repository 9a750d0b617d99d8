#include "render/instance_arena.h"

#include <algorithm>
#include <cmath>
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

// Box of the records' spheres and box of their centres.
struct Bounds {
  float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
  float clo[3] = {1e30f, 1e30f, 1e30f}, chi[3] = {-1e30f, -1e30f, -1e30f};
};

// min and max as std::min(m, v) and std::max(m, v) take them.
inline float lower(float m, float v) { return v < m ? v : m; }
inline float upper(float m, float v) { return m < v ? v : m; }

// The bounds of q[0..n), in that order; twelve named accumulators, so they stay in registers.
Bounds boundsOf(const Record* q, int32_t n) {
  float lx = 1e30f, ly = 1e30f, lz = 1e30f, hx = -1e30f, hy = -1e30f, hz = -1e30f;
  float cxl = 1e30f, cyl = 1e30f, czl = 1e30f, cxh = -1e30f, cyh = -1e30f, czh = -1e30f;
  for (int32_t i = 0; i < n; ++i) {
    const float x = q[i].c[0], y = q[i].c[1], z = q[i].c[2], r = q[i].r;
    lx = lower(lx, x - r);
    hx = upper(hx, x + r);
    cxl = lower(cxl, x);
    cxh = upper(cxh, x);
    ly = lower(ly, y - r);
    hy = upper(hy, y + r);
    cyl = lower(cyl, y);
    cyh = upper(cyh, y);
    lz = lower(lz, z - r);
    hz = upper(hz, z + r);
    czl = lower(czl, z);
    czh = upper(czh, z);
  }
  return Bounds{{lx, ly, lz}, {hx, hy, hz}, {cxl, cyl, czl}, {cxh, cyh, czh}};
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
