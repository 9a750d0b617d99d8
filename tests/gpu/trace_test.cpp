// Ray tracing of 3D instances: one ray table run through the kernel program compiled as C++
// and on PoCL, and the hierarchy traversal on both.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "geometry/mesh.h"
#include "gpu/FLKernels.h"
#include "gpu/embedded.h"
#include "support/opencl_session.h"

namespace {

// An arena of hand-made records; offsets are words.
struct Arena {
  // Records sit here one after another, each starting on a whole word, so a word index is enough
  // to find one.
  std::vector<uint32_t> w;
  template <class T>
  int put(const T* p, size_t n) {
    // The offset returned is the length before growing, which is where the new record begins.
    const int at = static_cast<int>(w.size());
    // Bytes round up to whole words: 6 bytes give (6 + 3) / 4 = 2 words, the spare bytes staying
    // zero. Growing may move the storage, so a pointer from w.data() holds only until the next
    // put.
    w.resize(w.size() + (sizeof(T) * n + 3) / 4);
    std::memcpy(w.data() + at, p, sizeof(T) * n);
    return at;
  }
  template <class T>
  int put(const std::vector<T>& v) {
    return put(v.data(), v.size());
  }
};

// World-to-object map s I about centre c.
std::vector<float> scaled(float s, float cx, float cy, float cz) { return {s, 0, 0, 0, s, 0, 0, 0, s, cx, cy, cz}; }

// xf is a float offset counted from the start of the transform block, not from the start of the
// arena, and nxf is how many transforms the instance has. mesh indexes the mesh table; shapes that
// have no mesh keep -1.
FLInst inst(int kind, int xf, int nxf, int mesh = -1) {
  FLInst in{};
  in.kind = kind;
  in.xf = xf;
  in.nxf = nxf;
  in.mesh = mesh;
  in.wrad = 1.0f;
  return in;
}

// The scene every ray case reads: instances by name, each with its transforms, and one
// one-triangle mesh twice (flat, and with normals leaning towards +x).
enum Inst {
  kSphere10,  // radius 10 at (100, 50, 0)
  kSphere,
  kCube,
  kCylinder,
  kPyramid,
  kQuad,
  kTri,
  kMesh,
  kSmooth,
  // From here on the instances use a world-to-object map of zeros, which sends every ray to a
  // single object point with no direction. Each must report a miss rather than a NaN or a false
  // hit.
  kZeroSphere,
  kZeroCube,
  kZeroCylinder,
  kZeroPyramid,
  kZeroQuad,
  kZeroTri,
  kZeroMesh,
  kCount
};

// The frame refers to the arena by word offsets, not pointers, so the pair can be copied or
// uploaded to a device without patching anything.
struct TraceScene {
  FLFrame f{};
  Arena a;
};

// Builds the scene that kRays indexes. The order of insts below must follow enum Inst, since a
// case names its instance by that position.
TraceScene raysScene() {
  TraceScene s;
  // Whatever is not set below stays zero, nBvh included: these cases call fl_inst_hit on one
  // instance and need no scene hierarchy.
  std::memset(&s.f, 0, sizeof s.f);
  std::vector<float> xf;
  // Appends one 12-float map and returns where it starts within xf. The three calls below
  // therefore give 0, 12 and 24.
  auto add = [&](const std::vector<float>& m) {
    const int at = static_cast<int>(xf.size());
    xf.insert(xf.end(), m.begin(), m.end());
    return at;
  };
  // The map goes from world to object, so a factor of 0.1 makes the unit sphere ten times larger
  // in the world: radius 10.
  const int big = add(scaled(0.1f, 100, 50, 0)), unit = add(scaled(1, 0, 0, 0)), zero = add(scaled(0, 0, 0, 0));
  std::vector<FLInst> insts = {
      inst(FL_IT_SPHERE, big, 1),    inst(FL_IT_SPHERE, unit, 1),  inst(FL_IT_CUBE, unit, 1),
      inst(FL_IT_CYLINDER, unit, 1), inst(FL_IT_PYRAMID, unit, 1), inst(FL_IT_QUAD, unit, 1),
      inst(FL_IT_TRI, unit, 1),      inst(FL_IT_MESH, unit, 1, 0), inst(FL_IT_MESH, unit, 1, 1),
      inst(FL_IT_SPHERE, zero, 1),   inst(FL_IT_CUBE, zero, 1),    inst(FL_IT_CYLINDER, zero, 1),
      inst(FL_IT_PYRAMID, zero, 1),  inst(FL_IT_QUAD, zero, 1),    inst(FL_IT_TRI, zero, 1),
      inst(FL_IT_MESH, zero, 1, 0)};
  s.f.oInst = s.a.put(insts);
  s.f.nInst = static_cast<int>(insts.size());
  s.f.oXf = s.a.put(xf);
  // One leaf holding the single triangle: the last two numbers are the first triangle and the
  // count. The box is flat in z, so the traversal must also accept a box without thickness.
  FLBVHNode node{{-1, -1, 0}, {1, 1, 0}, 0, 1};
  const std::vector<uint32_t> tri = {0, 1, 2};
  const std::vector<float> verts = {-1, -1, 0, 1, -1, 0, -1, 1, 0};
  // The vector (1, 0, -0.2) has length sqrt(1.04); dividing by it gives unit normals.
  const float l = 1.0f / std::sqrt(1.04f);
  const std::vector<float> norms = {l, 0, -0.2f * l, l, 0, -0.2f * l, l, 0, -0.2f * l};
  FLMesh m[2] = {};
  m[0].oNodes = s.a.put(&node, 1);
  m[0].nNodes = 1;
  m[0].oTris = s.a.put(tri);
  m[0].nTris = 1;
  m[0].oVerts = s.a.put(verts);
  m[0].nVerts = 3;
  // A negative offset means the mesh has no vertex normals, and the face normal is used.
  m[0].oNorms = -1;
  // Copied only once m[0] is complete: both meshes share nodes, triangles and vertices, and differ
  // in their normals alone.
  m[1] = m[0];
  m[1].oNorms = s.a.put(norms);
  s.f.oMesh = s.a.put(m, 2);
  s.f.nMesh = 2;
  return s;
}

// One ray and its expected answer. On a miss only t is compared; for kSmooth the normal is checked
// by its properties, so the zeros in that row are placeholders.
struct RayCase {
  const char* what;
  int inst, sample;
  float o[3], d[3], tmax;
  float t;  // -1 miss
  float n[3];
  // 1 when the surface is met from within, or for a mesh from the back of the triangle.
  int inside;
};

const float kDiag = 0.70710678f;
// Distances follow from the shapes. The sphere of radius 10 seen from 100 away is hit at 90, so a
// limit of 89 misses it. The pyramid has its base at y = 1 and narrows to half width 0.5 at y = 0,
// so a ray from x = -5 meets it at 4.5. From within a solid the normal still points outwards,
// while quads and meshes turn theirs against the ray. A plane only 0.00005 away counts as a miss.
const RayCase kRays[] = {
    {"sphere r10 from the front", kSphere10, 0, {100, 50, -100}, {0, 0, 1}, FL_BIG, 90, {0, 0, -1}, 0},
    {"unit sphere from its centre", kSphere, 0, {0, 0, 0}, {0, 0, 1}, FL_BIG, 1, {0, 0, 1}, 1},
    {"sphere beyond tmax", kSphere10, 0, {100, 50, -100}, {0, 0, 1}, 89, -1, {0, 0, 0}, 0},
    {"cube from the front", kCube, 0, {0.5f, 0.5f, -3}, {0, 0, 1}, FL_BIG, 2, {0, 0, -1}, 0},
    {"cube from its centre", kCube, 0, {0, 0, 0}, {1, 0, 0}, FL_BIG, 1, {1, 0, 0}, 1},
    {"cube, a later sample takes the only transform", kCube, 5, {0.5f, 0.5f, -3}, {0, 0, 1}, FL_BIG, 2, {0, 0, -1}, 0},
    {"cylinder side", kCylinder, 0, {0, 0, -3}, {0, 0, 1}, FL_BIG, 2, {0, 0, -1}, 0},
    {"cylinder cap", kCylinder, 0, {0, -5, 0}, {0, 1, 0}, FL_BIG, 4, {0, -1, 0}, 0},
    {"pyramid base", kPyramid, 0, {0, 5, 0}, {0, -1, 0}, FL_BIG, 4, {0, 1, 0}, 0},
    {"pyramid side", kPyramid, 0, {-5, 0, 0}, {1, 0, 0}, FL_BIG, 4.5f, {-0.894427f, -0.447214f, 0}, 0},
    {"pyramid from its centre", kPyramid, 0, {0, 0, 0}, {1, 0, 0}, FL_BIG, 0.5f, {0.894427f, -0.447214f, 0}, 1},
    {"quad from the front", kQuad, 0, {0.2f, 0.3f, -2}, {0, 0, 1}, FL_BIG, 2, {0, 0, -1}, 0},
    {"quad from behind", kQuad, 0, {0.2f, 0.3f, 2}, {0, 0, -1}, FL_BIG, 2, {0, 0, 1}, 0},
    {"quad, parallel ray", kQuad, 0, {0.2f, 0.3f, -2}, {1, 0, 0}, FL_BIG, -1, {0, 0, 0}, 0},
    {"quad, origin on the plane", kQuad, 0, {0.2f, 0.3f, 0.00005f}, {0, 0, -1}, FL_BIG, -1, {0, 0, 0}, 0},
    {"triangle, outer half", kTri, 0, {0.6f, 0.6f, -2}, {0, 0, 1}, FL_BIG, -1, {0, 0, 0}, 0},
    {"triangle, inner half", kTri, 0, {-0.6f, 0.6f, -2}, {0, 0, 1}, FL_BIG, 2, {0, 0, -1}, 0},
    {"triangle, on the diagonal", kTri, 0, {0.5f, -0.5f, -2}, {0, 0, 1}, FL_BIG, 2, {0, 0, -1}, 0},
    {"mesh from its back", kMesh, 0, {-0.5f, -0.5f, -2}, {0, 0, 1}, FL_BIG, 2, {0, 0, -1}, 1},
    {"mesh from its front", kMesh, 0, {-0.5f, -0.5f, 2}, {0, 0, -1}, FL_BIG, 2, {0, 0, 1}, 0},
    {"mesh, outside its triangle", kMesh, 0, {0.6f, 0.6f, -2}, {0, 0, 1}, FL_BIG, -1, {0, 0, 0}, 0},
    {"zero map: sphere", kZeroSphere, 0, {1, 2, 3}, {0, 0, 1}, FL_BIG, -1, {0, 0, 0}, 0},
    {"zero map: cube", kZeroCube, 0, {1, 2, 3}, {0, 0, 1}, FL_BIG, -1, {0, 0, 0}, 0},
    {"zero map: cylinder", kZeroCylinder, 0, {1, 2, 3}, {0, 0, 1}, FL_BIG, -1, {0, 0, 0}, 0},
    {"zero map: pyramid", kZeroPyramid, 0, {1, 2, 3}, {0, 0, 1}, FL_BIG, -1, {0, 0, 0}, 0},
    {"zero map: quad", kZeroQuad, 0, {1, 2, 3}, {0, 0, 1}, FL_BIG, -1, {0, 0, 0}, 0},
    {"zero map: triangle", kZeroTri, 0, {1, 2, 3}, {0, 0, 1}, FL_BIG, -1, {0, 0, 0}, 0},
    {"zero map: mesh", kZeroMesh, 0, {1, 2, 3}, {0, 0, 1}, FL_BIG, -1, {0, 0, 0}, 0},
    // Normals lean towards +x; an oblique ray towards +x meets them at a silhouette.
    {"smooth normals at a silhouette",
     kSmooth,
     0,
     {-2.5f, -0.5f, -2},
     {kDiag, 0, kDiag},
     FL_BIG,
     2.828427f,
     {0, 0, 0},
     1},
};

// t, normal and inside for every case, through the host-compiled program.
std::vector<float> traceHost(const TraceScene& s) {
  // Five floats per case in table order: t, the normal, inside. The kernel t_inst_hit writes the
  // same layout, so checkRays can read either result.
  std::vector<float> out;
  for (const RayCase& c : kRays) {
    // Reset for each case, so a miss cannot carry over the normal of the case before.
    fv3 n = fv(0, 0, 0);
    int inside = 0;
    const float t = fl_inst_hit(&s.f, s.a.w.data(), c.inst, c.sample, fv(c.o[0], c.o[1], c.o[2]),
                                fv(c.d[0], c.d[1], c.d[2]), c.tmax, &n, &inside);
    out.insert(out.end(), {t, n.x, n.y, n.z, static_cast<float>(inside)});
  }
  return out;
}

// Appended to the kernel program text, whose types and functions it uses. Both kernels read nine
// floats per ray, but in different orders: t_inst_hit starts with instance and sample, t_trace
// ends with the any and skip values. The integers travel as floats, which is exact for numbers
// this small. Changing a layout here means changing the packing in the tests too.
const char* kTraceKernels = R"CL(
__kernel void t_inst_hit(__global const FLFrame* F, __global const uint* A, __global const float* R,
                         __global float* out) {
  int i = get_global_id(0), inside = 0;
  __global const float* r = R + 9 * i;
  fv3 n = fv(0.0f, 0.0f, 0.0f);
  float t = fl_inst_hit(F, A, (int)r[0], (int)r[1], fv(r[2], r[3], r[4]), fv(r[5], r[6], r[7]), r[8], &n, &inside);
  out[5 * i] = t;
  out[5 * i + 1] = n.x;
  out[5 * i + 2] = n.y;
  out[5 * i + 3] = n.z;
  out[5 * i + 4] = (float)inside;
}
__kernel void t_trace(__global const FLFrame* F, __global const uint* A, __global const float* R,
                      __global float* out) {
  int i = get_global_id(0), hit = -1;
  __global const float* r = R + 9 * i;
  float t = fl_trace(F, A, fv(r[0], r[1], r[2]), fv(r[3], r[4], r[5]), r[6], (int)r[7], (int)r[8], &hit);
  out[2 * i] = t;
  out[2 * i + 1] = (float)hit;
}
)CL";

