/* ---- sprite shapes and textures --------------------------------------------------------- */

/* Below half a pixel a sprite dims instead of shrinking, so it does not flicker. */
FL_INLINE FL_FN float fl_subpixel(float rad) { return rad < 0.5f ? rad * rad / 0.25f : 1.0f; }

FL_INLINE FL_FN float fl_edges(float ex, float ey, float hw, float hh, float feather) {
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

/* 0 where an unturned round sprite (circle, faded, feathered, shadow) of radius rad covers
   nothing at offset (dx, dy): the outer edge of fl_shape from the same floats, which every
   round kind's coverage lies under. Only exact while the radius is far above a float's step. */
FL_INLINE FL_FN int fl_round_reaches(float rad, float dx, float dy) {
  return fl_fmax(rad, 0.5f) - fl_sqrt(dx * dx + dy * dy) + 0.5f > 0.0f;
}

/* A squared distance at or above every d2 at which fl_round_reaches holds for a radius below
   4096, found without a root: where it holds, the rounded root is below r + 0.5 (r minus a root
   near it is exact, and adding 0.5 keeps the sign), so d2 is below (r + 0.5)^2, within an ulp
   of r + 0.5 where that sum rounds; the rounded square raised by 2^-20 is above both. The few
   d2 in between have coverage 0: harmless where the coverage is computed again. */
FL_INLINE FL_FN float fl_round_bound(float rad) {
  float R = fl_fmax(rad, 0.5f) + 0.5f;
  return R * R * 1.00000095367431640625f; /* 1 + 2^-20 */
}

/* A sprite's offset (dx, dy) from its centre in its own frame, turned by rot. */
FL_INLINE FL_FN void fl_turn(float rot, float dx, float dy, FL_T float* lx, FL_T float* ly) {
  *lx = dx;
  *ly = dy;
  if (rot != 0.0f) { /* most sprites are unturned: no sine and cosine for them */
    float cs = fl_cos(rot), sn = fl_sin(rot);
    *lx = cs * dx + sn * dy;
    *ly = -sn * dx + cs * dy;
  }
}

/* Coverage of a round sprite (circle, faded, feathered, shadow) at offset (lx, ly) in its own
   frame; r is its radius of at least half a pixel, area its fl_subpixel. */
FL_INLINE FL_FN float fl_round_cov(int kind, float lx, float ly, float r, float area, float feather) {
  float d = fl_sqrt(lx * lx + ly * ly), f, inner;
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

/* Coverage of a round sprite or rotated rectangle at offset (dx, dy) from its centre. */
FL_INLINE FL_FN float fl_shape(int kind, float dx, float dy, float rad, float rot, float aspect, float feather, FL_T float* u,
                     FL_T float* v) {
  float lx, ly, r = fl_fmax(rad, 0.5f), area = fl_subpixel(rad);
  fl_turn(rot, dx, dy, &lx, &ly);
  *u = lx / r;
  *v = ly / (r * fl_fmax(aspect, 0.001f));
  if (kind == FL_IT_RECT || kind == FL_IT_TEXTURE) {
    float hw = r, hh = r * aspect;
    return fl_edges(hw - fl_fabs(lx), hh - fl_fabs(ly), hw, hh, feather) * area;
  }
  return fl_round_cov(kind, lx, ly, r, area, feather);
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

