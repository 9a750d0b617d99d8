// Lighting and shadows of the kernel program on hand-made frames, each case run through the
// program compiled as C++ and on PoCL: light falloff and cones, shadow-map lookups and their
// filter, the shadow-map pass, ray-traced shadows and their visibility, subsurface light.
// Golden values come from the formulas worked in double (python), not from these functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "gpu/FLKernels.h"
#include "gpu/embedded.h"
#include "support/opencl_session.h"

namespace {

// A frame and its arena of hand-made records (offsets in words), lights and instances put
// by the cases, with one hierarchy leaf holding every instance.
struct ShadeScene {
  FLFrame f{};
  std::vector<uint32_t> a;
  std::vector<float> xf;
  std::vector<FLInst> insts;
  std::vector<FLLight> lights;
  std::vector<float> W;

  ShadeScene() { std::memset(&f, 0, sizeof f); }

  // An instance of `kind` whose world-to-object map is the rows m (9) about centre c.
  int inst(int kind, const std::vector<float>& m, fv3 c) {
    FLInst in{};
    in.kind = kind;
    in.xf = int(xf.size());
    in.nxf = 1;
    in.mesh = -1;
    in.a = 1;
    xf.insert(xf.end(), m.begin(), m.end());
    xf.insert(xf.end(), {c.x, c.y, c.z});
    insts.push_back(in);
    return int(insts.size()) - 1;
  }
  int light(const FLLight& l) {
    lights.push_back(l);
    return int(lights.size()) - 1;
  }
  template <class T>
  int put(const T* p, size_t n) {
    const int at = int(a.size());
    a.resize(a.size() + (sizeof(T) * n + 3) / 4);
    if (n) std::memcpy(a.data() + at, p, sizeof(T) * n);
    return at;
  }
  // Packs the arena: the lights, the instances, their transforms and a root leaf over them.
  void pack() {
    a.assign(1, 0);
    f.oLights = put(lights.data(), lights.size());
    f.nLights = int(lights.size());
    f.oInst = put(insts.data(), insts.size());
    f.nInst = int(insts.size());
    f.oXf = put(xf.data(), xf.size());
    std::vector<int> idx;
    for (int i = 0; i < f.nInst; ++i) idx.push_back(i);
    f.oBvhIdx = put(idx.data(), idx.size());
    FLBVHNode root{};
    for (int k = 0; k < 3; ++k) {
      root.bmin[k] = -1e6f;
      root.bmax[k] = 1e6f;
    }
    root.left = 0;
    root.count = f.nInst;
    f.oBvh = put(&root, 1);
    f.nBvh = f.nInst > 0 ? 1 : 0;
  }
};

FLLight pointLight(fv3 p, int shadows = 0, float darkness = 1) {
  FLLight l{};
  l.type = 2;
  l.px = p.x;
  l.py = p.y;
  l.pz = p.z;
  l.dz = 1;
  l.r = l.g = l.b = 1;
  l.shadows = shadows;
  l.darkness = darkness;
  l.sm = -1;
  return l;
}

// Map k of a light looking along f from eye, res x res at work-buffer offset, the way the
// build lays it out: right = norm(h x f), up = f x right.
FLShadowMap lightMap(fv3 eye, fv3 f, int res, float focal, int offset) {
  FLShadowMap m{};
  const fv3 h = std::fabs(f.x) < 0.9f ? fv(1, 0, 0) : fv(0, 1, 0);
  const fv3 r = vnorm(vcross(h, f)), u = vcross(f, r);
  const fv3 rows[3] = {r, u, f};
  for (int i = 0; i < 3; ++i) {
    m.m[4 * i] = rows[i].x;
    m.m[4 * i + 1] = rows[i].y;
    m.m[4 * i + 2] = rows[i].z;
    m.m[4 * i + 3] = -vdot(rows[i], eye);
  }
  m.focal = focal;
  m.cx = m.cy = float(res) / 2;
  m.res = res;
  m.offset = offset;
  return m;
}

// One shadowing point light at p owning the frame's first `maps` maps (bias 0.5), which the
// caller fills; instances put before are packed with it.
ShadeScene mappedLight(fv3 p, int maps, ShadeScene s = {}) {
  FLLight l = pointLight(p, 1);
  l.sm = 0;
  l.smCount = maps;
  s.light(l);
  s.pack();
  s.f.nSm = maps;
  s.f.smBias = 0.5f;
  return s;
}

// ---- the functions under test, on either side ----------------------------------------------

// One evaluation: the function, its inputs and its outputs (up to 5 floats).
enum Fn { kLightAt, kShadowMap, kShadowRt, kShade, kShEval };
struct Call {
  int fn;
  float in[16];
};
constexpr int kIn = 16, kOut = 5;

void evalHost(const FLFrame* F, const uint32_t* A, const float* W, const float* c, float* o) {
  const FLLight* L = FL_LIGHTS(F, A) + int(c[1]);
  const fv3 p = fv(c[2], c[3], c[4]);
  switch (int(c[0])) {
    case kLightAt: {
      fv3 d;
      float dist;
      o[0] = fl_light_at(L, p, &d, &dist);
      o[1] = d.x;
      o[2] = d.y;
      o[3] = d.z;
      o[4] = dist;
      break;
    }
    case kShadowMap: o[0] = fl_shadow_map(F, W, L, p); break;
    case kShadowRt: o[0] = fl_shadow_rt(F, A, L, p, fv(c[5], c[6], c[7]), int(c[8]), uint32_t(c[9])); break;
    case kShEval: {
      const fv3 e = fl_sh_eval(F, p);
      o[0] = e.x;
      o[1] = e.y;
      o[2] = e.z;
      break;
    }
    default: {  // c[1] the instance, c[15] the sample
      fv3 col = fl_shade(F, A, W, int(c[1]), int(c[15]), p, fv(c[5], c[6], c[7]), fv(c[8], c[9], c[10]),
                         fv(c[11], c[12], c[13]), 1, uint32_t(c[14]), &o[3]);
      o[0] = col.x;
      o[1] = col.y;
      o[2] = col.z;
    }
  }
}

const char* kShadeKernels = R"CL(
__kernel void t_eval(__global const FLFrame* F, __global const uint* A, __global const float* W,
                     __global const float* C, __global float* O) {
  int i = get_global_id(0);
  __global const float* c = C + 16 * i;
  __global float* o = O + 5 * i;
  __global const FLLight* L = FL_LIGHTS(F, A) + (int)c[1];
  fv3 p = fv(c[2], c[3], c[4]), d;
  float dist, vis;
  int fn = (int)c[0];
  if (fn == 0) {
    o[0] = fl_light_at(L, p, &d, &dist);
    o[1] = d.x;
    o[2] = d.y;
    o[3] = d.z;
    o[4] = dist;
  } else if (fn == 1) {
    o[0] = fl_shadow_map(F, W, L, p);
  } else if (fn == 2) {
    o[0] = fl_shadow_rt(F, A, L, p, fv(c[5], c[6], c[7]), (int)c[8], (uint)c[9]);
  } else if (fn == 4) {
    d = fl_sh_eval(F, p);
    o[0] = d.x;
    o[1] = d.y;
    o[2] = d.z;
  } else {
    d = fl_shade(F, A, W, (int)c[1], (int)c[15], p, fv(c[5], c[6], c[7]), fv(c[8], c[9], c[10]),
                 fv(c[11], c[12], c[13]), 1, (uint)c[14], &vis);
    o[0] = d.x;
    o[1] = d.y;
    o[2] = d.z;
    o[3] = vis;
  }
}
)CL";

