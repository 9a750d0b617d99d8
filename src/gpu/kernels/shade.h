/* ---- lighting and shadow maps ----------------------------------------------------------- */

/* x^24 by squaring: the same float on every back end, where pow may differ in its last bits. */
FL_FN float fl_pow24(float x) {
  float x2 = x * x, x4 = x2 * x2, x8 = x4 * x4;
  return x8 * x8 * x8;
}

/* The environment's irradiance along world normal n: the coefficients come already convolved
   with the cosine lobe. The environment's up is -y (world y points down). */
FL_FN fv3 fl_sh_eval(FL_G const FLFrame* F, fv3 n) {
  FL_G const float* R = F->envRot;
  FL_G const float* sh = F->sh;
  float x = R[0] * n.x + R[1] * n.y + R[2] * n.z;
  float y = -(R[3] * n.x + R[4] * n.y + R[5] * n.z);
  float z = R[6] * n.x + R[7] * n.y + R[8] * n.z;
  float b[9], c[3];
  int i, k;
  b[0] = 0.282095f;
  b[1] = 0.488603f * y;
  b[2] = 0.488603f * z;
  b[3] = 0.488603f * x;
  b[4] = 1.092548f * x * y;
  b[5] = 1.092548f * y * z;
  b[6] = 0.315392f * (3.0f * z * z - 1.0f);
  b[7] = 1.092548f * x * z;
  b[8] = 0.546274f * (x * x - y * y);
  for (k = 0; k < 3; ++k) {
    float s = 0.0f;
    for (i = 0; i < 9; ++i) s += sh[3 * i + k] * b[i];
    c[k] = fl_fmax(s, 0.0f);
  }
  return fv(c[0], c[1], c[2]);
}

/* A light's falloff times its spot factor at point p; out the unit direction towards the
   light and its distance (1e30 for a parallel light). */
FL_FN float fl_light_at(FL_G const FLLight* L, fv3 p, FL_T fv3* dir, FL_T float* dist) {
  fv3 v;
  float att = 1.0f;
  if (L->type == 0) {
    *dir = vnorm(fv(-L->dx, -L->dy, -L->dz));
    *dist = FL_BIG;
    return 1.0f;
  }
  v = vsub(fv(L->px, L->py, L->pz), p);
  *dist = vlen(v);
  *dir = *dist > 1e-6f ? vmul(v, 1.0f / *dist) : fv(0.0f, 0.0f, -1.0f);
  if (L->falloff == 1) {
    att = 1.0f - fsmooth(L->radius, L->radius + fl_fmax(L->falloffDist, 0.001f), *dist);
  } else if (L->falloff == 2) {
    float r = fl_fmax(L->radius, 0.001f);
    if (*dist > r) att = r * r / (*dist * *dist);
  }
  if (L->type == 1) att = att * fsmooth(L->cosOuter, L->cosInner, -vdot(*dir, vnorm(fv(L->dx, L->dy, L->dz))));
  return att;
}

/* The fraction of a light that its shadow map leaves on point p, filtered over up to 7 x 7
   texels. Texel coordinates are checked as floats before they become ints: a point just in
   front of a map's plane, far off its axis, projects beyond any int. */
FL_FN float fl_shadow_map(FL_G const FLFrame* F, FL_G const float* W, FL_G const FLLight* L, fv3 p) {
  FL_G const FLShadowMap* m;
  FL_G const float* D;
  int face = 0, mi, res, rr, i, j, lit = 0, tested = 0, tx, ty;
  float qx, qy, qz, u, v, cu, cv, rf;
  if (L->sm < 0) return 1.0f;
  if (L->smCount == 6) {
    fv3 d = vsub(p, fv(L->px, L->py, L->pz));
    float ax = fl_fabs(d.x), ay = fl_fabs(d.y), az = fl_fabs(d.z);
    if (ax >= ay && ax >= az)
      face = d.x >= 0.0f ? 0 : 1;
    else if (ay >= az)
      face = d.y >= 0.0f ? 2 : 3;
    else
      face = d.z >= 0.0f ? 4 : 5;
  }
  mi = L->sm + face;
  if (mi < 0 || mi >= F->nSm || mi >= FL_MAX_SMAPS) return 1.0f;
  m = F->smap + mi;
  qx = m->m[0] * p.x + m->m[1] * p.y + m->m[2] * p.z + m->m[3];
  qy = m->m[4] * p.x + m->m[5] * p.y + m->m[6] * p.z + m->m[7];
  qz = m->m[8] * p.x + m->m[9] * p.y + m->m[10] * p.z + m->m[11];
  if (m->focal > 0.0f) {
    if (qz <= 0.001f) return 1.0f;
    u = m->cx + m->focal * qx / qz;
    v = m->cy + m->focal * qy / qz;
  } else {
    u = m->cx + qx * m->orthoScale;
    v = m->cy + qy * m->orthoScale;
  }
  rf = F->smSoftness + 0.5f;
  rr = rf >= 3.0f ? 3 : (rf >= 1.0f ? (int)rf : 0);
  res = m->res;
  cu = fl_floor(u);
  cv = fl_floor(v);
  /* A block wholly off the map (or a coordinate that is not a number) is all lit texels. */
  if (!(cu + (float)rr >= 0.0f && cu - (float)rr < (float)res && cv + (float)rr >= 0.0f && cv - (float)rr < (float)res))
    return 1.0f;
  D = W + (uint)m->offset;
  for (j = -rr; j <= rr; ++j) {
    for (i = -rr; i <= rr; ++i) {
      ++tested;
      tx = (int)cu + i;
      ty = (int)cv + j;
      if (tx < 0 || ty < 0 || tx >= res || ty >= res) {
        ++lit;
      } else {
        float dz = D[(uint)ty * (uint)res + (uint)tx];
        if (dz <= 0.0f || qz - F->smBias <= dz) ++lit;
      }
    }
  }
  return tested > 0 ? (float)lit / (float)tested : 1.0f;
}

