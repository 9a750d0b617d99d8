/* ---- g-buffer, ambient occlusion and its blur ------------------------------------------- */
/* Per output pixel: the nearest 3D instance through the pixel centre (depth, normal, index
   + 1), then an occlusion factor from those planes, then an edge-aware blur of the factor.
   Every pass writes each pixel of the planes a later pass reads, so the work buffer may start
   undefined on a device. */

FL_FN int fl_outside(FL_G const FLFrame* F, int x, int y) { return x < 0 || y < 0 || x >= F->outW || y >= F->outH; }
FL_FN uint fl_pix(FL_G const FLFrame* F, int x, int y) { return (uint)y * (uint)F->outW + (uint)x; }
FL_FN fv3 fl_wnormal(FL_G const FLFrame* F, FL_G const float* W, uint pi) {
  FL_G const float* n = W + (uint)F->wNormal + 3u * pi;
  return fv(n[0], n[1], n[2]);
}

/* Whether a coordinate truncated to an int lands in [0, n): decided on the float, so a point
   far off axis never reaches a conversion it would overflow (NaN lands nowhere). */
FL_FN int fl_trunc_in(float v, int n) { return v > -1.0f && v < (float)n; }

FL_FN void fl_gbuffer_px(int x, int y, FL_G const FLFrame* F, FL_G const uint* A, FL_G float* W) {
  FL_G const FLItem* items = FL_ITEMS(F, A);
  uint pi, t, k, b1;
  int hit = -1, hs = 0, i;
  float best = FL_BIG;
  fv3 o, d, hn = fv(0.0f, 0.0f, 0.0f), n;
  if (fl_outside(F, x, y)) return;
  pi = fl_pix(F, x, y);
  W[(uint)F->wDepth + pi] = 0.0f;
  W[(uint)F->wInst + pi] = 0.0f;
  for (i = 0; i < 3; ++i) W[(uint)F->wNormal + 3u * pi + (uint)i] = 0.0f;
  fl_ray(F, F->refSample, (float)x + 0.5f, (float)y + 0.5f, &o, &d);
  t = (uint)(y / FL_TILE) * (uint)F->tilesX + (uint)(x / FL_TILE);
  b1 = A[(uint)F->oTileStart + t + 1u];
  for (k = A[(uint)F->oTileStart + t]; k < b1; ++k) {
    FL_G const FLItem* it = items + A[(uint)F->oTileItems + k];
    int ii = it->inst, s, inside;
    float th;
    /* faint instances are left to the composite: they neither receive nor cast this occlusion */
    if (!FL_IS_INST(it->kind) || !(it->ca >= 0.5f) || ii < 0 || ii >= F->nInst) continue;
    s = it->mbn > 1 ? F->refSample : 0;
    th = fl_inst_hit(F, A, ii, s, o, d, best, &n, &inside);
    if (th > 0.0f && th < best) {
      best = th;
      hit = ii;
      hs = s;
      hn = n;
    }
  }
  if (hit < 0) return;
  n = fl_inst_normal(F, A, hit, hs, hn);
  if (vdot(n, d) > 0.0f) n = vmul(n, -1.0f);
  W[(uint)F->wDepth + pi] = fl_camz(F, F->refSample, vadd(o, vmul(d, best)));
  W[(uint)F->wInst + pi] = (float)(hit + 1);
  W[(uint)F->wNormal + 3u * pi] = n.x;
  W[(uint)F->wNormal + 3u * pi + 1u] = n.y;
  W[(uint)F->wNormal + 3u * pi + 2u] = n.z;
}

/* The tangent and bitangent of fl_hemi around n: the same for every direction about one
   normal, so a pixel works them out once. */
