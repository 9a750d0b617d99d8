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
FL_FN fl_f4 ffract4(fl_f4 x) { return x - fl_f4_floor(x); }
/* sin(2 pi t) and cos(2 pi t) of four turns at once in plain float operations in a fixed order,
   so every back end gives the same bits (the libraries' sinf and cosf differ), within 2 ulp for
   |t| < 2^21. In turns, the reduction is exact: t less the nearest quarter q / 4 is r,
   |r| <= 1/8 (a hair more where 4 t + 1/2 ties up to an integer), and q picks the quadrant.
   Taylor series in r, cut where the next term is below 0.05 ulp; 2 pi in two parts so that
   its rounding does not lead the sine's error. */
FL_FN void fl_sincos_turns4(fl_f4 t, FL_T fl_f4* s, FL_T fl_f4* c) {
  fl_f4 q = fl_f4_floor(4.0f * t + 0.5f), r = t - 0.25f * q, r2 = r * r, ps, pc, odd, even;
  /* the sample angles' t is a fraction, in [0, 1), so q is 0 to 4; q past 2^31 (|t| from 2^29)
     would overflow this conversion, differently on each back end */
  fl_i4 quadrant = fl_f4_trunc(q) & 3;
  ps = r * 6.28318548f +
       r * (-1.74845553e-7f + r2 * (-41.3417015f + r2 * (81.6052475f + r2 * (-76.7058563f + r2 * 42.0586929f))));
  pc = 1.0f + r2 * (-19.7392082f + r2 * (64.9393921f + r2 * (-85.4568176f + r2 * (60.2446404f + r2 * -26.4262562f))));
  /* quadrants 1 and 3 swap the two; the sine is negated in 2 and 3, the cosine in 1 and 2, by
     weights of 0 and 1 (exact) */
  odd = fl_i4_float(quadrant & 1);
  even = 1.0f - odd;
  *s = (ps * even + pc * odd) * fl_i4_float(1 - (quadrant & 2));
  *c = (pc * even + ps * odd) * fl_i4_float(1 - ((quadrant + 1) & 2));
}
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
