/* The kernel program: every per-pixel function of the renderer, written once and compiled as
   host C++ for the CPU renderer, as OpenCL C at GPU set-up (from the embedded copy) and as PTX
   for CUDA at build time. The dialect block below is the only place that knows which; the
   bodies use its words: FL_G on device memory, FL_T on the thread's own, FL_FN on helpers,
   FL_KERNEL on entry points, and the fl_ math wrappers. Float literals carry the f suffix, so
   no double-precision code appears on any device, and no back end contracts a * b + c. */
#ifndef FL_KERNEL_H
#define FL_KERNEL_H

#include "gpu/FLKernelTypes.h"

/* ---- dialect block ---------------------------------------------------------------------- */
#if defined(__OPENCL_C_VERSION__) || defined(FL_OPENCL)
#pragma OPENCL FP_CONTRACT OFF
#define FL_G __global
#define FL_T
/* plain functions: an inline definition has no external one in OpenCL C, and static needs 1.2 */
#define FL_FN
#define FL_KERNEL __kernel
#define FL_CX ((int)get_global_id(0))
#define FL_CY ((int)get_global_id(1))
#define FL_ENTRY_POINTS 1
#define fl_sqrt sqrt
#define fl_exp exp
#define fl_pow pow
#define fl_floor floor
#define fl_fabs fabs
#define fl_sin sin
#define fl_cos cos
#define fl_atan2 atan2
#define fl_acos acos
#define fl_fmin fmin
#define fl_fmax fmax
#elif defined(__CUDACC__)
#if !defined(__device__)
/* Built without the CUDA headers (clang -nocudainc): what they would give, on libdevice. */
#define __device__ __attribute__((device))
#define __global__ __attribute__((global))
#include <__clang_cuda_builtin_vars.h>
extern "C" {
__device__ float __nv_fsqrt_rn(float);
__device__ float __nv_expf(float);
__device__ float __nv_powf(float, float);
__device__ float __nv_floorf(float);
__device__ float __nv_fabsf(float);
__device__ float __nv_sinf(float);
__device__ float __nv_cosf(float);
__device__ float __nv_atan2f(float, float);
__device__ float __nv_acosf(float);
__device__ float __nv_fminf(float, float);
__device__ float __nv_fmaxf(float, float);
}
/* The correctly rounded root, as on the host and in OpenCL: libdevice's __nv_sqrtf asks
   __nvvm_reflect("__CUDA_PREC_SQRT"), which clang answers 0, and then takes sqrt.approx. */
static __device__ inline float sqrtf(float x) { return __nv_fsqrt_rn(x); }
static __device__ inline float expf(float x) { return __nv_expf(x); }
static __device__ inline float powf(float x, float y) { return __nv_powf(x, y); }
static __device__ inline float floorf(float x) { return __nv_floorf(x); }
static __device__ inline float fabsf(float x) { return __nv_fabsf(x); }
static __device__ inline float sinf(float x) { return __nv_sinf(x); }
static __device__ inline float cosf(float x) { return __nv_cosf(x); }
static __device__ inline float atan2f(float y, float x) { return __nv_atan2f(y, x); }
static __device__ inline float acosf(float x) { return __nv_acosf(x); }
static __device__ inline float fminf(float x, float y) { return __nv_fminf(x, y); }
static __device__ inline float fmaxf(float x, float y) { return __nv_fmaxf(x, y); }
#endif
#define FL_G
#define FL_T
#define FL_FN __device__ inline
#define FL_KERNEL extern "C" __global__
#define FL_CX ((int)(blockIdx.x * blockDim.x + threadIdx.x))
#define FL_CY ((int)(blockIdx.y * blockDim.y + threadIdx.y))
#define FL_ENTRY_POINTS 1
#else
#include <math.h>
#define FL_G
#define FL_T
#define FL_FN static inline
#define FL_ENTRY_POINTS 0 /* the CPU renderer calls the per-pixel functions itself */
/* fminf and fmaxf are exact, but the C library's are calls; these give the same results
   (the other operand when one is NaN) inline. */
static inline float fl_host_fmin(float a, float b) { return (a < b || b != b) ? a : b; }
static inline float fl_host_fmax(float a, float b) { return (a > b || b != b) ? a : b; }
#define fl_fmin fl_host_fmin
#define fl_fmax fl_host_fmax
#endif
#if !defined(fl_sqrt)
#define fl_sqrt sqrtf
#define fl_exp expf
#define fl_pow powf
#define fl_floor floorf
#define fl_fabs fabsf
#define fl_sin sinf
#define fl_cos cosf
#define fl_atan2 atan2f
#define fl_acos acosf
#endif
#if !defined(fl_fmin)
#define fl_fmin fminf
#define fl_fmax fmaxf
#endif
/* ---- end of the dialect block ----------------------------------------------------------- */

#define FL_BIG 1e30f
#define FL_PI 3.14159265358979f

/* Typed views of the arena. */
#define FL_ITEMS(F, A) ((FL_G const FLItem*)((A) + (F)->oItems))
#define FL_INSTS(F, A) ((FL_G const FLInst*)((A) + (F)->oInst))
#define FL_LIGHTS(F, A) ((FL_G const FLLight*)((A) + (F)->oLights))
#define FL_BVH(F, A) ((FL_G const FLBVHNode*)((A) + (F)->oBvh))
#define FL_MESHES(F, A) ((FL_G const FLMesh*)((A) + (F)->oMesh))
#define FL_F(A, off) ((FL_G const float*)((A) + (off)))

typedef struct fv3 {
  float x, y, z;
} fv3;