fltest::ClSession& shadeSession() {
  static fltest::ClSession cl(std::string(fl::kernelProgramText()) + kShadeKernels);
  return cl;
}

// The calls' outputs, kOut floats each, on the host (opencl false) or on PoCL.
std::vector<float> eval(const ShadeScene& s, const std::vector<Call>& calls, bool opencl) {
  std::vector<float> in, out(calls.size() * kOut, 0.0f);
  for (const Call& c : calls) {
    in.push_back(float(c.fn));
    in.insert(in.end(), c.in + 1, c.in + kIn);
  }
  if (!opencl) {
    for (size_t i = 0; i < calls.size(); ++i) evalHost(&s.f, s.a.data(), s.W.data(), &in[kIn * i], &out[kOut * i]);
    return out;
  }
  fltest::ClSession& cl = shadeSession();
  const std::vector<float> W = s.W.empty() ? std::vector<float>(1, 0.0f) : s.W;
  cl_mem F = cl.buffer(sizeof s.f, &s.f), A = cl.buffer(s.a.size() * 4, s.a.data());
  cl_mem Wm = cl.buffer(W.size() * 4, W.data()), C = cl.buffer(in.size() * 4, in.data());
  cl_mem O = cl.buffer(out.size() * 4);
  cl.run("t_eval", {fltest::clArg(F), fltest::clArg(A), fltest::clArg(Wm), fltest::clArg(C), fltest::clArg(O)},
         calls.size(), 1);
  cl.read(O, out.size() * 4, out.data());
  return out;
}