/* The fraction of a light reaching point p (normal n) past the 3D instances, by rays towards
   a disc of the light's diffusion, instance `skip` left out. */
FL_FN float fl_shadow_rt(FL_G const FLFrame* F, FL_G const uint* A, FL_G const FLLight* L, fv3 p, fv3 n, int skip,
                         uint seed) {
  int ns = F->rtSamples < 1 ? 1 : (F->rtSamples > 64 ? 64 : F->rtSamples), k, lit = 0, hit;
  float h1 = fhash01(seed), h2 = fhash01(seed + 7u);
  fv3 o = vadd(p, vmul(n, 0.05f)), lp = fv(L->px, L->py, L->pz), w, t, b;
  if (L->type == 0) {
    w = vnorm(fv(-L->dx, -L->dy, -L->dz));
  } else {
    fv3 v = vsub(lp, o);
    w = vmul(v, 1.0f / fl_fmax(vlen(v), 1e-6f));
  }
  t = vnorm(vcross(fl_fabs(w.y) < 0.9f ? fv(0.0f, 1.0f, 0.0f) : fv(1.0f, 0.0f, 0.0f), w));
  b = vcross(w, t);
  for (k = 0; k < ns; ++k) {
    float j1 = ffract(0.5f + (float)k * 0.7548776662f + h1), j2 = ffract(0.5f + (float)k * 0.5698402910f + h2);
    float ph = 6.2831853f * j2, cp = fl_cos(ph), sp = fl_sin(ph), r, limit;
    fv3 d;
    if (L->type == 0) {
      r = L->diffusion * 0.001f * fl_sqrt(j1);
      d = vnorm(vadd(vadd(w, vmul(t, r * cp)), vmul(b, r * sp)));
      limit = FL_BIG;
    } else {
      fv3 v;
      r = L->diffusion * fl_sqrt(j1);
      v = vsub(vadd(vadd(lp, vmul(t, r * cp)), vmul(b, r * sp)), o);
      limit = vlen(v) - 0.1f;
      d = vmul(v, 1.0f / fl_fmax(limit + 0.1f, 1e-6f));
    }
    if (!(fl_trace(F, A, o, d, limit, 1, skip, &hit) > 0.0f)) ++lit;
  }
  return (float)lit / (float)ns;
}

/* How far a ray from just inside point p (normal n) along dir runs through instance ii at
   sample s: 0 for flat shapes and on a miss. */
FL_FN float fl_thickness(FL_G const FLFrame* F, FL_G const uint* A, int ii, int s, fv3 p, fv3 n, fv3 dir) {
  int kind, inside;
  float t;
  fv3 nn;
  if (ii < 0 || ii >= F->nInst) return 0.0f;
  kind = FL_INSTS(F, A)[ii].kind;
  if (kind == FL_IT_QUAD || kind == FL_IT_TRI) return 0.0f;
  t = fl_inst_hit(F, A, ii, s, vsub(p, vmul(n, 0.01f)), dir, FL_BIG, &nn, &inside);
  return t > 0.0f ? t : 0.0f;
}

/* The diffuse share of a light at cosine ndl, wrapped around the terminator by wrap. */
FL_FN float fl_wrapped(float ndl, float wrap) { return fl_fmax(0.0f, (ndl + wrap) / (1.0f + wrap)); }

/* The colour of base colour `base` at point p with unit normal n, seen along unit `view`
   (towards the viewer): ambient and environment, the lights with their shadows (lit3d:
   a 3D instance ii at motion sample s; -1 for a sprite), subsurface light, and the built-in
   key light of a composition without lights. Out the average visibility of the lights tested
   for shadow, 1 when none was. */