FL_FN void fl_hemi_frame(fv3 n, FL_T fv3* t, FL_T fv3* b) {
  *t = vnorm(vcross(fl_fabs(n.y) < 0.9f ? fv(0.0f, 1.0f, 0.0f) : fv(1.0f, 0.0f, 0.0f), n));
  *b = vcross(n, *t);
}
FL_FN fv3 fl_hemi_in(fv3 n, fv3 t, fv3 b, float u1, float u2) {
  float r = fl_sqrt(u1), ph = 6.2831853f * u2;
  return vnorm(
      vadd(vadd(vmul(t, r * fl_cos(ph)), vmul(b, r * fl_sin(ph))), vmul(n, fl_sqrt(fl_fmax(0.0f, 1.0f - u1)))));
}
/* fl_hemi_in of four (u1, u2), its sine and cosine from fl_sincos_turns4. */
FL_FN void fl_hemi4(fv3 n, fv3 t, fv3 b, fl_f4 u1, fl_f4 u2, FL_T fl_f4* x, FL_T fl_f4* y, FL_T fl_f4* z) {
  fl_f4 r = fl_f4_sqrt(u1), sn, cs, sq = 1.0f - u1, hx, hy, hz, l, il;
  fl_i4 big;
  const fl_f4 zero = fl_f4_s(0.0f);
  fl_sincos_turns4(u2, &sn, &cs);
  sq = fl_f4_sqrt(fl_f4_sel((sq < 0.0f) | (sq != sq), zero, sq)); /* fl_fmax(0, 1 - u1) */
  hx = t.x * (r * cs) + b.x * (r * sn) + n.x * sq;
  hy = t.y * (r * cs) + b.y * (r * sn) + n.y * sq;
  hz = t.z * (r * cs) + b.z * (r * sn) + n.z * sq;
  /* vnorm */
  l = fl_f4_sqrt(hx * hx + hy * hy + hz * hz);
  il = 1.0f / l;
  big = l > 1e-20f;
  *x = fl_f4_sel(big, hx * il, zero);
  *y = fl_f4_sel(big, hy * il, zero);
  *z = fl_f4_sel(big, hz * il, fl_f4_s(1.0f));
}
/* A cosine-weighted unit direction around n. */
FL_FN fv3 fl_hemi(fv3 n, float u1, float u2) {
  fv3 t, b;
  fl_hemi_frame(n, &t, &b);
  return fl_hemi_in(n, t, b, u1, u2);
}

/* The stored factor of an occlusion share occ. */
FL_FN float fl_ao_factor(FL_G const FLFrame* F, float occ) {
  return fl_pow(fl_fmax(fsat(1.0f - F->aoStrength * occ), 0.0001f), F->aoGamma);
}

/* Screen space: the share of K samples inside the hemisphere (radius R about p) that lie
   behind the depth seen at their pixel, within R of it. The samples go in batches: first
   where each lands, four lanes at a time, then the depths there, so the scattered reads of a
   batch are in flight together instead of each waiting behind the next sample's arithmetic. */
#define FL_AO_BATCH 16
FL_FN float fl_ao_screen(FL_G const FLFrame* F, FL_G const float* W, fv3 p, fv3 n, int K, float R, float rot,
                         float rot2) {
  const fl_f4 zero = fl_f4_s(0.0f);
  int k0, j, counted = 0, occluded = 0;
  fv3 t, b;
  fl_hemi_frame(n, &t, &b);
  for (k0 = 0; k0 < K; k0 += FL_AO_BATCH) {
    int at[FL_AO_BATCH];
    float zs[FL_AO_BATCH];
    const int nb = K - k0 < FL_AO_BATCH ? K - k0 : FL_AO_BATCH; /* the last batch may be short */
    for (j = 0; j < nb; j += 4) {
      /* fl_hemi and fl_project lane by lane; lanes past K land nowhere */
      const float k = (float)(k0 + j);
      fl_f4 kf = fl_f4_of(k, k + 1.0f, k + 2.0f, k + 3.0f), u1, u2, sc, s, hx, hy, hz, sx, sy, sz;
      fl_i4 in;
      u1 = ffract4(rot + kf * 0.7548776662f);
      u2 = ffract4(rot2 + kf * 0.5698402910f);
      sc = ffract4(kf * 0.61803398f + rot * 0.37f);
      sc = 0.1f + 0.9f * sc * sc;
      fl_hemi4(n, t, b, u1, u2, &hx, &hy, &hz);
      s = R * sc;
      in = fl_project4(F, F->refSample, p.x + hx * s, p.y + hy * s, p.z + hz * s, &sx, &sy, &sz);
      in = in & (kf < (float)K) & (sx > -1.0f) & (sx < (float)F->outW) & (sy > -1.0f) & (sy < (float)F->outH);
      /* the pixel of a sample that lands, -1 for the others; only a coordinate that lands is
         converted to an int */
      fl_i4_store((fl_f4_trunc(fl_f4_sel(in, sy, zero)) * F->outW + fl_f4_trunc(fl_f4_sel(in, sx, zero))) | ~in,
                  at + j);
      fl_f4_store(sz, zs + j);
    }
    for (j = 0; j < nb; ++j)
      if (at[j] >= 0) FL_PREFETCH(W + (uint)F->wDepth + (uint)at[j]);
    for (j = 0; j < nb; ++j) {
      float zb, sz = zs[j];
      if (at[j] < 0) continue;
      ++counted;
      zb = W[(uint)F->wDepth + (uint)at[j]];
      /* counted without a branch: which way it goes is near random, and a mispredicted
         branch waits on this scattered read */
      occluded += (zb > 0.0f) & (zb < sz - 0.5f) & (sz - zb < R);
    }
  }
  return counted > 0 ? (float)occluded / (float)counted : 0.0f;
}