// Renders every shadow map of the frame into s.W, on the host or through fl_k_shadowmap.
void renderMaps(ShadeScene& s, bool opencl) {
  size_t floats = 1;
  for (int m = 0; m < s.f.nSm; ++m)
    floats = std::max(floats, size_t(s.f.smap[m].offset) + size_t(s.f.smap[m].res) * size_t(s.f.smap[m].res));
  s.W.assign(floats, 0.0f);
  if (!opencl) {
    for (int m = 0; m < s.f.nSm; ++m)
      for (int y = 0; y < s.f.smap[m].res; ++y)
        for (int x = 0; x < s.f.smap[m].res; ++x) fl_shadowmap_px(x, y, &s.f, s.a.data(), s.W.data(), m);
    return;
  }
  fltest::ClSession& cl = shadeSession();
  cl_mem F = cl.buffer(sizeof s.f, &s.f), A = cl.buffer(s.a.size() * 4, s.a.data());
  cl_mem W = cl.buffer(s.W.size() * 4, s.W.data());
  for (int m = 0; m < s.f.nSm; ++m) {
    const int res = s.f.smap[m].res, y0 = 0;
    cl.run("fl_k_shadowmap",
           {fltest::clArg(F), fltest::clArg(A), fltest::clArg(W), fltest::clArg(m), fltest::clArg(y0)}, size_t(res),
           size_t(res));
  }
  cl.read(W, s.W.size() * 4, s.W.data());
}

Call at(int fn, int light, fv3 p, std::initializer_list<float> more = {}) {
  Call c{};
  c.fn = fn;
  c.in[1] = float(light);
  c.in[2] = p.x;
  c.in[3] = p.y;
  c.in[4] = p.z;
  int k = 5;
  for (float v : more) c.in[k++] = v;
  return c;
}

class Sides : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(HostAndPoCL, Sides, ::testing::Values(false, true),
                         [](const auto& i) { return i.param ? "PoCL" : "Host"; });

// ---- lights --------------------------------------------------------------------------------

TEST_P(Sides, LightFalloffAndCone) {
  ShadeScene s;
  FLLight inv = pointLight(fv(0, 0, 0));
  inv.falloff = 2;
  inv.radius = 10;
  FLLight smooth = pointLight(fv(0, 0, 0));
  smooth.falloff = 1;
  smooth.radius = 100;
  smooth.falloffDist = 50;
  FLLight spot = pointLight(fv(0, 0, 0));
  spot.type = 1;  // cone 90, feather 50: half angles 45 and 22.5 degrees
  spot.cosOuter = float(std::cos(M_PI / 4));
  spot.cosInner = float(std::cos(M_PI / 8));
  FLLight par = pointLight(fv(5, 5, 5));
  par.type = 0;
  par.dx = 0;
  par.dy = 3;
  par.dz = 4;
  s.light(inv);
  s.light(smooth);
  s.light(spot);
  s.light(par);
  s.pack();
  const auto off = [](double deg) {
    return fv(float(100 * std::sin(deg * M_PI / 180)), 0, float(100 * std::cos(deg * M_PI / 180)));
  };
  struct Case {
    Call call;
    float att;
  } cases[] = {
      {at(kLightAt, 0, fv(20, 0, 0)), 0.25f},   {at(kLightAt, 0, fv(0, 5, 0)), 1.0f},
      {at(kLightAt, 1, fv(0, 110, 0)), 0.896f}, {at(kLightAt, 1, fv(0, 0, 125)), 0.5f},
      {at(kLightAt, 1, fv(150, 0, 0)), 0.0f},   {at(kLightAt, 2, off(20)), 1.0f},
      {at(kLightAt, 2, off(30)), 0.8243324f},   {at(kLightAt, 2, off(45.5)), 0.0f},
      {at(kLightAt, 3, fv(1e4f, 0, 0)), 1.0f},
  };
  std::vector<Call> calls;
  for (const Case& c : cases) calls.push_back(c.call);
  const std::vector<float> o = eval(s, calls, GetParam());
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_NEAR(o[kOut * i], cases[i].att, 2e-5f) << "case " << i;
  // Towards the light, and its distance; a parallel light: against its direction, far away.
  EXPECT_NEAR(o[1], -1.0f, 1e-6f);
  EXPECT_NEAR(o[4], 20.0f, 1e-5f);
  const float* p = &o[kOut * 8];
  EXPECT_NEAR(p[1], 0.0f, 1e-6f);
  EXPECT_NEAR(p[2], -0.6f, 1e-6f);
  EXPECT_NEAR(p[3], -0.8f, 1e-6f);
  EXPECT_EQ(p[4], 1e30f);
}