// The session is created on first use and then shared, so the program text is handed over once for
// all the OpenCL tests in this process.
fltest::ClSession& traceSession() {
  static fltest::ClSession cl(std::string(fl::kernelProgramText()) + kTraceKernels);
  return cl;
}

// Packs the table in the order t_inst_hit unpacks it and runs one work item per case, the item's
// global id being the row.
std::vector<float> traceOpenCL(const TraceScene& s) {
  std::vector<float> rays;
  for (const RayCase& c : kRays)
    rays.insert(rays.end(), {static_cast<float>(c.inst), static_cast<float>(c.sample), c.o[0], c.o[1], c.o[2], c.d[0],
                             c.d[1], c.d[2], c.tmax});
  const size_t n = std::size(kRays);
  fltest::ClSession& cl = traceSession();
  // Arena sizes are in words, hence the factor of 4 for bytes.
  cl_mem F = cl.buffer(sizeof s.f, &s.f), A = cl.buffer(s.a.w.size() * 4, s.a.w.data());
  cl_mem R = cl.buffer(rays.size() * 4, rays.data()), O = cl.buffer(n * 5 * 4);
  // The arguments go by position and must match the kernel's parameters: frame, arena, rays,
  // results.
  cl.run("t_inst_hit", {fltest::clArg(F), fltest::clArg(A), fltest::clArg(R), fltest::clArg(O)}, n, 1);
  std::vector<float> out(n * 5);
  cl.read(O, out.size() * 4, out.data());
  return out;
}

