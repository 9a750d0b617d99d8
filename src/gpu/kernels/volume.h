/* ---- the volume pass: the grid ray-marched front to back, emission and absorption ------- */

/* The five floats of a cell; null outside the grid. */
FL_FN FL_G const float* fl_vol_cell(FL_G const FLFrame* F, FL_G const uint* A, int ix, int iy, int iz) {
  if (ix < 0 || iy < 0 || iz < 0 || ix >= F->volNx || iy >= F->volNy || iz >= F->volNz) return 0;
  return FL_F(A, F->oVol) + (((uint)iz * (uint)F->volNy + (uint)iy) * (uint)F->volNx + (uint)ix) * 5u;
}

/* One channel of a cell; 0 outside the grid. */
FL_FN float fl_vol_fetch(FL_G const FLFrame* F, FL_G const uint* A, int ix, int iy, int iz, int ch) {
  FL_G const float* v = fl_vol_cell(F, A, ix, iy, iz);
  return v ? v[ch] : 0.0f;
}

/* The five channels at a world point, trilinear over the eight cells around it; cells outside
   count 0, so the grid fades out at its faces. */
FL_FN void fl_vol_sample(FL_G const FLFrame* F, FL_G const uint* A, fv3 p, FL_T float* s) {
  FL_G const float *v, *v0;
  float g[3], fr[3], w, a0, a1, a2, a3, a4;
  int b[3], c, i, inner;
  uint sy, sz;
  g[0] = (p.x - F->volMin[0]) / F->volCell[0] - 0.5f;
  g[1] = (p.y - F->volMin[1]) / F->volCell[1] - 0.5f;
  g[2] = (p.z - F->volMin[2]) / F->volCell[2] - 0.5f;
  for (i = 0; i < 3; ++i) {
    /* kept within a cell of the grid before the integer conversion */
    float base = fclamp(fl_floor(g[i]), -2.0f, 16777216.0f);
    fr[i] = g[i] - base;
    b[i] = (int)base;
  }
  /* the sums in locals: the arena may alias s as far as the compiler knows */
  a0 = a1 = a2 = a3 = a4 = 0.0f;
  /* inside the grid, away from its faces, the eight cells sit at fixed strides from the first */
  inner = b[0] >= 0 && b[1] >= 0 && b[2] >= 0 && b[0] < F->volNx - 1 && b[1] < F->volNy - 1 && b[2] < F->volNz - 1;
  v0 = inner ? fl_vol_cell(F, A, b[0], b[1], b[2]) : 0;
  sy = 5u * (uint)F->volNx;
  sz = sy * (uint)F->volNy;
  for (c = 0; c < 8; ++c) {
    w = ((c & 1) ? fr[0] : 1.0f - fr[0]) * ((c & 2) ? fr[1] : 1.0f - fr[1]) * ((c & 4) ? fr[2] : 1.0f - fr[2]);
    if (!(w > 0.0f)) continue;
    if (inner)
      v = v0 + ((c & 1) ? 5u : 0u) + ((c & 2) ? sy : 0u) + ((c & 4) ? sz : 0u);
    else
      v = fl_vol_cell(F, A, b[0] + (c & 1), b[1] + ((c >> 1) & 1), b[2] + ((c >> 2) & 1));
    if (!v) continue;
    a0 = a0 + w * v[0];
    a1 = a1 + w * v[1];
    a2 = a2 + w * v[2];
    a3 = a3 + w * v[3];
    a4 = a4 + w * v[4];
  }
  s[0] = a0;
  s[1] = a1;
  s[2] = a2;
  s[3] = a3;
  s[4] = a4;
}

FL_FN void fl_volume_px(int x, int y, FL_G const FLFrame* F, FL_G const uint* A, FL_G float* O) {
  FL_G float* out;
  fv3 o, d, p;
  float lo[3], hi[3], oa[3], da[3], s[5], sum[3], t0, t1, ta, tb, tmp, step, t, tr, dens, alpha, inv, op;
  int i, n;
  if (x < 0 || y < 0 || x >= F->outW || y >= F->outH) return;
  out = O + (uint)y * (uint)F->outPitch + 4u * (uint)x;
  out[0] = out[1] = out[2] = out[3] = 0.0f;
  if (F->volOn == 0) return;
  fl_ray(F, F->refSample, (float)x + 0.5f, (float)y + 0.5f, &o, &d);
  oa[0] = o.x, oa[1] = o.y, oa[2] = o.z;
  da[0] = d.x, da[1] = d.y, da[2] = d.z;
  lo[0] = F->volMin[0], lo[1] = F->volMin[1], lo[2] = F->volMin[2];
  hi[0] = lo[0] + F->volCell[0] * (float)F->volNx;
  hi[1] = lo[1] + F->volCell[1] * (float)F->volNy;
  hi[2] = lo[2] + F->volCell[2] * (float)F->volNz;
  t0 = 0.0f;
  t1 = FL_BIG;
  for (i = 0; i < 3; ++i) {
    if (fl_fabs(da[i]) < 1e-12f) {
      if (oa[i] < lo[i] || oa[i] > hi[i]) return;
      continue;
    }
    ta = (lo[i] - oa[i]) / da[i];
    tb = (hi[i] - oa[i]) / da[i];
    if (ta > tb) {
      tmp = ta;
      ta = tb;
      tb = tmp;
    }
    t0 = fl_fmax(t0, ta);
    t1 = fl_fmin(t1, tb);
  }
  if (!(t0 < t1)) return;
  step = fl_fmax(F->volStep, 0.05f);
  tr = 1.0f;
  sum[0] = sum[1] = sum[2] = 0.0f;
  /* a jittered start turns banding into fine noise */
  t = t0 + step * fhash01((uint)y * 4099u + (uint)x * 131u);
  for (n = 0; t < t1 && tr > 0.004f && n < 4096; ++n) {
    p = vadd(o, vmul(d, t));
    fl_vol_sample(F, A, p, s);
    dens = s[0] * F->volDensityScale;
    if (dens > 1e-6f) {
      alpha = 1.0f - fl_exp(-dens * step);
      inv = 1.0f / fl_fmax(s[0], 1e-6f);
      for (i = 0; i < 3; ++i)
        sum[i] = sum[i] + tr * alpha * (s[1 + i] * inv) * (F->volAmbient[i] + F->volLight[i] * s[4]);
      tr = tr * (1.0f - alpha);
    }
    t = t + step;
  }
  op = 1.0f - tr;
  if (op > 1e-6f) {
    out[0] = sum[2] / op;
    out[1] = sum[1] / op;
    out[2] = sum[0] / op;
    out[3] = op * fl_clip_mask(F, A, x, y);
  }
}