// ---- the environment -----------------------------------------------------------------------

// Irradiance of two skies, their coefficients projected in double from a 64 x 32 image (all
// white; the top half white), the near-zero ones left out. Up is world -y.
TEST_P(Sides, EnvironmentIrradiance) {
  struct Sky {
    float c0, c1, c6, c8;  // coefficients 0, 1, 6 and 8, grey
  } white{3.54633427f, 0, -0.000399035082f, -0.000691147812f},
      top{1.77316713f, 1.02497339f, -0.000199517541f, -0.000345573906f};
  const float s3 = 1 / std::sqrt(3.0f);
  struct Case {
    const Sky* sky;
    bool turnX90;  // Rotate X 90: rows (1, 0, 0), (0, 0, 1), (0, -1, 0)
    fv3 n;
    float e;
  } cases[] = {
      {&white, false, fv(1, 0, 0), 1.00015148f},
      {&white, false, fv(0.6f, 0, 0.8f), 1.00015148f},
      {&white, false, fv(0, 1, 0), 1.00090659f},
      {&white, false, fv(0, -1, 0), 1.00090659f},
      {&white, false, fv(s3, s3, s3), 1.00040319f},
      {&top, false, fv(0, -1, 0), 1.00125839f},
      {&top, false, fv(0, 1, 0), 0.0f},
      {&top, false, fv(0, 0, -1), 0.50007574f},
      {&top, true, fv(0, 0, -1), 1.00125839f},
      {&top, true, fv(0, -1, 0), 0.50007574f},
  };
  for (const Case& c : cases) {
    ShadeScene s;
    s.pack();
    const float sh[9] = {c.sky->c0, c.sky->c1, 0, 0, 0, 0, c.sky->c6, 0, c.sky->c8};
    for (int i = 0; i < 9; ++i) s.f.sh[3 * i] = s.f.sh[3 * i + 1] = s.f.sh[3 * i + 2] = sh[i];
    const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, x90[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0};
    std::memcpy(s.f.envRot, c.turnX90 ? x90 : id, sizeof id);
    const std::vector<float> o = eval(s, {at(kShEval, 0, c.n)}, GetParam());
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(o[k], c.e, 2e-6f) << c.n.x << " " << c.n.y << " " << c.n.z;
  }
  // Shading adds the sky to the ambient light when the frame has one.
  ShadeScene lit;
  lit.pack();
  lit.f.hdri = 1;
  lit.f.sh[0] = lit.f.sh[1] = lit.f.sh[2] = white.c0;
  lit.f.envRot[0] = lit.f.envRot[4] = lit.f.envRot[8] = 1;
  lit.f.ambient[0] = 0.1f;
  const std::vector<float> shaded =
      eval(lit, {at(kShade, -1, fv(0, 0, 0), {1, 0, 0, 0, 0, -1, 0.5f, 1, 1, 0, 0})}, GetParam());
  EXPECT_NEAR(shaded[0], 0.5f * (0.1f + white.c0 * 0.282095f), 1e-6f);
  EXPECT_NEAR(shaded[1], white.c0 * 0.282095f, 1e-6f);
  lit.f.hdri = 0;
  EXPECT_NEAR(eval(lit, {at(kShade, -1, fv(0, 0, 0), {1, 0, 0, 0, 0, -1, 0.5f, 1, 1, 0, 0})}, GetParam())[1], 0.0f,
              1e-9f);

  // A blue sky lights blue alone.
  ShadeScene s;
  s.pack();
  s.f.sh[2] = 3.54633427f;
  s.f.envRot[0] = s.f.envRot[4] = s.f.envRot[8] = 1;
  const std::vector<float> o = eval(s, {at(kShEval, 0, fv(0, 0, 1))}, GetParam());
  EXPECT_EQ(o[0], 0.0f);
  EXPECT_EQ(o[1], 0.0f);
  EXPECT_NEAR(o[2], 3.54633427f * 0.282095f, 1e-6f);
}