// Compares one set of results with the table, five floats per case, so host and device are held to
// the same numbers.
void checkRays(const std::vector<float>& got, const char* where) {
  for (size_t i = 0; i < std::size(kRays); ++i) {
    const RayCase& c = kRays[i];
    const float* g = got.data() + 5 * i;
    SCOPED_TRACE(std::string(where) + ": " + c.what);
    // A miss is the exact value -1, not merely something negative. Normal and inside are left
    // unchecked.
    if (c.t < 0) {
      EXPECT_EQ(g[0], -1.0f);
      continue;
    }
    // At t = 90 this allows 0.0009; for t below 1 the tolerance stays at 0.00001.
    EXPECT_NEAR(g[0], c.t, 1e-5f * std::fmax(1.0f, c.t));  // relative: 0.1 has no exact float
    EXPECT_EQ(g[4], static_cast<float>(c.inside));
    if (c.inst == kSmooth) {
      // Tilted just past grazing: never along the ray, unit length.
      EXPECT_LT(g[1] * c.d[0] + g[2] * c.d[1] + g[3] * c.d[2], 0.0f);
      EXPECT_NEAR(g[1] * g[1] + g[2] * g[2] + g[3] * g[3], 1.0f, 1e-5f);
      continue;
    }
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(g[1 + k], c.n[k], 1e-5f) << "normal " << k;
  }
}