/* Ray traced: K hemisphere rays through the instance hierarchy, a hit at t weighing
   1 - t / 2R. */
FL_FN float fl_ao_traced(FL_G const FLFrame* F, FL_G const uint* A, fv3 p, fv3 n, int K, float R, float rot,
                         float rot2) {
  int k, hi;
  float sum = 0.0f;
  fv3 o = vadd(p, vmul(n, 0.05f)), t, b;
  fl_hemi_frame(n, &t, &b);
  for (k = 0; k < K; ++k) {
    float u1 = ffract(rot + (float)k * 0.7548776662f), u2 = ffract(rot2 + (float)k * 0.5698402910f);
    float th = fl_trace(F, A, o, fl_hemi_in(n, t, b, u1, u2), R, 1, -1, &hi);
    if (th > 0.0f) sum += 1.0f - 0.5f * th / R;
  }
  return sum / (float)K;
}

/* Horizon search: 8 screen directions, the highest attenuated elevation of the depths
   within R along each. */
FL_FN float fl_ao_horizon(int x, int y, FL_G const FLFrame* F, FL_G const float* W, fv3 p, fv3 n, float z, int K,
                          float R, float rot, float rot2) {
  FL_G const float* c = fl_cam(F, F->refSample);
  const float rr = R * R;
  float rpx = fl_fmin(R * c[12] / z * F->dsx, 64.0f), sum = 0.0f;
  /* step e = di steps + j of direction di: its pixel centre, the depth there (0 for a
     step not taken) and its weight */
  float fs[8], cx[64], cy[64], zq[64], wt[64];
  int at[64], steps = K / 8, ns, di, j, e;
  steps = steps < 2 ? 2 : (steps > 8 ? 8 : steps);
  ns = 8 * steps;
  /* the step fractions are the same along every direction */
  for (j = 0; j < steps; ++j) fs[j] = ((float)(j + 1) - 0.5f + rot2) / (float)steps;
  /* where every step lands, and its depth asked for before the first is weighed: they are
     scattered over up to 129 rows; leaving the output ends a direction */
  for (di = 0; di < 8; ++di) {
    float ang = 6.2831853f * ((float)di + rot) / 8.0f, dr = fl_cos(ang) * rpx, ur = fl_sin(ang) * rpx;
    int out = 0;
    for (j = 0; j < steps; ++j) {
      float qx = (float)x + 0.5f + dr * fs[j], qy = (float)y + 0.5f + ur * fs[j];
      e = di * steps + j;
      out = out || !fl_trunc_in(qx, F->outW) || !fl_trunc_in(qy, F->outH);
      at[e] = -1;
      cx[e] = cy[e] = 0.0f;
      if (out) continue;
      cx[e] = (float)(int)qx + 0.5f;
      cy[e] = (float)(int)qy + 0.5f;
      at[e] = (int)fl_pix(F, (int)qx, (int)qy);
      FL_PREFETCH(W + (uint)F->wDepth + (uint)at[e]);
    }
  }
  for (e = 0; e < ns; ++e) zq[e] = at[e] < 0 ? 0.0f : W[(uint)F->wDepth + (uint)at[e]];
  /* the steps' weights four lanes at a time: fl_unproject of the pixel centre at its depth,
     h = q - p, l = |h|; a step without depth, nearer than 0.001 or beyond R, or on or below
     the tangent plane weighs 0, which leaves the maximum as it is (it starts at 0) */
  for (e = 0; e < ns; e += 4) {
    fl_f4 px = fl_f4_of(cx[e], cx[e + 1], cx[e + 2], cx[e + 3]), py = fl_f4_of(cy[e], cy[e + 1], cy[e + 2], cy[e + 3]);
    fl_f4 pz = fl_f4_of(zq[e], zq[e + 1], zq[e + 2], zq[e + 3]), qx, qy, qz, hx, hy, hz, l, d;
    fl_i4 ok;
    fl_unproject4(F, px, py, pz, &qx, &qy, &qz);
    hx = qx - p.x;
    hy = qy - p.y;
    hz = qz - p.z;
    l = fl_f4_sqrt(hx * hx + hy * hy + hz * hz);
    d = hx * n.x + hy * n.y + hz * n.z;
    ok = (pz > 0.0f) & ~(l < 0.001f) & ~(l > R) & (d > 0.0f);
    fl_f4_store(fl_f4_sel(ok, d / l * (1.0f - l * l / rr), fl_f4_s(0.0f)), wt + e);
  }
  for (di = 0; di < 8; ++di) {
    float mx = 0.0f;
    for (j = 0; j < steps; ++j) mx = fl_fmax(mx, wt[di * steps + j]);
    sum += mx;
  }
  return sum / 8.0f;
}

