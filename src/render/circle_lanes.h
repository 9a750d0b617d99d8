// Sharp, unturned, one-sample circles, the commonest sprite, on the CPU: fl_sprite's coverage
// and colour at four pixels of a row at once. Each lane does the IEEE operations of the scalar
// code in its order (no reciprocal, no contraction, the clamps as compare and select), so a lane
// holds the very floats fl_sprite gives; only the square roots and divisions run four at a time
// instead of one after another.
#pragma once
#include <emmintrin.h>

#include <cstdint>

#include "gpu/FLKernels.h"

namespace fl {

// What fl_sprite reads of such a circle, the same at every pixel.
struct CircleConsts {
  __m128 x, r, area, limit, ca, colour[3];
};

inline bool circleLanesApply(const FLItem& it, const FLSpriteSetup& s) {
  return s.kind == FL_IT_CIRCLE && !(it.feather > 0.0f) && s.nS == 1 && s.bdof == 0.0f && it.rot == 0.0f;
}

inline CircleConsts circleConsts(const FLItem& it, const FLSpriteSetup& s) {
  return {_mm_set1_ps(it.x),        _mm_set1_ps(fl_fmax(it.rad, 0.5f)),
          _mm_set1_ps(fl_subpixel(it.rad)), _mm_set1_ps(s.limit),
          _mm_set1_ps(it.ca),       {_mm_set1_ps(it.cr), _mm_set1_ps(it.cg), _mm_set1_ps(it.cb)}};
}

// Four pixels' results: lane bit l of `covered` when fl_sprite adds something there (its cov
// and col then hold what it gives), of `reached` when fl_round_reaches holds there.
struct CircleLanes {
  alignas(16) float cov[4];
  alignas(16) float col[3][4];
  int covered, reached;
};

// The pixel centres px (four columns) on a row at offset dy from the centre, dyy = dy * dy.
inline void circleLanes(const CircleConsts& k, __m128 px, __m128 dyy, CircleLanes& out) {
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  const __m128 dx = _mm_sub_ps(px, k.x);
  const __m128 q = _mm_add_ps(_mm_mul_ps(dx, dx), dyy);  // fl_in_reach's and fl_shape's dx dx + dy dy
  const __m128 inReach = _mm_cmple_ps(q, k.limit);
  const __m128 v = _mm_add_ps(_mm_sub_ps(k.r, _mm_sqrt_ps(q)), _mm_set1_ps(0.5f));
  // fsat(v): v < 0 ? 0 : (v > 1 ? 1 : v)
  const __m128 above = _mm_cmpgt_ps(v, one);
  const __m128 f = _mm_andnot_ps(_mm_cmplt_ps(v, zero), _mm_or_ps(_mm_and_ps(above, one), _mm_andnot_ps(above, v)));
  const __m128 c = _mm_mul_ps(f, k.area);
  out.covered = _mm_movemask_ps(_mm_and_ps(inReach, _mm_cmpgt_ps(c, zero)));
  out.reached = _mm_movemask_ps(_mm_cmpgt_ps(v, zero));
  // One sample: acc and each sum start from 0, which the scalar code adds (a -0 becomes +0).
  const __m128 acc = _mm_add_ps(zero, c);
  for (int i = 0; i < 3; ++i) _mm_store_ps(out.col[i], _mm_div_ps(_mm_add_ps(zero, _mm_mul_ps(k.colour[i], c)), acc));
  _mm_store_ps(out.cov, _mm_mul_ps(acc, k.ca));
}

// Whether fl_composite_add comes down to the normal blend of the coverage: the Render output,
// no fog, no obstruction or z-buffer layer (whose depths it would compare).
inline bool circleOverApplies(const FLFrame& F, const FLItem& it) {
  return F.outMode == FL_OUT_RENDER && it.blend == FL_BL_NORMAL && !(it.fog > 0.0f) && F.obsOn == 0 && F.zbOn == 0;
}

// fl_composite_add of the lanes in `mask` of `lanes` to the pixels px[lane] (null where the
// mask leaves nothing to draw) when circleOverApplies: a = fsat(cov) where cov > 0, and
// C = (r, g, b, 1) a + C (1 - a) as one vector, whose alpha lane is fl_blend's a + C[3] (1 - a)
// since 1 a is a.
inline void circleOver(const CircleLanes& lanes, int mask, FLCompositePx* const px[4]) {
  const __m128 one = _mm_set1_ps(1.0f), cov = _mm_load_ps(lanes.cov);
  mask &= _mm_movemask_ps(_mm_cmpgt_ps(cov, _mm_setzero_ps()));
  if (mask == 0) return;
  const __m128 above = _mm_cmpgt_ps(cov, one);
  alignas(16) float a[4];
  _mm_store_ps(a, _mm_or_ps(_mm_and_ps(above, one), _mm_andnot_ps(above, cov)));  // fsat of cov > 0
  __m128 s0 = _mm_load_ps(lanes.col[0]), s1 = _mm_load_ps(lanes.col[1]), s2 = _mm_load_ps(lanes.col[2]), s3 = one;
  _MM_TRANSPOSE4_PS(s0, s1, s2, s3);
  const __m128 s[4] = {s0, s1, s2, s3};
  for (; mask != 0; mask &= mask - 1) {
    const int lane = __builtin_ctz(unsigned(mask));
    if (!px[lane]) continue;
    const __m128 al = _mm_set1_ps(a[lane]);
    const __m128 c = _mm_loadu_ps(px[lane]->C);
    _mm_storeu_ps(px[lane]->C, _mm_add_ps(_mm_mul_ps(s[lane], al), _mm_mul_ps(c, _mm_sub_ps(one, al))));
  }
}

}  // namespace fl