// ---- hand-made maps ------------------------------------------------------------------------

// One light with one map (or six), all texels of map k holding depth[k]; a point at light-view
// (qx, qy, qz) through an identity view.
struct MapCase {
  const char* what;
  float softness;
  float focal;        // 0: orthographic
  int blockerTexels;  // texels around (8, 8) holding depth 1, in a square of this side (0: none)
  fv3 q;
  float lit;
};

TEST_P(Sides, HandMadeMapFilterAndItsEdges) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const MapCase cases[] = {
      {"softness 0.4: one texel", 0.4f, 0, 1, fv(0.5f, 0.5f, 10), 0.0f},
      {"softness 0.5: 3 x 3", 0.5f, 0, 1, fv(0.5f, 0.5f, 10), 8.0f / 9},
      {"softness 2.5: 7 x 7", 2.5f, 0, 1, fv(0.5f, 0.5f, 10), 48.0f / 49},
      {"softness 10: still 7 x 7", 10.0f, 0, 1, fv(0.5f, 0.5f, 10), 48.0f / 49},
      {"blocked 3 x 3 under a 3 x 3 filter", 0.5f, 0, 3, fv(0.5f, 0.5f, 10), 0.0f},
      {"within the bias of the blocker", 0.0f, 0, 1, fv(0.5f, 0.5f, 1.4f), 1.0f},
      {"texels of 0 never shadow", 0.0f, 0, 0, fv(0.5f, 0.5f, 10), 1.0f},
      {"off the map", 0.0f, 0, 16, fv(-100, 0.5f, 10), 1.0f},
      {"half the filter off the map", 0.5f, 0, 16, fv(-8.5f, 0.5f, 10), 6.0f / 9},
      {"perspective: on axis", 0.0f, 10, 16, fv(0.05f, 0.05f, 10), 0.0f},
      {"perspective: behind the plane", 0.0f, 10, 16, fv(0, 0, 0.0005f), 1.0f},
      {"perspective: far off axis just in front", 0.0f, 10, 16, fv(1e6f, 0, 0.002f), 1.0f},
      {"perspective: far off axis the other way", 3.0f, 10, 16, fv(-1e6f, 1e6f, 0.002f), 1.0f},
      {"not a number", 1.0f, 10, 16, fv(nan, 0, 5), 1.0f},
  };
  ShadeScene s = mappedLight(fv(0, 0, 0), 1);
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.what);
    FLShadowMap& m = s.f.smap[0];
    m = FLShadowMap{};
    m.m[0] = m.m[5] = m.m[10] = 1;
    m.res = 16;
    m.cx = m.cy = 8;
    m.focal = c.focal;
    m.orthoScale = c.focal > 0 ? 0 : 1;
    s.f.smSoftness = c.softness;
    s.W.assign(256, 0.0f);
    const int h = c.blockerTexels / 2;
    for (int y = 8 - h; y < 8 - h + c.blockerTexels; ++y)
      for (int x = 8 - h; x < 8 - h + c.blockerTexels; ++x) s.W[size_t(y * 16 + x)] = 1.0f;
    const std::vector<float> o = eval(s, {at(kShadowMap, 0, c.q)}, GetParam());
    EXPECT_NEAR(o[0], c.lit, 1e-6f);
  }
}

