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