FL_FN fv3 fl_shade(FL_G const FLFrame* F, FL_G const uint* A, FL_G const float* W, int ii, int s, fv3 p, fv3 n,
                   fv3 view, fv3 base, int lit3d, uint seed, FL_T float* vis) {
  FL_G const FLLight* lights = FL_LIGHTS(F, A);
  fv3 amb = fv(F->ambient[0], F->ambient[1], F->ambient[2]), diff = fv(0.0f, 0.0f, 0.0f), spec = diff, sss = diff;
  float wrap = F->sssOn != 0 ? 0.5f : 0.0f, vsum = 0.0f;
  int l, counted = 0, shadows = lit3d != 0 && F->shadowsOn != 0, subsurface = F->sssOn != 0 && lit3d != 0 && ii >= 0;
  if (F->hdri != 0) amb = vadd(amb, fl_sh_eval(F, n));
  for (l = 0; l < F->nLights; ++l) {
    FL_G const FLLight* L = lights + l;
    fv3 dir, lc;
    float dist, att, ndl, v = 1.0f;
    if (L->type == 3) continue;
    att = fl_light_at(L, p, &dir, &dist);
    if (!(att > 0.0f)) continue;
    ndl = vdot(n, dir);
    if (shadows && L->shadows != 0 && ndl > -wrap) {
      float sv =
          F->shadowType == 0 ? fl_shadow_rt(F, A, L, p, n, ii, seed + 977u * (uint)l) : fl_shadow_map(F, W, L, p);
      v = 1.0f - L->darkness * (1.0f - sv);
      vsum += v;
      ++counted;
    }
    lc = vmul(fv(L->r, L->g, L->b), att * v);
    diff = vadd(diff, vmul(lc, fl_wrapped(ndl, wrap)));
    if (ndl > 0.0f) spec = vadd(spec, vmul(lc, fl_pow24(fl_fmax(vdot(n, vnorm(vadd(dir, view))), 0.0f)) * 0.25f));
    if (subsurface) {
      float th = fl_thickness(F, A, ii, s, p, n, dir);
      float tr = fl_exp(-th / fl_fmax(F->sssRadius, 0.001f)) * fl_fmax(0.0f, -ndl);
      sss = vadd(sss, vmul(vmulv(fv(L->r, L->g, L->b), fv(F->sssColor[0], F->sssColor[1], F->sssColor[2])), tr * att));
    }
  }
  if (F->defaultLight != 0) {
    fv3 dir = vnorm(fv(-0.35f, -0.55f, -0.75f));
    float ndl = vdot(n, dir);
    float k = 0.75f * fl_wrapped(ndl, wrap);
    diff = vadd(diff, fv(k, k, k));
    if (ndl > 0.0f) {
      k = 0.75f * (fl_pow24(fl_fmax(vdot(n, vnorm(vadd(dir, view))), 0.0f)) * 0.2f);
      spec = vadd(spec, fv(k, k, k));
    }
  }
  *vis = counted > 0 ? vsum / (float)counted : 1.0f;
  return vadd(vadd(vmulv(base, vadd(amb, diff)), spec), sss);
}

/* One texel (x, y) of shadow map mi: the light-view z of the nearest instance along its ray,
   0 where the ray meets nothing. */
FL_FN void fl_shadowmap_px(int x, int y, FL_G const FLFrame* F, FL_G const uint* A, FL_G float* W, int mi) {
  FL_G const FLShadowMap* m;
  FL_G const float* M;
  fv3 o, d, wo, wd;
  float t;
  int hit;
  if (mi < 0 || mi >= F->nSm || mi >= FL_MAX_SMAPS) return;
  m = F->smap + mi;
  if (x < 0 || y < 0 || x >= m->res || y >= m->res) return;
  M = m->m;
  if (m->focal > 0.0f) {
    o = fv(0.0f, 0.0f, 0.0f);
    d = vnorm(fv(((float)x + 0.5f - m->cx) / m->focal, ((float)y + 0.5f - m->cy) / m->focal, 1.0f));
  } else {
    o = fv(((float)x + 0.5f - m->cx) / m->orthoScale, ((float)y + 0.5f - m->cy) / m->orthoScale, 0.0f);
    d = fv(0.0f, 0.0f, 1.0f);
  }
  o = vsub(o, fv(M[3], M[7], M[11]));
  wo = fv(M[0] * o.x + M[4] * o.y + M[8] * o.z, M[1] * o.x + M[5] * o.y + M[9] * o.z,
          M[2] * o.x + M[6] * o.y + M[10] * o.z);
  wd = fv(M[0] * d.x + M[4] * d.y + M[8] * d.z, M[1] * d.x + M[5] * d.y + M[9] * d.z,
          M[2] * d.x + M[6] * d.y + M[10] * d.z);
  t = fl_trace(F, A, wo, wd, FL_BIG, 0, -1, &hit);
  /* the light-view z of the hit: the view ray starts on the plane z = 0 */
  W[(uint)m->offset + (uint)y * (uint)m->res + (uint)x] = t > 0.0f ? d.z * t : 0.0f;
}