// Six maps around a point light, only map `blocked` all blockers: the point's face is the
// one that reads it. Ties between axes go to x, then y, then z.
TEST_P(Sides, PointLightFaceChoice) {
  struct Case {
    fv3 v;
    int face;
  } cases[] = {
      {fv(3, 1, 2), 0}, {fv(-3, 1, 2), 1}, {fv(1, 3, 2), 2},  {fv(1, -3, 2), 3}, {fv(1, 2, 3), 4}, {fv(1, 2, -3), 5},
      {fv(2, 2, 2), 0}, {fv(-2, 2, 1), 1}, {fv(0, -2, 2), 3}, {fv(1, 2, -2), 2}, {fv(0, 0, 0), 0},
  };
  ShadeScene s = mappedLight(fv(10, 20, 30), 6);
  for (int k = 0; k < 6; ++k) {
    FLShadowMap& m = s.f.smap[k];
    m.m[0] = m.m[5] = 1;
    m.m[11] = 100;  // every point 100 deep, behind a blocker at 1
    m.res = 4;
    m.cx = m.cy = 2;
    m.offset = 16 * k;
  }
  for (const Case& c : cases) {
    for (int blocked = 0; blocked < 6; ++blocked) {
      s.W.assign(96, 0.0f);
      for (int i = 0; i < 16; ++i) s.W[size_t(16 * blocked + i)] = 1.0f;
      const std::vector<float> o = eval(s, {at(kShadowMap, 0, vadd(fv(10, 20, 30), c.v))}, GetParam());
      EXPECT_EQ(o[0], blocked == c.face ? 0.0f : 1.0f)
          << "v (" << c.v.x << ", " << c.v.y << ", " << c.v.z << "), map " << blocked << " blocked";
    }
  }
  // A light whose maps lie past the frame's count is unshadowed.
  s.f.nSm = 3;
  s.W.assign(96, 1.0f);
  EXPECT_EQ(eval(s, {at(kShadowMap, 0, fv(10, 20, 40))}, GetParam())[0], 1.0f);
}

// ---- a cube on a floor under a spot light --------------------------------------------------

// World y points down: the floor is the plane y = 100 (x, z within 200), a cube of half side
// 20 stands on it at (0, 80, 0), a spot at (0, -200, 0) points down at it. Its map is 256
// texels over a 94-degree view (cone 90 plus 4).
constexpr int kFloor = 0, kLitCube = 1, kRes = 256;

ShadeScene cubeOnFloor() {
  ShadeScene s;
  const float k = 1.0f / 200;
  s.inst(FL_IT_QUAD, {k, 0, 0, 0, 0, k, 0, k, 0}, fv(0, 100, 0));
  s.inst(FL_IT_CUBE, {0.05f, 0, 0, 0, 0.05f, 0, 0, 0, 0.05f}, fv(0, 80, 0));
  FLLight spot = pointLight(fv(0, -200, 0), 1);
  spot.type = 1;
  spot.dx = 0;
  spot.dy = 1;
  spot.dz = 0;
  spot.cosOuter = float(std::cos(M_PI / 4));
  spot.cosInner = float(std::cos(M_PI / 8));
  spot.sm = 0;
  spot.smCount = 1;
  s.light(spot);
  s.pack();
  s.f.nSm = 1;
  s.f.smap[0] = lightMap(fv(0, -200, 0), fv(0, 1, 0), kRes, float(kRes / 2 / std::tan(47 * M_PI / 180)), 0);
  s.f.smBias = 0.5f;
  s.f.rtSamples = 1;
  return s;
}