FL_FN fv3 fv(float x, float y, float z) {
  fv3 r;
  r.x = x;
  r.y = y;
  r.z = z;
  return r;
}
FL_FN fv3 vadd(fv3 a, fv3 b) { return fv(a.x + b.x, a.y + b.y, a.z + b.z); }
FL_FN fv3 vsub(fv3 a, fv3 b) { return fv(a.x - b.x, a.y - b.y, a.z - b.z); }
FL_FN fv3 vmul(fv3 a, float s) { return fv(a.x * s, a.y * s, a.z * s); }
FL_FN fv3 vmulv(fv3 a, fv3 b) { return fv(a.x * b.x, a.y * b.y, a.z * b.z); }
FL_FN float vdot(fv3 a, fv3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
FL_FN fv3 vcross(fv3 a, fv3 b) { return fv(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x); }
FL_FN float vlen(fv3 a) { return fl_sqrt(vdot(a, a)); }
FL_FN fv3 vnorm(fv3 a) {
  float l = vlen(a);
  return l > 1e-20f ? vmul(a, 1.0f / l) : fv(0.0f, 0.0f, 1.0f);
}
FL_FN float fclamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
FL_FN float fsat(float v) { return fclamp(v, 0.0f, 1.0f); }
FL_FN float fsmooth(float e0, float e1, float x) {
  float t = fsat((x - e0) / (e1 - e0));
  return t * t * (3.0f - 2.0f * t);
}
FL_FN float ffract(float x) { return x - fl_floor(x); }
FL_FN uint fhash(uint x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}
FL_FN float fhash01(uint x) { return (float)(fhash(x) >> 8) * (1.0f / 16777216.0f); }
/* Interleaved gradient noise at a pixel centre, 0..1. */
FL_FN float fl_ign(float px, float py) { return ffract(52.9829189f * ffract(0.06711056f * px + 0.00583715f * py)); }

/* ---- cameras ---------------------------------------------------------------------------- */

/* The 13 floats of sample s: camera-to-world R by rows, position, zoom. */
FL_FN FL_G const float* fl_cam(FL_G const FLFrame* F, int s) { return F->cam + 13 * s; }

FL_FN void fl_ray(FL_G const FLFrame* F, int s, float px, float py, FL_T fv3* o, FL_T fv3* d) {
  FL_G const float* c = fl_cam(F, s);
  float cx = px / F->dsx + F->offX, cy = py / F->dsy + F->offY;
  fv3 k = fv((cx - F->compW * 0.5f) / c[12], (cy - F->compH * 0.5f) / c[12], 1.0f);
  *o = fv(c[9], c[10], c[11]);
  *d = vnorm(fv(c[0] * k.x + c[1] * k.y + c[2] * k.z, c[3] * k.x + c[4] * k.y + c[5] * k.z,
                c[6] * k.x + c[7] * k.y + c[8] * k.z));
}

FL_FN float fl_camz(FL_G const FLFrame* F, int s, fv3 p) {
  FL_G const float* c = fl_cam(F, s);
  return c[2] * (p.x - c[9]) + c[5] * (p.y - c[10]) + c[8] * (p.z - c[11]);
}

/* 0 for a point 0.001 or less in front of the camera (outputs untouched); else 1. */
FL_FN int fl_project(FL_G const FLFrame* F, int s, fv3 p, FL_T float* x, FL_T float* y, FL_T float* z) {
  FL_G const float* c = fl_cam(F, s);
  fv3 v = vsub(p, fv(c[9], c[10], c[11]));
  float qx = c[0] * v.x + c[3] * v.y + c[6] * v.z;
  float qy = c[1] * v.x + c[4] * v.y + c[7] * v.z;
  float qz = c[2] * v.x + c[5] * v.y + c[8] * v.z;
  if (qz <= 0.001f) return 0;
  *x = ((qx / qz) * c[12] + F->compW * 0.5f - F->offX) * F->dsx;
  *y = ((qy / qz) * c[12] + F->compH * 0.5f - F->offY) * F->dsy;
  *z = qz;
  return 1;
}

/* The world point at camera depth z under output pixel (px, py), reference sample. */
FL_FN fv3 fl_unproject(FL_G const FLFrame* F, float px, float py, float z) {
  FL_G const float* c = fl_cam(F, F->refSample);
  fv3 k = fv(((px / F->dsx + F->offX) - F->compW * 0.5f) / c[12] * z,
             ((py / F->dsy + F->offY) - F->compH * 0.5f) / c[12] * z, z);
  return fv(c[0] * k.x + c[1] * k.y + c[2] * k.z + c[9], c[3] * k.x + c[4] * k.y + c[5] * k.z + c[10],
            c[6] * k.x + c[7] * k.y + c[8] * k.z + c[11]);
}

FL_FN int fl_alive(FL_G const FLItem* it, int s) {
  return s < 32 ? (int)((it->aliveLo >> s) & 1u) : (int)((it->aliveHi >> (s - 32)) & 1u);
}

/* ---- sprite shapes and textures --------------------------------------------------------- */

/* Below half a pixel a sprite dims instead of shrinking, so it does not flicker. */
FL_FN float fl_subpixel(float rad) { return rad < 0.5f ? rad * rad / 0.25f : 1.0f; }

FL_FN float fl_edges(float ex, float ey, float hw, float hh, float feather) {
  float fx, fy;
  if (feather > 0.0f) {
    float fw = feather * fl_fmin(hw, hh);
    fx = fsmooth(0.0f, fw + 0.5f, ex + 0.5f);
    fy = fsmooth(0.0f, fw + 0.5f, ey + 0.5f);
  } else {
    fx = fsat(ex + 0.5f);
    fy = fsat(ey + 0.5f);
  }
  return fx * fy;
}

/* Coverage of a round sprite or rotated rectangle at offset (dx, dy) from its centre. */
FL_FN float fl_shape(int kind, float dx, float dy, float rad, float rot, float aspect, float feather, FL_T float* u,
                     FL_T float* v) {
  float lx = dx, ly = dy, r = fl_fmax(rad, 0.5f), area = fl_subpixel(rad), d, f, inner;
  if (rot != 0.0f) { /* most sprites are unturned: no sine and cosine for them */
    float cs = fl_cos(rot), sn = fl_sin(rot);
    lx = cs * dx + sn * dy;
    ly = -sn * dx + cs * dy;
  }
  *u = lx / r;
  *v = ly / (r * fl_fmax(aspect, 0.001f));
  if (kind == FL_IT_RECT || kind == FL_IT_TEXTURE) {
    float hw = r, hh = r * aspect;
    return fl_edges(hw - fl_fabs(lx), hh - fl_fabs(ly), hw, hh, feather) * area;
  }
  d = fl_sqrt(lx * lx + ly * ly);
  if (kind == FL_IT_FADED) {
    float q = fsat(1.0f - d * d / (r * r));
    f = q * q;
    if (feather > 0.0f) f = f * fsmooth(r, r * (1.0f - feather), d);
    return f * area;
  }
  if (kind == FL_IT_SHADOW) {
    inner = r * (1.0f - fclamp(feather, 0.0f, 1.0f));
    if (r - inner < 0.75f) return fsat(r - d + 0.5f) * area;
    return fsmooth(r, inner, d) * area;
  }
  f = fsat(r - d + 0.5f);
  if (feather > 0.0f) f = fl_fmin(f, fsmooth(r, r * (1.0f - feather), d));
  return f * area;
}

/* Card coordinates (s, t) under pixel offset (dx, dy) and their screen gradients' inverse
   lengths (the card's half width and height in px there); 0 when the card's plane is behind
   the eye. */
FL_FN int fl_card_map(FL_G const FLItem* it, float dx, float dy, FL_T float* s, FL_T float* t, FL_T float* hw,
                      FL_T float* hh) {
  FL_G const float* h = it->h;
  float X = h[0] * dx + h[1] * dy + h[2], Y = h[3] * dx + h[4] * dy + h[5], Wd = h[6] * dx + h[7] * dy + h[8];
  float sx, sy, tx, ty;
  if (!(Wd > 1e-20f)) return 0;
  *s = X / Wd;
  *t = Y / Wd;
  sx = (h[0] - *s * h[6]) / Wd;
  sy = (h[1] - *s * h[7]) / Wd;
  tx = (h[3] - *t * h[6]) / Wd;
  ty = (h[4] - *t * h[7]) / Wd;
  *hw = 1.0f / fl_fmax(fl_sqrt(sx * sx + sy * sy), 1e-12f);
  *hh = 1.0f / fl_fmax(fl_sqrt(tx * tx + ty * ty), 1e-12f);
  return 1;
}

FL_FN float fl_card(FL_G const FLItem* it, float dx, float dy, FL_T float* u, FL_T float* v) {
  float s, t, hw, hh;
  if (!fl_card_map(it, dx, dy, &s, &t, &hw, &hh)) return 0.0f;
  *u = s;
  *v = t;
  return fl_edges((1.0f - fl_fabs(s)) * hw, (1.0f - fl_fabs(t)) * hh, hw, hh, it->feather) * fl_subpixel(it->rad);
}

/* Bilinear read of a sub-image of T, transparent outside; straight RGBA (red first) to out. */
FL_FN void fl_tex_img(FL_G const FLFrame* F, FL_G const float* T, int x0, int y0, int w, int h, float u, float v,
                      FL_T float* out) {
  float x = u * (float)w - 0.5f, y = v * (float)h - 0.5f;
  float fx0 = fl_floor(x), fy0 = fl_floor(y);
  float fx = x - fx0, fy = y - fy0;
  int ix = (int)fx0, iy = (int)fy0, i, j;
  float sr = 0.0f, sg = 0.0f, sb = 0.0f, sa = 0.0f;
  for (j = 0; j < 2; ++j) {
    for (i = 0; i < 2; ++i) {
      int tx = ix + i, ty = iy + j;
      float wt = (i ? fx : 1.0f - fx) * (j ? fy : 1.0f - fy);
      FL_G const float* p;
      float a;
      if (tx < 0 || ty < 0 || tx >= w || ty >= h || !(wt > 0.0f)) continue;
      p = T + (uint)(ty + y0) * (uint)F->texPitch + 4u * (uint)(tx + x0);
      a = p[3];
      sr += p[2] * a * wt;
      sg += p[1] * a * wt;
      sb += p[0] * a * wt;
      sa += a * wt;
    }
  }
  if (sa > 1e-6f) {
    out[0] = sr / sa;
    out[1] = sg / sa;
    out[2] = sb / sa;
  } else {
    out[0] = out[1] = out[2] = 0.0f;
  }
  out[3] = fsat(sa);
}

FL_FN int fl_tex_ok(FL_G const FLFrame* F, int k) {
  return F->texOn != 0 && k >= 0 && k < F->nTex && k < FL_MAX_TEX && F->texWs[k] > 0 && F->texHs[k] > 0;
}

FL_FN void fl_tex(FL_G const FLFrame* F, FL_G const float* T, int k, float u, float v, FL_T float* out) {
  if (!fl_tex_ok(F, k)) {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    return;
  }
  fl_tex_img(F, T, 0, F->texY0[k], F->texWs[k], F->texHs[k], u, v, out);
}

/* Adds mip level l of texture k, premultiplied and weighted, to acc; reads texel centres only,
   so a level never fades at its border. */
FL_FN void fl_tex_level(FL_G const FLFrame* F, FL_G const float* T, int k, int l, float u, float v, FL_T float* acc,
                        float weight) {
  int x0 = 0, y0 = F->texY0[k], w = F->texWs[k], h = F->texHs[k], j;
  float c[4];
  if (l >= 1) {
    y0 = F->texMipY0[k];
    w = (w + 1) / 2;
    h = (h + 1) / 2;
    for (j = 1; j < l; ++j) {
      x0 += w;
      w = (w + 1) / 2;
      h = (h + 1) / 2;
    }
  }
  u = fclamp(u, 0.5f / (float)w, 1.0f - 0.5f / (float)w);
  v = fclamp(v, 0.5f / (float)h, 1.0f - 0.5f / (float)h);
  fl_tex_img(F, T, x0, y0, w, h, u, v, c);
  acc[0] += c[0] * c[3] * weight;
  acc[1] += c[1] * c[3] * weight;
  acc[2] += c[2] * c[3] * weight;
  acc[3] += c[3] * weight;
}

/* ---- depth of field --------------------------------------------------------------------- */

/* Signed distance of (x, y) from the edge of the iris of circumradius b; negative inside. */
FL_FN float fl_iris_sd(FL_G const FLFrame* F, float x, float y, float b, int flip) {
  float cs = fl_cos(F->dofRot), sn = fl_sin(F->dofRot), sa = fl_sqrt(F->dofAspect);
  float lx = cs * x + sn * y, ly = -sn * x + cs * y, r, dc, seg, k, fa, qx, qy, inr, he, dp;
  if (flip) {
    lx = -lx;
    ly = -ly;
  }
  lx = lx / sa;
  ly = ly * sa;
  r = fl_sqrt(lx * lx + ly * ly);
  dc = r - b;
  if (F->dofSides < 3) return dc;
  seg = 6.28318531f / (float)F->dofSides;
  k = fl_atan2(lx, -ly) / seg;
  fa = (k - fl_floor(k)) * seg - 0.5f * seg;
  qx = r * fl_cos(fa);
  qy = fl_fabs(r * fl_sin(fa));
  inr = b * fl_cos(0.5f * seg);
  he = b * fl_sin(0.5f * seg);
  dp = qy <= he ? qx - inr : fl_sqrt((qx - inr) * (qx - inr) + (qy - he) * (qy - he));
  return dp + (dc - dp) * F->dofRound;
}

FL_FN float fl_iris_area(FL_G const FLFrame* F, float b) {
  float ap = F->dofSides >= 3 ? 0.5f * (float)F->dofSides * fl_sin(6.28318531f / (float)F->dofSides) : 3.14159265f;
  return b * b * (ap + (3.14159265f - ap) * F->dofRound);
}

FL_FN float fl_iris_inr(FL_G const FLFrame* F, float b) {
  float cs = F->dofSides >= 3 ? fl_cos(3.14159265f / (float)F->dofSides) : 1.0f;
  return b * (cs + (1.0f - cs) * F->dofRound) / F->dofExt;
}

FL_FN float fl_dof_reach(FL_G const FLFrame* F, int card, float b, float brad, float feather) {
  if (!(b > 0.0f)) return 0.0f;
  if (card) return 1.41422f * (0.5f * fl_sqrt(fl_iris_area(F, b)) + 0.75f) + 0.5f * fl_fmax(feather, 0.0f) * brad;
  return b * F->dofExt;
}

/* The disc with a round sprite's light (radius re) and its own soft edge sw. */
FL_FN void fl_dof_disc(int kind, float rad, float feather, FL_T float* re, FL_T float* sw) {
  float r = fl_fmax(rad, 0.5f), f = fsat(feather), e2;
  if (kind == FL_IT_FADED) {
    e2 = r * r * (0.33333333f - f * f * f * (0.53333333f - f * (0.57142857f - f * (0.21428571f - f * 0.02777778f))));
    *sw = 0.8f * r;
  } else if (f > 0.0f && !(kind == FL_IT_SHADOW && r * f < 0.75f)) {
    e2 = r * r * (1.0f - f + 0.3f * f * f);
    *sw = r * f;
  } else {
    e2 = r * r + 0.08333333f;
    *sw = 0.0f;
  }
  *re = fl_sqrt(e2);
}

FL_FN float fl_dof_q1(float x) { return x * x * x - 0.5f * x * x * x * x; }
FL_FN float fl_dof_q2(float x) { return 0.75f * x * x * x * x - 0.4f * x * x * x * x * x; }
FL_FN float fl_dof_piece(float u1, float u2, float uc, float w, float al, float be) {
  float s1 = (uc - u1) / w, s2 = (uc - u2) / w;
  return w * ((al + be * uc) * (fl_dof_q1(s1) - fl_dof_q1(s2)) - be * w * (fl_dof_q2(s1) - fl_dof_q2(s2)));
}

/* Height, at most 1, at which a round sprite blurred to circle b keeps its light. */
FL_FN float fl_dof_gain(FL_G const FLFrame* F, float re, float sw, float b) {
  float rho = fl_iris_inr(F, b), a0 = fl_iris_area(F, b), k, p0, m, w, uc, ua, lo, total;
  if (!(rho > 1e-6f && a0 > 1e-9f)) return 1.0f;
  k = a0 / (rho * rho);
  p0 = 2.0f * a0 / rho;
  m = fl_fmin(re, rho);
  w = 2.0f * m + sw + 1.0f;
  uc = re - m + 0.5f * w;
  ua = uc - w;
  lo = fl_fmax(ua, -rho);
  total = lo <= 0.0f ? k * (rho + lo) * (rho + lo) : a0 + p0 * lo + 3.14159265f * lo * lo;
  if (lo < 0.0f) total += fl_dof_piece(lo, fl_fmin(0.0f, uc), uc, w, 2.0f * k * rho, 2.0f * k);
  if (uc > 0.0f) total += fl_dof_piece(fl_fmax(lo, 0.0f), uc, uc, w, p0, 2.0f * 3.14159265f);
  return total > 1e-9f ? fl_fmin(1.0f, 3.14159265f * re * re / total) : 1.0f;
}

FL_FN float fl_dof_round(FL_G const FLFrame* F, float dx, float dy, float re, float sw, float dof, float gain) {
  float b = fl_fabs(dof), m = fl_fmin(re, fl_iris_inr(F, b)), w = 2.0f * m + sw + 1.0f;
  float t = fsat(0.5f - (fl_iris_sd(F, dx, dy, b, dof < 0.0f) - re + m) / w);
  return gain * t * t * (3.0f - 2.0f * t);
}

/* One axis of a card of half size h blurred by a box of half size b, keeping its light. */
FL_FN float fl_dof_axis(float x, float h, float b, float fw) {
  float he = fw > 0.0f ? h + 0.25f - 0.5f * fw : h;
  float m = fl_fmin(he, b), w = 2.0f * m + fw + 1.0f, xc = he + b - m + 0.5f * w;
  float t = fsat((xc - x) / w), sc = fl_fmin(1.0f, xc / w);
  float integral = fl_fmax(xc - w, 0.0f) + w * fl_dof_q1(sc);
  float gain = integral > 1e-6f ? fl_fmin(1.0f, he / integral) : 1.0f;
  return gain * t * t * (3.0f - 2.0f * t);
}

FL_FN float fl_card_dof(FL_G const FLFrame* F, FL_G const FLItem* it, float dx, float dy, float b, FL_T float* u,
                        FL_T float* v, FL_T float* hw, FL_T float* hh) {
  float s, t, a, c, fw, bb;
  *hw = 1.0f;
  *hh = 1.0f;
  if (!fl_card_map(it, dx, dy, &s, &t, &a, &c)) return 0.0f;
  *u = s;
  *v = t;
  *hw = a;
  *hh = c;
  fw = it->feather > 0.0f ? it->feather * fl_fmin(a, c) : 0.0f;
  bb = 0.5f * fl_sqrt(fl_iris_area(F, b));
  return fl_dof_axis(fl_fabs(s) * a, a, bb, fw) * fl_dof_axis(fl_fabs(t) * c, c, bb, fw) * fl_subpixel(it->rad);
}

/* Texture k averaged over n taps spread over the blur (ru, rv in card units), from mip levels
   as coarse as the taps are far apart. */
FL_FN void fl_tex_dof(FL_G const FLFrame* F, FL_G const float* T, int k, float u, float v, float ru, float rv,
                      float rot, int n, FL_T float* out) {
  float acc[4], sp, fl = 0.0f, cnt = 0.0f;
  int l0 = 0, l1, i;
  out[0] = out[1] = out[2] = out[3] = 0.0f;
  if (!fl_tex_ok(F, k) || n < 1) return;
  acc[0] = acc[1] = acc[2] = acc[3] = 0.0f;
  sp = fl_sqrt(3.14159265f / (float)n) * 0.5f * fl_fmax(ru * (float)F->texWs[k], rv * (float)F->texHs[k]);
  if (sp > 1.0f) {
    while (sp >= 2.0f && l0 < F->texMips[k]) {
      sp = sp * 0.5f;
      ++l0;
    }
    fl = l0 < F->texMips[k] ? fl_fmin(sp - 1.0f, 1.0f) : 0.0f;
  }
  l1 = l0 < F->texMips[k] ? l0 + 1 : l0;
  for (i = 0; i < n; ++i) {
    float radius = fl_sqrt(((float)i + 0.5f) / (float)n), ang = (float)i * 2.39996323f + rot;
    float tu = u + fl_sin(ang) * radius * ru, tv = v - fl_cos(ang) * radius * rv;
    if (fl_fabs(tu) > 1.0f || fl_fabs(tv) > 1.0f) continue;
    fl_tex_level(F, T, k, l0, 0.5f + 0.5f * tu, 0.5f + 0.5f * tv, acc, 1.0f - fl);
    if (fl > 0.0f) fl_tex_level(F, T, k, l1, 0.5f + 0.5f * tu, 0.5f + 0.5f * tv, acc, fl);
    cnt += 1.0f;
  }
  if (cnt == 0.0f) {
    float cu = fclamp(u, -1.0f, 1.0f), cv = fclamp(v, -1.0f, 1.0f);
    fl_tex_level(F, T, k, l0, 0.5f + 0.5f * cu, 0.5f + 0.5f * cv, acc, 1.0f - fl);
    if (fl > 0.0f) fl_tex_level(F, T, k, l1, 0.5f + 0.5f * cu, 0.5f + 0.5f * cv, acc, fl);
    cnt = 1.0f;
  }
  if (acc[3] > 1e-6f) {
    out[0] = acc[0] / acc[3];
    out[1] = acc[1] / acc[3];
    out[2] = acc[2] / acc[3];
  }
  out[3] = fsat(acc[3] / cnt);
}

/* The r-th of n lens points spread over the unit iris, in camera x and y. The point is placed
   in the iris' own frame, stretched, then the whole iris is turned by dofRot, so the lens
   points fill exactly the iris that fl_iris_sd describes. */
FL_FN void fl_iris_point(FL_G const FLFrame* F, int r, int n, float rot0, FL_T float* lu, FL_T float* lv) {
  float radius = fl_sqrt(((float)r + 0.5f) / (float)n);
  float a = (float)r * 2.39996323f + rot0 - F->dofRot;
  float sa = fl_sqrt(F->dofAspect), ix, iy, cs, sn;
  if (F->dofSides >= 3) {
    float seg = 6.28318531f / (float)F->dofSides, k = a / seg;
    float fa = (k - fl_floor(k)) * seg - 0.5f * seg;
    float edge = fl_cos(0.5f * seg) / fl_cos(fa);
    radius = radius * (edge + (1.0f - edge) * F->dofRound);
  }
  ix = fl_sin(a) * radius * sa;
  iy = -fl_cos(a) * radius / sa;
  cs = fl_cos(F->dofRot);
  sn = fl_sin(F->dofRot);
  *lu = cs * ix - sn * iy;
  *lv = sn * ix + cs * iy;
}

/* The thin-lens ray through pixel (px, py) from lens point (lu, lv): whatever lies on the
   focus plane stays sharp. */
FL_FN void fl_lens_ray(FL_G const FLFrame* F, int s, float px, float py, float lu, float lv, FL_T fv3* o, FL_T fv3* d) {
  FL_G const float* c = fl_cam(F, s);
  fv3 po, pd, pf, lo;
  float dz;
  fl_ray(F, s, px, py, &po, &pd);
  dz = vdot(pd, fv(c[2], c[5], c[8]));
  if (!(dz > 1e-6f)) {
    *o = po;
    *d = pd;
    return;
  }
  pf = vadd(po, vmul(pd, F->dofFocus / dz));
  lo = vadd(vadd(po, vmul(fv(c[0], c[3], c[6]), lu * F->dofLens)), vmul(fv(c[1], c[4], c[7]), lv * F->dofLens));
  *o = lo;
  *d = vnorm(vsub(pf, lo));
}

/* ---- composite -------------------------------------------------------------------------- */

FL_FN float fl_clip_mask(FL_G const FLFrame* F, FL_G const uint* A, int x, int y) {
  if (F->maskOn == 0) return 1.0f;
  return FL_F(A, F->oMask)[(uint)y * (uint)F->outW + (uint)x];
}

/* The obstruction layer as a plane in the scene: its depth and alpha through the pixel. */
FL_FN void fl_obstruction(FL_G const FLFrame* F, FL_G const float* OB, float px, float py, FL_T float* z,
                          FL_T float* a) {
  fv3 o, d, p, n;
  float den, t, lx, ly, al;
  *z = FL_BIG;
  *a = 0.0f;
  if (F->obsOn == 0) return;
  fl_ray(F, F->refSample, px, py, &o, &d);
  n = fv(F->obsN[0], F->obsN[1], F->obsN[2]);
  den = vdot(n, d);
  if (fl_fabs(den) < 1e-9f) return;
  t = (F->obsD - vdot(n, o)) / den;
  if (!(t > 0.0f)) return;
  p = vadd(o, vmul(d, t));
  lx = F->obsInv[0] * p.x + F->obsInv[1] * p.y + F->obsInv[2] * p.z + F->obsInv[3];
  ly = F->obsInv[4] * p.x + F->obsInv[5] * p.y + F->obsInv[6] * p.z + F->obsInv[7];
  lx = fl_floor(lx);
  ly = fl_floor(ly);
  if (!(lx >= 0.0f && ly >= 0.0f && lx < (float)F->obsW && ly < (float)F->obsH)) return;
  al = OB[(uint)ly * (uint)F->obsPitch + 4u * (uint)lx + 3u];
  if (!(al > 0.0f)) return;
  *a = fsat(al);
  *z = fl_camz(F, F->refSample, p);
}

FL_FN void fl_zbuffer(FL_G const FLFrame* F, FL_G const float* ZB, int x, int y, FL_T float* z, FL_T float* a) {
  int xi, yi;
  FL_G const float* p;
  *z = FL_BIG;
  *a = 0.0f;
  if (F->zbOn == 0) return;
  xi = (int)(((float)x + 0.5f) * F->zbScaleX) + F->zbOffX;
  yi = (int)(((float)y + 0.5f) * F->zbScaleY) + F->zbOffY;
  if (xi < 0 || yi < 0 || xi >= F->zbW || yi >= F->zbH) return;
  p = ZB + (uint)yi * (uint)F->zbPitch + 4u * (uint)xi;
  if (!(p[3] > 0.0f)) return;
  *z = F->zbBlack + fsat(0.2126f * p[2] + 0.7152f * p[1] + 0.0722f * p[0]) * (F->zbWhite - F->zbBlack);
  *a = fsat(p[3]);
}

FL_FN float fl_blendch(int mode, float cb, float cs) {
  if (mode == FL_BL_SCREEN) return cb + cs - cb * cs;
  if (mode == FL_BL_OVERLAY) return cb <= 0.5f ? 2.0f * cs * cb : 1.0f - 2.0f * (1.0f - cs) * (1.0f - cb);
  if (mode == FL_BL_DODGE) {
    if (cb <= 0.0f) return 0.0f;
    if (cs >= 1.0f) return 1.0f;
    return fl_fmin(1.0f, cb / (1.0f - cs));
  }
  return cs;
}

/* Blends straight colour s at coverage a into the premultiplied accumulator C (RGBA). */
FL_FN void fl_blend(int mode, FL_T const float* s, float a, FL_T float* C) {
  int i;
  if (!(a > 0.0f)) return;
  if (mode == FL_BL_NORMAL) {
    for (i = 0; i < 3; ++i) C[i] = s[i] * a + C[i] * (1.0f - a);
    C[3] = a + C[3] * (1.0f - a);
  } else if (mode == FL_BL_ADD) {
    for (i = 0; i < 3; ++i) C[i] += s[i] * a;
    C[3] = C[3] + a - C[3] * a;
  } else if (mode == FL_BL_TINT) {
    for (i = 0; i < 3; ++i) C[i] = C[i] * (1.0f - a * (1.0f - s[i]));
  } else {
    float ab = C[3];
    for (i = 0; i < 3; ++i) {
      float cb = ab > 1e-6f ? C[i] / ab : 0.0f;
      float B = fl_blendch(mode, fsat(cb), fsat(s[i]));
      C[i] = a * (1.0f - ab) * s[i] + ab * (1.0f - a) * cb + a * ab * B;
    }
    C[3] = a + ab * (1.0f - a);
  }
}

/* Whether a pixel centre at p along one axis lies outside [lo, hi], the extent of the box
   any sample of a sprite can touch on that axis. A pixel outside on either axis skips the
   sprite before anything else, so a caller may leave out the pixels this rejects. */
FL_FN int fl_box_misses(float lo, float hi, float p) { return p < lo || p > hi; }

/* Whether a sample centre at offset (dx, dy) from the pixel centre is within the early-out
   limit; farther samples add nothing. */
FL_FN int fl_in_reach(float dx, float dy, float limit) { return dx * dx + dy * dy <= limit; }

/* What a sprite's coverage needs that is the same at every pixel. */
typedef struct FLSpriteSetup {
  int kind, card, nS, still;
  float bdof, r;
  float limit;          /* of fl_in_reach */
  FL_G const float* mp; /* its motion positions */
} FLSpriteSetup;

FL_FN void fl_sprite_setup(FL_G const FLFrame* F, FL_G const uint* A, FL_G const FLItem* it, FL_T FLSpriteSetup* S) {
  int kind = it->kind, card = kind == FL_IT_RECT || kind == FL_IT_TEXTURE;
  float bdof = F->dofOn != 0 ? fl_fabs(it->dof) : 0.0f;
  S->kind = kind;
  S->card = card;
  S->nS = (it->mbn > 1 && it->mb >= 0) ? it->mbn : 1;
  S->still = it->still != 0 && S->nS > 1;
  S->bdof = bdof;
  S->r = fl_fmax(it->rad, 0.5f);
  S->mp = FL_F(A, F->oMb) + 2 * (it->mb >= 0 ? it->mb : 0);
  if (bdof > 0.0f) {
    float e = (card ? it->brad : it->rad * fl_fmax(1.0f, it->aspect) * 1.41422f) +
              fl_dof_reach(F, card, bdof, it->brad, it->feather) + 1.5f;
    S->limit = e * e;
  } else if (card) {
    S->limit = (it->brad + 1.5f) * (it->brad + 1.5f);
  } else {
    S->limit = (it->rad + 1.5f) * (it->rad + 1.5f) * fl_fmax(1.0f, it->aspect * it->aspect) * 2.0f;
  }
}

/* How much of pixel centre (px, py), inside the sprite's box, the sprite covers over its
   motion samples, and its colour there (straight, to col). 0 when it adds nothing. */
FL_FN int fl_sprite(FL_G const FLFrame* F, FL_G const float* T, FL_G const FLItem* it, FL_T const FLSpriteSetup* S,
                    float px, float py, FL_T float* cov, FL_T float* col) {
  int kind = S->kind, card = S->card, nS = S->nS, still = S->still, have = 0, s, i;
  float bdof = S->bdof, r = S->r, limit = S->limit, acc = 0.0f, sum[3], share = 0.0f, shareCol[3];
  FL_G const float* mp = S->mp;
  sum[0] = sum[1] = sum[2] = 0.0f;
  shareCol[0] = shareCol[1] = shareCol[2] = 0.0f;
  for (s = 0; s < nS; ++s) {
    float cx = it->x, cy = it->y, dx, dy, c = 0.0f, u = 0.0f, v = 0.0f, hw = 1.0f, hh = 1.0f, sc[3];
    if (nS > 1) {
      if (!fl_alive(it, s)) continue;
      cx = mp[2 * s];
      cy = mp[2 * s + 1];
    }
    if (still && have) {
      acc += share;
      for (i = 0; i < 3; ++i) sum[i] += shareCol[i] * share;
      continue;
    }
    dx = px - cx;
    dy = py - cy;
    sc[0] = it->cr;
    sc[1] = it->cg;
    sc[2] = it->cb;
    if (fl_in_reach(dx, dy, limit)) {
      if (bdof > 0.0f && card) {
        float u0, v0;
        c = fl_card_dof(F, it, dx, dy, bdof, &u, &v, &hw, &hh);
        if (bdof < 1.0f) {
          float c0 = fl_card(it, dx, dy, &u0, &v0);
          c = c0 + (c - c0) * bdof;
        }
      } else if (bdof > 0.0f) {
        float re, sw, c0 = fl_shape(kind, dx, dy, it->rad, it->rot, it->aspect, it->feather, &u, &v);
        fl_dof_disc(kind, it->rad, it->feather, &re, &sw);
        c = fl_dof_round(F, dx, dy, re, sw, it->dof, it->dofGain) * fl_subpixel(it->rad);
        if (bdof < 1.0f) c = c0 + (c - c0) * bdof;
        u = u * (r / (r + bdof));
        v = v * (r / (r + bdof));
      } else if (card) {
        c = fl_card(it, dx, dy, &u, &v);
      } else {
        c = fl_shape(kind, dx, dy, it->rad, it->rot, it->aspect, it->feather, &u, &v);
      }
    }
    if (c > 0.0f && kind == FL_IT_TEXTURE && it->tex >= 0) {
      float tc[4];
      if (bdof > 0.0f) {
        int n = 12 + (int)(0.5f * fl_fmin(bdof, 1000.0f)), nmax = F->dofRays / 4 > 12 ? F->dofRays / 4 : 12;
        n = n > nmax ? nmax : n;
        fl_tex_dof(F, T, it->tex, u, v, bdof / fl_fmax(hw, 0.001f), bdof / fl_fmax(hh, 0.001f),
                   fl_ign(px, py) * 6.28318531f + (float)s * 2.39996323f, n, tc);
      } else {
        fl_tex(F, T, it->tex, fsat(0.5f + 0.5f * u), fsat(0.5f + 0.5f * v), tc);
      }
      c = c * tc[3];
      for (i = 0; i < 3; ++i) sc[i] = sc[i] * tc[i];
    }
    /* Feathered spheres are shaded as lit sphere impostors once lighting is in the program;
       until then they take the item's colour. */
    if (still) {
      have = 1;
      share = c > 0.0f ? c : 0.0f;
      for (i = 0; i < 3; ++i) shareCol[i] = sc[i];
    }
    if (!(c > 0.0f)) continue;
    acc += c;
    for (i = 0; i < 3; ++i) sum[i] += sc[i] * c;
  }
  if (!(acc > 0.0f)) return 0;
  for (i = 0; i < 3; ++i) col[i] = sum[i] / acc;
  *cov = acc / (float)nS * it->ca;
  if (nS > 1 && F->mbGain > 0.0f) *cov = fl_pow(fsat(*cov), 1.0f / (1.0f + F->mbGain));
  return 1;
}

/* One pixel of the composite under way: what it reads once before its items, and what its
   items accumulate. */
typedef struct FLCompositePx {
  int x, y;
  float px, py; /* pixel centre */
  float mk;     /* clip mask coverage */
  float obsZ, obsA, zbZ, zbA;
  float zOut, zA; /* Z Depth output */
  float C[4];     /* premultiplied RGBA */
} FLCompositePx;

/* Starts pixel (x, y), inside the output. 0 when the mask leaves nothing to draw: the pixel's
   items are then not walked, and fl_composite_end writes it transparent. */
FL_FN int fl_composite_begin(int x, int y, FL_G const FLFrame* F, FL_G const uint* A, FL_G const float* OB,
                             FL_G const float* ZB, FL_T FLCompositePx* P) {
  P->x = x;
  P->y = y;
  P->mk = fl_clip_mask(F, A, x, y);
  if (!(P->mk > 0.0f)) return 0;
  P->px = (float)x + 0.5f;
  P->py = (float)y + 0.5f;
  fl_obstruction(F, OB, P->px, P->py, &P->obsZ, &P->obsA);
  fl_zbuffer(F, ZB, x, y, &P->zbZ, &P->zbA);
  P->zOut = FL_BIG;
  P->zA = 0.0f;
  P->C[0] = P->C[1] = P->C[2] = P->C[3] = 0.0f;
  return 1;
}

/* 1 when the output leaves the item out: the other outputs skip shadow items except Shadows,
   which skips all but shadow items and 3D instances; Ambient Occlusion draws only instances. */
FL_FN int fl_output_skips(FL_G const FLFrame* F, FL_G const FLItem* it) {
  int mode = F->outMode, shadow = it->kind == FL_IT_SHADOW, inst = FL_IS_INST(it->kind);
  if (mode != FL_OUT_RENDER && shadow && mode != FL_OUT_SHADOWS) return 1;
  if (mode == FL_OUT_SHADOWS && !shadow && !inst) return 1;
  return mode == FL_OUT_AO && !inst;
}

/* Adds a sprite, with its setup, to a pixel inside its box. */
FL_FN void fl_composite_sprite(FL_G const FLFrame* F, FL_G const float* T, FL_G const FLItem* it,
                               FL_T const FLSpriteSetup* S, FL_T FLCompositePx* P) {
  int mode = F->outMode, i;
  float cov = 0.0f, col[3], depth = it->depth;
  if (!fl_sprite(F, T, it, S, P->px, P->py, &cov, col)) return;
  if (mode == FL_OUT_RENDER && it->fog > 0.0f)
    for (i = 0; i < 3; ++i) col[i] = col[i] + (F->fogColor[i] - col[i]) * it->fog;
  if (depth > P->obsZ) cov = cov * (1.0f - P->obsA);
  if (depth > P->zbZ) cov = cov * (1.0f - P->zbA);
  if (!(cov > 0.0f)) return;
  cov = fsat(cov);
  if (mode == FL_OUT_ZDEPTH) {
    if (cov >= 0.5f) P->zOut = depth;
    P->zA = P->zA + cov - P->zA * cov;
  } else {
    fl_blend(it->blend, col, cov, P->C);
  }
}

/* Adds one item of the pixel's tile list, the next in drawing order. */
FL_FN void fl_composite_item(FL_G const FLFrame* F, FL_G const uint* A, FL_G const float* T, FL_G const float* W,
                             FL_G const FLItem* it, FL_T FLCompositePx* P) {
  FLSpriteSetup S;
  (void)W; /* read by the instance path (occlusion), which comes with ray tracing */
  if (fl_output_skips(F, it)) return;
  /* 3D instances are traced by the ray-tracing functions, which come with them. */
  if (FL_IS_INST(it->kind)) return;
  /* Most items listed in a tile miss the pixel: that test comes before anything else. */
  if (fl_box_misses(it->lx0, it->lx1, P->px) || fl_box_misses(it->ly0, it->ly1, P->py)) return;
  fl_sprite_setup(F, A, it, &S);
  fl_composite_sprite(F, T, it, &S, P);
}

/* Writes the finished pixel to O. */
FL_FN void fl_composite_end(FL_G const FLFrame* F, FL_T const FLCompositePx* P, FL_G float* O) {
  FL_G float* out = O + (uint)P->y * (uint)F->outPitch + 4u * (uint)P->x;
  if (!(P->mk > 0.0f)) {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
  } else if (F->outMode == FL_OUT_ZDEPTH) {
    float g = 0.0f;
    if (P->zOut < FL_BIG && fl_fabs(F->zdBlack - F->zdWhite) > 1e-6f)
      g = fsat((F->zdBlack - P->zOut) / (F->zdBlack - F->zdWhite));
    out[0] = out[1] = out[2] = g;
    out[3] = fsat(P->zA) * P->mk;
  } else {
    float a = fsat(P->C[3]);
    if (a > 1e-6f) {
      out[0] = fl_fmax(P->C[2] / P->C[3], 0.0f);
      out[1] = fl_fmax(P->C[1] / P->C[3], 0.0f);
      out[2] = fl_fmax(P->C[0] / P->C[3], 0.0f);
    } else {
      out[0] = out[1] = out[2] = 0.0f;
    }
    out[3] = a * P->mk;
  }
}

/* The composite of pixel (x, y): every item of its tile's list, back to front. */
FL_FN void fl_composite_px(int x, int y, FL_G const FLFrame* F, FL_G const uint* A, FL_G const float* T,
                           FL_G const float* OB, FL_G const float* ZB, FL_G const float* W, FL_G float* O) {
  FLCompositePx P;
  FL_G const FLItem* items = FL_ITEMS(F, A);
  uint t, k, b1;
  if (x < 0 || y < 0 || x >= F->outW || y >= F->outH) return;
  if (fl_composite_begin(x, y, F, A, OB, ZB, &P)) {
    t = (uint)(y / FL_TILE) * (uint)F->tilesX + (uint)(x / FL_TILE);
    b1 = A[(uint)F->oTileStart + t + 1u];
    for (k = A[(uint)F->oTileStart + t]; k < b1; ++k)
      fl_composite_item(F, A, T, W, items + A[(uint)F->oTileItems + k], &P);
  }
  fl_composite_end(F, &P, O);
}

/* ---- passes that come with 3D instances, shadow maps and volumes ------------------------ */
/* The g-buffer, occlusion, blur, shadow-map and volume passes are filled in with ray tracing,
   lighting and the volume grid; until then the build never asks for them and they leave
   their pixels alone. */

FL_FN void fl_gbuffer_px(int x, int y, FL_G const FLFrame* F, FL_G const uint* A, FL_G float* W) {
  (void)x;
  (void)y;
  (void)F;
  (void)A;
  (void)W;
}
FL_FN void fl_ao_px(int x, int y, FL_G const FLFrame* F, FL_G const uint* A, FL_G float* W) {
  (void)x;
  (void)y;
  (void)F;
  (void)A;
  (void)W;
}
FL_FN void fl_blur_px(int x, int y, FL_G const FLFrame* F, FL_G float* W, int horizontal) {
  (void)x;
  (void)y;
  (void)F;
  (void)W;
  (void)horizontal;
}
FL_FN void fl_shadowmap_px(int x, int y, FL_G const FLFrame* F, FL_G const uint* A, FL_G float* W, int mi) {
  (void)x;
  (void)y;
  (void)F;
  (void)A;
  (void)W;
  (void)mi;
}
FL_FN void fl_volume_px(int x, int y, FL_G const FLFrame* F, FL_G const uint* A, FL_G float* O) {
  (void)x;
  (void)y;
  (void)F;
  (void)A;
  (void)O;
}

/* ---- entry points: one pixel (or shadow-map texel) per work item, rows from y0 ---------- */
#if FL_ENTRY_POINTS
FL_KERNEL void fl_k_composite(FL_G const FLFrame* F, FL_G const uint* A, FL_G const float* T, FL_G const float* OB,
                              FL_G const float* ZB, FL_G const float* W, FL_G float* O, int y0) {
  fl_composite_px(FL_CX, FL_CY + y0, F, A, T, OB, ZB, W, O);
}
FL_KERNEL void fl_k_gbuffer(FL_G const FLFrame* F, FL_G const uint* A, FL_G float* W, int y0) {
  fl_gbuffer_px(FL_CX, FL_CY + y0, F, A, W);
}
FL_KERNEL void fl_k_ao(FL_G const FLFrame* F, FL_G const uint* A, FL_G float* W, int y0) {
  fl_ao_px(FL_CX, FL_CY + y0, F, A, W);
}
FL_KERNEL void fl_k_blur(FL_G const FLFrame* F, FL_G float* W, int horizontal, int y0) {
  fl_blur_px(FL_CX, FL_CY + y0, F, W, horizontal);
}
FL_KERNEL void fl_k_shadowmap(FL_G const FLFrame* F, FL_G const uint* A, FL_G float* W, int mi, int y0) {
  fl_shadowmap_px(FL_CX, FL_CY + y0, F, A, W, mi);
}
FL_KERNEL void fl_k_volume(FL_G const FLFrame* F, FL_G const uint* A, FL_G float* O, int y0) {
  fl_volume_px(FL_CX, FL_CY + y0, F, A, O);
}
#endif

#endif