TEST(InstanceRays, HostCompiledTable) { checkRays(traceHost(raysScene()), "host"); }

TEST(InstanceRays, OpenCLTable) { checkRays(traceOpenCL(raysScene()), "PoCL"); }

// A normal goes back to the world through the transpose of the linear part. For object (1, 0, 0)
// that picks the map's first row, (0, 0.5, 0), which normalises to +y. Applying the map
// untransposed would pick the first column and give -y, so the quarter turn tells the two apart.
// The centre (3, 4, 5) must have no influence.
TEST(InstanceRays, WorldNormalThroughTheTransposedMap) {
  TraceScene s = raysScene();
  // A map turning world x into object y (a quarter turn about z) and scaling by 0.5.
  const std::vector<float> turn = {0, 0.5f, 0, -0.5f, 0, 0, 0, 0, 0.5f, 3, 4, 5};
  // Taken before the put, so it is the offset at which the new map will start.
  const int at = static_cast<int>(s.a.w.size());
  s.a.put(turn);
  // xf counts from oXf, so the arena offset has to be made relative. The new map need not adjoin
  // the others.
  FLInst in = inst(FL_IT_CUBE, at - s.f.oXf, 1);
  // Records are addressed in words: the record size divided by 4, times the index. The copy comes
  // after the put, which may have moved the storage.
  std::memcpy(s.a.w.data() + s.f.oInst + sizeof(FLInst) / 4 * kCube, &in, sizeof in);  // replace the cube
  // World (0, 1, 0) lands on object (0.5, 0, 0): object +x faces world +y.
  const fv3 n = fl_inst_normal(&s.f, s.a.w.data(), kCube, 0, fv(1, 0, 0));
  EXPECT_NEAR(n.x, 0.0f, 1e-6f);
  EXPECT_NEAR(n.y, 1.0f, 1e-6f);
  EXPECT_NEAR(n.z, 0.0f, 1e-6f);
}