TEST_P(Sides, ShadowMapHoldsLightViewDepth) {
  ShadeScene s = cubeOnFloor();
  renderMaps(s, GetParam());
  // The cube's top lies 260 down the light's axis, the floor 300, whatever the texel's angle;
  // the corner texels look past the floor.
  EXPECT_NEAR(s.W[128 * kRes + 128], 260.0f, 1e-3f);
  EXPECT_NEAR(s.W[90 * kRes + 128], 300.0f, 1e-3f);
  EXPECT_NEAR(s.W[128 * kRes + 166], 300.0f, 1e-3f);
  EXPECT_EQ(s.W[0], 0.0f);
  // The top face reads lit, the floor under and beside the cube dark, open floor lit.
  const std::vector<float> o =
      eval(s,
           {at(kShadowMap, 0, fv(0, 60, 0)), at(kShadowMap, 0, fv(5, 60, -12)), at(kShadowMap, 0, fv(0, 100, 0)),
            at(kShadowMap, 0, fv(22, 100, 0)), at(kShadowMap, 0, fv(60, 100, 30))},
           GetParam());
  EXPECT_EQ(o[0 * kOut], 1.0f);
  EXPECT_EQ(o[1 * kOut], 1.0f);
  EXPECT_EQ(o[2 * kOut], 0.0f);
  EXPECT_EQ(o[3 * kOut], 0.0f);
  EXPECT_EQ(o[4 * kOut], 1.0f);
}

// The cube's shadow reaches x, z = +-20 x 300 / 260 on the floor. Away from that edge the map
// and a hard ray-traced shadow give the same answer.
TEST_P(Sides, BothShadowTypesAgreeAwayFromEdges) {
  ShadeScene s = cubeOnFloor();
  renderMaps(s, GetParam());
  const float edge = 20.0f * 300 / 260;
  std::vector<Call> calls;
  std::vector<float> expect;
  for (int i = -15; i <= 15; ++i)
    for (int j = -15; j <= 15; ++j) {
      const float x = 7.0f * i + 0.5f, z = 7.0f * j + 0.25f;
      const bool inside = std::fabs(x) < edge && std::fabs(z) < edge;
      if (std::fabs(std::fabs(x) - edge) < 4 || std::fabs(std::fabs(z) - edge) < 4) continue;
      calls.push_back(at(kShadowMap, 0, fv(x, 100, z)));
      calls.push_back(at(kShadowRt, 0, fv(x, 100, z), {0, -1, 0, float(kFloor), 17}));
      expect.push_back(inside ? 0.0f : 1.0f);
    }
  const std::vector<float> o = eval(s, calls, GetParam());
  int shadowed = 0;
  for (size_t k = 0; k < expect.size(); ++k) {
    EXPECT_EQ(o[kOut * 2 * k], expect[k]) << "map, point " << k;
    EXPECT_EQ(o[kOut * (2 * k + 1)], expect[k]) << "rays, point " << k;
    shadowed += expect[k] == 0.0f;
  }
  EXPECT_GE(shadowed, 16);
}

// Visibility out of shading: the floor point (22, 100, 0) lies in the cube's shadow from
// above. A light of darkness 0 shows 1 and still counts; a light under the floor is never
// tested, so with it alone the visibility is 1.
TEST_P(Sides, ShadowVisibilityAndLightsBehind) {
  struct Case {
    const char* what;
    std::vector<int> lights;  // 0: above, darkness 0; 1: above, darkness 1; 2: below
    float vis;
  } cases[] = {
      {"darkness 0", {0}, 1.0f},  {"darkness 1", {1}, 0.0f},        {"both above", {0, 1}, 0.5f},
      {"below alone", {2}, 1.0f}, {"below and dark", {1, 2}, 0.0f}, {"no light", {}, 1.0f},
  };
  for (int type : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (type ? ", maps" : ", rays"));
      ShadeScene s = cubeOnFloor();
      const FLLight spot = s.lights[0];
      s.lights.clear();
      for (int l : c.lights) {
        FLLight L = l == 2 ? pointLight(fv(22, 300, 0), 1, 1) : spot;
        if (l == 0) L.darkness = 0;
        s.light(L);
      }
      s.pack();
      s.f.shadowsOn = 1;
      s.f.shadowType = type;
      renderMaps(s, GetParam());
      Call call = at(kShade, kFloor, fv(22, 100, 0), {0, -1, 0, 0, -1, 0, 1, 1, 1, 5, 0});
      const std::vector<float> o = eval(s, {call}, GetParam());
      EXPECT_EQ(o[3], c.vis);
    }
  }
}

// ---- subsurface light ----------------------------------------------------------------------