FL_FN void fl_ao_px(int x, int y, FL_G const FLFrame* F, FL_G const uint* A, FL_G float* W) {
  uint pi, seed;
  int K;
  float z, R, rot, rot2, occ;
  fv3 n, p;
  if (fl_outside(F, x, y)) return;
  pi = fl_pix(F, x, y);
  z = W[(uint)F->wDepth + pi];
  if (!(z > 0.0f)) {
    W[(uint)F->wAo + pi] = 1.0f;
    return;
  }
  n = fl_wnormal(F, W, pi);
  p = fl_unproject(F, (float)x + 0.5f, (float)y + 0.5f, z);
  K = F->aoSamples < 1 ? 1 : (F->aoSamples > 64 ? 64 : F->aoSamples);
  R = fl_fmax(F->aoRadius, 0.001f);
  seed = fhash(pi * 9781u + 17u);
  rot = fhash01(seed);
  rot2 = fhash01(seed + 3u);
  if (F->aoType == 1)
    occ = fl_ao_traced(F, A, p, n, K, R, rot, rot2);
  else if (F->aoType == 0)
    occ = fl_ao_screen(F, W, p, n, K, R, rot, rot2);
  else
    occ = fl_ao_horizon(x, y, F, W, p, n, z, K, R, rot, rot2);
  W[(uint)F->wAo + pi] = fl_ao_factor(F, occ);
}

/* 9 taps along one axis, weighed by distance, depth difference and normal agreement, so the
   factor does not bleed across edges. horizontal 1: occlusion plane into the scratch;
   0: scratch back into the occlusion plane. */
FL_FN void fl_blur_px(int x, int y, FL_G const FLFrame* F, FL_G float* W, int horizontal) {
  uint pi, src = (uint)(horizontal ? F->wAo : F->wAoTmp), dst = (uint)(horizontal ? F->wAoTmp : F->wAo);
  int k;
  float z, sv = 0.0f, sw = 0.0f;
  const float gauss[5] = {1.0f, 0.88249690f, 0.60653066f, 0.32465247f, 0.13533528f}; /* exp(-k^2 / 8) */
  fv3 n;
  if (fl_outside(F, x, y)) return;
  pi = fl_pix(F, x, y);
  z = W[(uint)F->wDepth + pi];
  if (!(z > 0.0f)) {
    W[dst + pi] = W[src + pi];
    return;
  }
  n = fl_wnormal(F, W, pi);
  for (k = -4; k <= 4; ++k) {
    int xq = horizontal ? x + k : x, yq = horizontal ? y : y + k, a = k < 0 ? -k : k;
    uint qi;
    float zq, dz, c, w;
    if (fl_outside(F, xq, yq)) continue;
    qi = fl_pix(F, xq, yq);
    zq = W[(uint)F->wDepth + qi];
    if (!(zq > 0.0f)) continue;
    dz = (zq - z) / (0.03f * z + 1.0f);
    c = fl_fmax(vdot(n, fl_wnormal(F, W, qi)), 0.0f);
    c = c * c;
    c = c * c;
    c = c * c;
    w = gauss[a] * fl_exp(-dz * dz) * c;
    sv += W[src + qi] * w;
    sw += w;
  }
  W[dst + pi] = sw > 0.0f ? sv / sw : W[src + pi];
}