// Three unit spheres on the z axis at 10, 20 and 30 under a hand-made hierarchy: the root
// splits into a leaf of {0} and a leaf of {2, 1} (listed far first), which the traversal,
// taking the second child first, visits first.
TraceScene traceScene() {
  TraceScene s;
  std::memset(&s.f, 0, sizeof s.f);
  std::vector<float> xf;
  // The maps land at float offsets 0, 12 and 24, the values given to the three instances below.
  for (float z : {10.0f, 20.0f, 30.0f}) {
    const std::vector<float> m = scaled(1, 0, 0, z);
    xf.insert(xf.end(), m.begin(), m.end());
  }
  const std::vector<FLInst> insts = {inst(FL_IT_SPHERE, 0, 1), inst(FL_IT_SPHERE, 12, 1), inst(FL_IT_SPHERE, 24, 1)};
  s.f.oInst = s.a.put(insts);
  s.f.nInst = 3;
  s.f.oXf = s.a.put(xf);
  // The last two numbers are an index and a count. With count 0 the node is inner and the index is
  // its first child, the second following it: here nodes 1 and 2. Otherwise they select a run of
  // the index list: node 1 takes one entry from position 2, node 2 takes two from position 0.
  const FLBVHNode nodes[3] = {
      {{-1, -1, 9}, {1, 1, 31}, 1, 0}, {{-1, -1, 9}, {1, 1, 11}, 2, 1}, {{-1, -1, 19}, {1, 1, 31}, 0, 2}};
  s.f.oBvh = s.a.put(nodes, 3);
  s.f.nBvh = 3;
  // Read through the leaves, node 1 holds sphere 0 and node 2 holds spheres 2 and 1 in that order.
  const std::vector<int> idx = {2, 1, 0};
  s.f.oBvhIdx = s.a.put(idx);
  return s;
}

