/* ---- the volume pass: the grid ray-marched front to back, emission and absorption ------- */

/* One channel of a cell; 0 outside the grid. */
FL_FN float fl_vol_fetch(FL_G const FLFrame* F, FL_G const uint* A, int ix, int iy, int iz, int ch) {
  if (ix < 0 || iy < 0 || iz < 0 || ix >= F->volNx || iy >= F->volNy || iz >= F->volNz) return 0.0f;
  return FL_F(A, F->oVol)[(((uint)iz * (uint)F->volNy + (uint)iy) * (uint)F->volNx + (uint)ix) * 5u + (uint)ch];
}

/* The five channels at a world point, trilinear over the eight cells around it; cells outside
   count 0, so the grid fades out at its faces. */
FL_FN void fl_vol_sample(FL_G const FLFrame* F, FL_G const uint* A, fv3 p, FL_T float* s) {
  float g[3], fr[3], w;
  int b[3], c, ch, i;
  g[0] = (p.x - F->volMin[0]) / F->volCell[0] - 0.5f;
  g[1] = (p.y - F->volMin[1]) / F->volCell[1] - 0.5f;
  g[2] = (p.z - F->volMin[2]) / F->volCell[2] - 0.5f;
  for (i = 0; i < 3; ++i) {
    /* kept within a cell of the grid before the integer conversion */
    float base = fclamp(fl_floor(g[i]), -2.0f, 16777216.0f);
    fr[i] = g[i] - base;
    b[i] = (int)base;
  }
  for (ch = 0; ch < 5; ++ch) s[ch] = 0.0f;
  for (c = 0; c < 8; ++c) {
    w = ((c & 1) ? fr[0] : 1.0f - fr[0]) * ((c & 2) ? fr[1] : 1.0f - fr[1]) * ((c & 4) ? fr[2] : 1.0f - fr[2]);
    if (!(w > 0.0f)) continue;
    for (ch = 0; ch < 5; ++ch)
      s[ch] = s[ch] + w * fl_vol_fetch(F, A, b[0] + (c & 1), b[1] + ((c >> 1) & 1), b[2] + ((c >> 2) & 1), ch);
  }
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