// The front of a sphere of radius R at the origin, lit straight from behind: transmission
// exp(-(2R - 0.01) / 20) of the light times the subsurface colour; nothing else with a black
// base. Thinner spheres pass more; a flat quad counts as no thickness.
TEST_P(Sides, SubsurfaceLightGrowsAsThicknessFalls) {
  struct Case {
    int kind;
    float R, transmission;
  } cases[] = {
      {FL_IT_SPHERE, 10, 0.36806343f},
      {FL_IT_SPHERE, 5, 0.60683400f},
      {FL_IT_SPHERE, 2, 0.81914022f},
      {FL_IT_QUAD, 10, 1.0f},
  };
  float last = 0;
  for (const Case& c : cases) {
    ShadeScene s;
    const float k = 1.0f / c.R;
    const int ii = s.inst(c.kind, {k, 0, 0, 0, k, 0, 0, 0, k}, fv(0, 0, c.kind == FL_IT_QUAD ? -c.R : 0));
    s.light(pointLight(fv(0, 0, 1000)));
    s.pack();
    s.f.sssOn = 1;
    s.f.sssColor[0] = 1;
    s.f.sssColor[1] = 0.5f;
    s.f.sssColor[2] = 0.25f;
    s.f.sssRadius = 20;
    const std::vector<float> o =
        eval(s, {at(kShade, ii, fv(0, 0, -c.R), {0, 0, -1, 0, 0, -1, 0, 0, 0, 1, 0})}, GetParam());
    EXPECT_NEAR(o[0], c.transmission, 5e-6f) << c.R;
    EXPECT_NEAR(o[1], 0.5f * c.transmission, 5e-6f);
    EXPECT_NEAR(o[2], 0.25f * c.transmission, 5e-6f);
    if (c.kind == FL_IT_SPHERE) {
      EXPECT_GT(o[0], last);
    }
    last = o[0];
  }
}

// ---- six faces round a point light ---------------------------------------------------------

// A point light inside a shell (a sphere of radius 50 about it) sees the shell in every
// direction through its six 46-degree faces: every point beyond the shell is dark, every point
// inside lit, including the directions along the faces' edges and corners.
TEST_P(Sides, SixPointFacesCoverEveryDirection) {
  ShadeScene shell;
  const fv3 c = fv(5, -7, 11);
  shell.inst(FL_IT_SPHERE, {0.02f, 0, 0, 0, 0.02f, 0, 0, 0, 0.02f}, c);
  ShadeScene s = mappedLight(c, 6, shell);
  const fv3 faces[6] = {fv(1, 0, 0), fv(-1, 0, 0), fv(0, 1, 0), fv(0, -1, 0), fv(0, 0, 1), fv(0, 0, -1)};
  const int res = 64;
  for (int k = 0; k < 6; ++k)
    s.f.smap[k] = lightMap(c, faces[k], res, float(res / 2 / 1.0355303137905694), res * res * k);
  renderMaps(s, GetParam());
  std::vector<fv3> dirs;
  for (int i = 0; i < 400; ++i) {  // a spiral over the sphere
    const float z = 1 - (i + 0.5f) / 200, r = std::sqrt(1 - z * z), ph = 2.399963f * float(i);
    dirs.push_back(fv(r * std::cos(ph), r * std::sin(ph), z));
  }
  for (int a = -1; a <= 1; ++a)
    for (int b = -1; b <= 1; ++b)
      for (int d = -1; d <= 1; ++d)
        if (a || b || d) dirs.push_back(vnorm(fv(float(a), float(b), float(d))));
  std::vector<Call> calls;
  for (const fv3& d : dirs) {
    calls.push_back(at(kShadowMap, 0, vadd(c, vmul(d, 80))));
    calls.push_back(at(kShadowMap, 0, vadd(c, vmul(d, 30))));
  }
  const std::vector<float> o = eval(s, calls, GetParam());
  for (size_t i = 0; i < dirs.size(); ++i) {
    EXPECT_EQ(o[kOut * 2 * i], 0.0f) << "beyond the shell, direction " << i;
    EXPECT_EQ(o[kOut * (2 * i + 1)], 1.0f) << "inside the shell, direction " << i;
  }
}

}  // namespace