// One call of fl_trace and its answer. A non-zero any accepts the first hit found, skip is an
// instance to ignore (-1 for none), and a miss gives -1 for both t and hit.
struct TraceCase {
  const char* what;
  float tmax;
  int any, skip;
  bool noHierarchy;
  float t;
  int hit;
};
// Each sphere is met one unit before its centre, so the candidates are 9, 19 and 29. Any-hit
// visits the leaf {2, 1} first and tests sphere 2 first, hence 29 rather than the nearest. A limit
// of 8.5 falls short of 9.
const TraceCase kTraces[] = {
    {"nearest", FL_BIG, 0, -1, false, 9, 0},
    {"skip the nearest", FL_BIG, 0, 0, false, 19, 1},
    {"any hit stops at the first blocker it tests", FL_BIG, 1, -1, false, 29, 2},
    {"limit short of every sphere", 8.5f, 0, -1, false, -1, -1},
    {"no hierarchy", FL_BIG, 0, -1, true, -1, -1},
};

TEST(InstanceRays, TraceHostAndOpenCL) {
  const TraceScene s = traceScene();
  std::vector<float> rays, host;
  for (const TraceCase& c : kTraces) {
    // Only the frame is copied; every case reads the same arena. With nBvh at 0 nothing is hit,
    // although the three instances are still there.
    FLFrame f = s.f;
    if (c.noHierarchy) f.nBvh = 0;
    // No case expects 7, so a trace that forgets to write its answer shows up, on a miss as well.
    int hit = 7;
    const float t = fl_trace(&f, s.a.w.data(), fv(0, 0, 0), fv(0, 0, 1), c.tmax, c.any, c.skip, &hit);
    host.insert(host.end(), {t, static_cast<float>(hit)});
    rays.insert(rays.end(), {0, 0, 0, 0, 0, 1, c.tmax, static_cast<float>(c.any), static_cast<float>(c.skip)});
  }
  // PoCL: one frame without a hierarchy beside the other, chosen per case.
  fltest::ClSession& cl = traceSession();
  FLFrame none = s.f;
  none.nBvh = 0;
  cl_mem F = cl.buffer(sizeof s.f, &s.f), Fn = cl.buffer(sizeof none, &none),
         A = cl.buffer(s.a.w.size() * 4, s.a.w.data());
  std::vector<float> gpu;
  // The frame is a kernel argument, not part of the ray, so each case needs a run of its own with
  // a single work item reading ray 0.
  for (size_t i = 0; i < std::size(kTraces); ++i) {
    cl_mem R = cl.buffer(9 * 4, rays.data() + 9 * i), O = cl.buffer(2 * 4);
    cl.run("t_trace",
           {fltest::clArg(kTraces[i].noHierarchy ? Fn : F), fltest::clArg(A), fltest::clArg(R), fltest::clArg(O)}, 1,
           1);
    float o[2];
    cl.read(O, sizeof o, o);
    gpu.insert(gpu.end(), {o[0], o[1]});
  }
  for (size_t i = 0; i < std::size(kTraces); ++i) {
    const TraceCase& c = kTraces[i];
    SCOPED_TRACE(c.what);
    for (const std::vector<float>* got : {&host, &gpu}) {
      // Host and device must each match the table; they are not compared with one another.
      EXPECT_NEAR((*got)[2 * i], c.t, 1e-5f);
      EXPECT_EQ((*got)[2 * i + 1], static_cast<float>(c.hit));
    }
  }
}

// Eight triangles in the plane z = 0 whose boxes share the origin as their centre, the first with
// its corners reversed, under the hierarchy the model build gives them. A ray down through
// (-1/16, -1/16) meets all eight at t = 2 exactly (dyadic corners); the first of them in the
// model's order is the one reported, as when they were one leaf: met from its back, it says
// inside, where every other would not.
TEST(InstanceRays, CoincidentTrianglesMetInTheirOrder) {
  fl::Mesh mesh;
  for (int t = 0; t < 8; ++t) {
    // Half sizes run from 0.25 to 2 in steps of 0.25. Even the smallest triangle contains (-1/16,
    // -1/16): both coordinates exceed -0.25 and their sum is below 0.
    const float h = 0.25f * float(t + 1);
    const int32_t b = int32_t(mesh.positions.size() / 3);
    mesh.positions.insert(mesh.positions.end(), {-h, -h, 0, h, -h, 0, -h, h, 0});
    // The swapped corners turn this triangle's front towards -z, so a ray travelling down meets
    // its back. That makes it the one triangle whose hit reports inside = 1.
    if (t == 0)
      mesh.indices.insert(mesh.indices.end(), {b, b + 2, b + 1});
    else
      mesh.indices.insert(mesh.indices.end(), {b, b + 1, b + 2});
  }
  // Nodes and indices are copied into the arena only after this call, so that the leaves and the
  // triangle order they refer to belong together.
  mesh.buildBvh();
  ASSERT_GT(mesh.bvhNodes.size(), 1u);  // more than one leaf to meet in order

  TraceScene s;
  std::memset(&s.f, 0, sizeof s.f);
  s.f.oXf = s.a.put(scaled(1, 0, 0, 0));
  const FLInst in = inst(FL_IT_MESH, 0, 1, 0);
  s.f.oInst = s.a.put(&in, 1);
  s.f.nInst = 1;
  FLMesh m{};
  m.oNodes = s.a.put(mesh.bvhNodes);
  m.nNodes = static_cast<int>(mesh.bvhNodes.size());
  m.oTris = s.a.put(mesh.indices);
  m.nTris = static_cast<int>(mesh.indices.size() / 3);
  m.oVerts = s.a.put(mesh.positions);
  m.nVerts = static_cast<int>(mesh.positions.size() / 3);
  m.oNorms = -1;
  s.f.oMesh = s.a.put(&m, 1);
  s.f.nMesh = 1;

  // The t_inst_hit layout: instance 0, sample 0, origin, direction, limit. The host call below
  // takes its ray from the same array.
  const float ray[9] = {0, 0, -0.0625f, -0.0625f, 2, 0, 0, -1, FL_BIG};
  fv3 n = fv(0, 0, 0);
  int inside = 0;
  const float t = fl_inst_hit(&s.f, s.a.w.data(), 0, 0, fv(ray[2], ray[3], ray[4]), fv(ray[5], ray[6], ray[7]), ray[8],
                              &n, &inside);
  fltest::ClSession& cl = traceSession();
  cl_mem F = cl.buffer(sizeof s.f, &s.f), A = cl.buffer(s.a.w.size() * 4, s.a.w.data());
  cl_mem R = cl.buffer(sizeof ray, ray), O = cl.buffer(5 * 4);
  cl.run("t_inst_hit", {fltest::clArg(F), fltest::clArg(A), fltest::clArg(R), fltest::clArg(O)}, 1, 1);
  float gpu[5];
  cl.read(O, sizeof gpu, gpu);
  const float host[5] = {t, n.x, n.y, n.z, static_cast<float>(inside)};
  const float* const results[] = {host, gpu};
  for (const float* got : results) {
    SCOPED_TRACE(got == host ? "host" : "PoCL");
    // Compared exactly: the tie between the eight triangles exists only if each gives precisely 2,
    // and only then does their order decide.
    EXPECT_EQ(got[0], 2.0f);
    EXPECT_EQ(got[3], 1.0f);  // the normal faces the ray
    EXPECT_EQ(got[4], 1.0f);
  }
}

}  // namespace
