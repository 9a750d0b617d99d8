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

FL_INLINE FL_FN float fl_blendch(int mode, float cb, float cs) {
  if (mode == FL_BL_SCREEN) return cb + cs - cb * cs;
  if (mode == FL_BL_OVERLAY) return cb <= 0.5f ? 2.0f * cs * cb : 1.0f - 2.0f * (1.0f - cs) * (1.0f - cb);
  if (mode == FL_BL_DODGE) {
    if (cb <= 0.0f) return 0.0f;
    if (cs >= 1.0f) return 1.0f;
    return fl_fmin(1.0f, cb / (1.0f - cs));
  }
  return cs;
}

/* A colour channel c of the premultiplied accumulator after straight colour s at coverage a
   is blended over it; ab is the accumulator's alpha before. */
FL_INLINE FL_FN float fl_blend1(int mode, float s, float a, float c, float ab) {
  float cb;
  if (mode == FL_BL_NORMAL) return s * a + c * (1.0f - a);
  if (mode == FL_BL_ADD) return c + s * a;
  if (mode == FL_BL_TINT) return c * (1.0f - a * (1.0f - s));
  cb = ab > 1e-6f ? c / ab : 0.0f;
  return a * (1.0f - ab) * s + ab * (1.0f - a) * cb + a * ab * fl_blendch(mode, fsat(cb), fsat(s));
}

/* Blends straight colour (r, g, b) at coverage a into the premultiplied accumulator C (RGBA). */
FL_INLINE FL_FN void fl_blend(int mode, float r, float g, float b, float a, FL_T float* C) {
  float ab = C[3];
  if (!(a > 0.0f)) return;
  C[0] = fl_blend1(mode, r, a, C[0], ab);
  C[1] = fl_blend1(mode, g, a, C[1], ab);
  C[2] = fl_blend1(mode, b, a, C[2], ab);
  if (mode == FL_BL_ADD)
    C[3] = ab + a - ab * a;
  else if (mode != FL_BL_TINT)
    C[3] = a + ab * (1.0f - a);
}

/* Whether a pixel centre at p along one axis lies outside [lo, hi], the extent of the box
   any sample of a sprite can touch on that axis. A pixel outside on either axis skips the
   sprite before anything else, so a caller may leave out the pixels this rejects. */
FL_INLINE FL_FN int fl_box_misses(float lo, float hi, float p) { return p < lo || p > hi; }

/* Whether a sample centre at offset (dx, dy) from the pixel centre is within the early-out
   limit; farther samples add nothing. */
FL_INLINE FL_FN int fl_in_reach(float dx, float dy, float limit) { return dx * dx + dy * dy <= limit; }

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

/* A textured sprite's texel at (u, v) of sample s, blurred with depth of field. Kept out of
   line on the devices: its set-up would otherwise be hoisted into every sprite's pixel. */
FL_NOINLINE FL_FN void fl_sprite_texel(FL_G const FLFrame* F, FL_G const float* T, FL_G const FLItem* it, float bdof,
                                       float u, float v, float hw, float hh, float px, float py, int s,
                                       FL_T float* tc) {
  if (bdof > 0.0f) {
    int n = 12 + (int)(0.5f * fl_fmin(bdof, 1000.0f)), nmax = F->dofRays / 4 > 12 ? F->dofRays / 4 : 12;
    n = n > nmax ? nmax : n;
    fl_tex_dof(F, T, it->tex, u, v, bdof / fl_fmax(hw, 0.001f), bdof / fl_fmax(hh, 0.001f),
               fl_ign(px, py) * 6.28318531f + (float)s * 2.39996323f, n, tc);
  } else {
    fl_tex(F, T, it->tex, fsat(0.5f + 0.5f * u), fsat(0.5f + 0.5f * v), tc);
  }
}

/* How much of pixel centre (px, py), inside the sprite's box, the sprite covers over its
   motion samples, and its colour there (straight, to col). 0 when it adds nothing. A
   feathered sprite in the Render output is shaded as a lit sphere with the pixel's seed. */
FL_INLINE FL_FN int fl_sprite(FL_G const FLFrame* F, FL_G const uint* A, FL_G const float* T, FL_G const float* W,
                    FL_G const FLItem* it, FL_T const FLSpriteSetup* S, float px, float py, uint seed, FL_T float* cov,
                    FL_T float* col) {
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
      fl_sprite_texel(F, T, it, bdof, u, v, hw, hh, px, py, s, tc);
      c = c * tc[3];
      for (i = 0; i < 3; ++i) sc[i] = sc[i] * tc[i];
    }
    if (c > 0.0f && kind == FL_IT_FEATHERED && F->outMode == FL_OUT_RENDER) {
      /* a sphere impostor: its camera-space normal from (u, v), turned to world */
      FL_G const float* R = fl_cam(F, F->refSample);
      float nz = -fl_sqrt(fl_fmax(0.0f, 1.0f - u * u - v * v)), vis;
      fv3 n =
          vnorm(fv(R[0] * u + R[1] * v + R[2] * nz, R[3] * u + R[4] * v + R[5] * nz, R[6] * u + R[7] * v + R[8] * nz));
      fv3 sh = fl_shade(F, A, W, -1, 0, fv(it->wx, it->wy, it->wz), n, vnorm(fv(-R[2], -R[5], -R[8])),
                        fv(sc[0], sc[1], sc[2]), 0, seed, &vis);
      sc[0] = sh.x;
      sc[1] = sh.y;
      sc[2] = sh.z;
    }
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
  *cov = (nS > 1 ? acc / (float)nS : acc) * it->ca; /* x / 1 is x: no division for one sample */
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
  /* the ray through the pixel centre at the reference camera, made for the first instance
     that traces it and taken by the others */
  fv3 rayO, rayD;
  int rayMade;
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
  P->rayMade = 0;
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

/* Adds a colour (r, g, b) in blend mode `blend` with fog `fog` at coverage cov and camera depth
   to the pixel: fog, the occluders, then the Z Depth output or the blend. */
FL_INLINE FL_FN void fl_composite_add(FL_G const FLFrame* F, int blend, float fog, float cov, float r, float g, float b,
                                      float depth, FL_T FLCompositePx* P) {
  int mode = F->outMode;
  if (mode == FL_OUT_RENDER && fog > 0.0f) {
    r = r + (F->fogColor[0] - r) * fog;
    g = g + (F->fogColor[1] - g) * fog;
    b = b + (F->fogColor[2] - b) * fog;
  }
  if (depth > P->obsZ) cov = cov * (1.0f - P->obsA);
  if (depth > P->zbZ) cov = cov * (1.0f - P->zbA);
  if (!(cov > 0.0f)) return;
  cov = fsat(cov);
  if (mode == FL_OUT_ZDEPTH) {
    if (cov >= 0.5f) P->zOut = depth;
    P->zA = P->zA + cov - P->zA * cov;
  } else {
    fl_blend(blend, r, g, b, cov, P->C);
  }
}

/* Adds a sprite, with its setup, to a pixel inside its box. */
FL_INLINE FL_FN void fl_composite_sprite(FL_G const FLFrame* F, FL_G const uint* A, FL_G const float* T, FL_G const float* W,
                               FL_G const FLItem* it, FL_T const FLSpriteSetup* S, FL_T FLCompositePx* P) {
  float cov = 0.0f, col[3];
  /* only shading reads the seed */
  uint seed = S->kind == FL_IT_FEATHERED ? fhash((uint)P->y * 7919u + (uint)P->x * 104729u) : 0u;
  if (fl_sprite(F, A, T, W, it, S, P->px, P->py, seed, &cov, col))
    fl_composite_add(F, it->blend, it->fog, cov, col[0], col[1], col[2], it->depth, P);
}

/* Whether fl_sprite comes down to one sample of an unblurred round shape in the item's own
   colour (not textured, not shaded): fl_group_plain then gives the same floats. */
FL_FN int fl_sprite_is_plain(FL_G const FLFrame* F, FL_T const FLSpriteSetup* S) {
  return S->nS == 1 && S->bdof == 0.0f && !S->card && !(S->kind == FL_IT_FEATHERED && F->outMode == FL_OUT_RENDER);
}

/* A 3D instance at one pixel: rays through the pixel (one per motion sample, or the
   anti-aliasing rays; lens rays with depth of field) tested against its instance. */
FL_FN void fl_composite_inst(FL_G const FLFrame* F, FL_G const uint* A, FL_G const float* W, FL_G const FLItem* it,
                             FL_T FLCompositePx* P) {
  int nS = it->mbn > 1 ? it->mbn : 1, rays = nS > 1 ? nS : (F->aaRays > 1 ? F->aaRays : 1), lens = 0;
  int hits = 0, r, q, i, ii = it->inst, hs[3], mode = F->outMode;
  float rot0 = 0.0f, cov, col[3], vis, depth, ao = 1.0f, ht[3];
  fv3 ho[3], hd[3], hn[3];
  uint seed = fhash((uint)P->y * 7919u + (uint)P->x * 104729u);
  if (ii < 0 || ii >= F->nInst) return; /* an item without its instance draws nothing */
  if (F->dofOn != 0 && it->dof >= 0.5f) {
    lens = (int)(16.0f + 4.0f * it->dof);
    if (lens > F->dofRays) lens = F->dofRays;
    if (lens > rays) rays = lens;
    rot0 = fl_ign(P->px, P->py) * 6.28318531f;
  }
  for (r = 0; r < rays; ++r) {
    int ms = nS > 1 ? r % nS : 0, cs = nS > 1 ? ms : F->refSample, inside, slot;
    float jx = 0.0f, jy = 0.0f, t;
    fv3 o, d, n;
    if (cs >= F->camCount) cs = F->refSample;
    if (nS > 1 && !fl_alive(it, ms)) continue;
    if (rays > 1) {
      jx = ffract(0.5f + (float)r * 0.7548776662f) - 0.5f;
      jy = ffract(0.5f + (float)r * 0.5698402910f) - 0.5f;
    }
    if (lens > 0) {
      float lu, lv;
      fl_iris_point(F, r, rays, rot0, &lu, &lv);
      fl_lens_ray(F, cs, P->px + jx, P->py + jy, lu, lv, &o, &d);
    } else if (rays == 1) { /* one ray, unjittered, at the reference camera: the pixel's own */
      if (P->rayMade == 0) {
        fl_ray(F, cs, P->px, P->py, &P->rayO, &P->rayD);
        P->rayMade = 1;
      }
      o = P->rayO;
      d = P->rayD;
    } else {
      fl_ray(F, cs, P->px + jx, P->py + jy, &o, &d);
    }
    t = fl_inst_hit(F, A, ii, ms, o, d, FL_BIG, &n, &inside);
    if (!(t > 0.0f)) continue;
    /* the first hit, and with lens rays the second and the latest after it */
    slot = hits == 0 ? 0 : (lens > 0 ? (hits == 1 ? 1 : 2) : -1);
    ++hits;
    if (slot < 0) continue;
    hs[slot] = ms;
    ht[slot] = t;
    ho[slot] = o;
    hd[slot] = d;
    hn[slot] = n;
  }
  if (hits == 0) return;
  cov = (float)hits / (float)rays * it->ca;
  if (nS > 1 && F->mbGain > 0.0f) cov = fl_pow(fsat(cov), 1.0f / (1.0f + F->mbGain));
  depth = fl_camz(F, F->refSample, vadd(ho[0], vmul(hd[0], ht[0])));
  {
    /* the first hit, then with lens rays one or two more for a smoother edge of light */
    int shades = 1 + (lens > 0 && hits >= 2 && mode == FL_OUT_RENDER ? (hits >= 3 ? 2 : 1) : 0);
    float sum[3], vsum = 0.0f;
    sum[0] = sum[1] = sum[2] = 0.0f;
    for (q = 0; q < shades; ++q) { /* slot q: the first hit, the second, the latest */
      fv3 p = vadd(ho[q], vmul(hd[q], ht[q])), n = fl_inst_normal(F, A, ii, hs[q], hn[q]);
      fv3 c;
      float v;
      if (vdot(n, hd[q]) > 0.0f) n = vmul(n, -1.0f);
      c = fl_shade(F, A, W, ii, hs[q], p, n, vmul(hd[q], -1.0f), fv(it->cr, it->cg, it->cb), 1,
                   q == 0 ? seed : seed ^ (0x9E3779B9u * (uint)q), &v);
      sum[0] += c.x;
      sum[1] += c.y;
      sum[2] += c.z;
      vsum += v;
    }
    for (i = 0; i < 3; ++i) col[i] = sum[i] / (float)shades;
    vis = vsum / (float)shades;
  }
  if (F->aoOn != 0) {
    uint px = (uint)P->y * (uint)F->outW + (uint)P->x;
    if ((int)W[(uint)F->wInst + px] - 1 == ii) ao = W[(uint)F->wAo + px];
  }
  if (mode == FL_OUT_AO) {
    col[0] = col[1] = col[2] = ao;
  } else if (mode == FL_OUT_SHADOWS) {
    col[0] = col[1] = col[2] = vis;
  } else {
    for (i = 0; i < 3; ++i) col[i] = col[i] * ao + F->aoColor[i] * (1.0f - ao);
  }
  fl_composite_add(F, it->blend, it->fog, cov, col[0], col[1], col[2], depth, P);
}

/* Adds one item of the pixel's tile list, the next in drawing order. */
FL_FN void fl_composite_item(FL_G const FLFrame* F, FL_G const uint* A, FL_G const float* T, FL_G const float* W,
                             FL_G const FLItem* it, FL_T FLCompositePx* P) {
  FLSpriteSetup S;
  if (fl_output_skips(F, it)) return;
  if (FL_IS_INST(it->kind)) {
    fl_composite_inst(F, A, W, it, P);
    return;
  }
  /* Most items listed in a tile miss the pixel: that test comes before anything else. */
  if (fl_box_misses(it->lx0, it->lx1, P->px) || fl_box_misses(it->ly0, it->ly1, P->py)) return;
  fl_sprite_setup(F, A, it, &S);
  fl_composite_sprite(F, A, T, W, it, &S, P);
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

/* Round kinds, unturned, sharp, one sample, with a radius far above a float's step and a
   finite centre: fl_round_reaches bounds their coverage exactly. */
FL_FN int fl_round_bounded(FL_G const FLItem* it, FL_T const FLSpriteSetup* S) {
  int k = it->kind;
  return (k == FL_IT_CIRCLE || k == FL_IT_FADED || k == FL_IT_FEATHERED || k == FL_IT_SHADOW) && S->nS == 1 &&
         S->bdof == 0.0f && it->rot == 0.0f && it->rad < 4096.0f && it->x > -1e9f && it->x < 1e9f;
}

#if FL_ENTRY_POINTS
/* ---- the composite by work-group ------------------------------------------------------- */
#if FL_TILE % FL_GROUP_W != 0 || FL_TILE % FL_GROUP_H != 0
#error "a work-group of the composite must lie inside one tile"
#endif

/* An entry of the tile's list as the work-group keeps it: the setup its pixels share. Which
   pixels take it is a byte per pixel and entry in the group's FLGroupMarks. */
typedef struct FLGroupItem {
  uint item;
  int inst;  /* a 3D instance */
  int reach; /* one sample, marks not bounded within fl_in_reach: a pixel beyond it adds nothing */
  int plain; /* fl_sprite_is_plain: fl_group_plain draws it from the copy below */
  float x, y;
  FLSpriteSetup S;
  /* what fl_group_plain reads of the item */
  int blend;
  float rot, area, feather, cr, cg, cb, ca, depth, fog;
} FLGroupItem;

/* For each pixel of the group, a byte per entry of the chunk: nonzero where the pixel takes
   it. An entry writes only its own bytes, so the group fills the marks without atomics; a
   pixel gathers its bytes into bits (fl_mark_nibble) and takes the set ones in list order. */
#define FL_GROUP_N (FL_GROUP_W * FL_GROUP_H)
#if FL_GROUP_CHUNK > FL_GROUP_N || FL_GROUP_CHUNK % 32 != 0
#error "a chunk's entries are set up one a work item, marked four to a word and walked 32 at a time"
#endif
typedef struct FLGroupMarks {
  uint w[FL_GROUP_N][FL_GROUP_CHUNK / 4];
} FLGroupMarks;

/* A word of four marks (bytes of 0 or 1, the first entry lowest) as four bits, the first
   entry highest: the multiply moves byte i to bit 27 - i, and no two of its products meet. */
FL_FN uint fl_mark_nibble(uint w) { return (w * 0x08040201u) >> 24; }

/* How many of the n pixel centres g0 + 0.5, g0 + 1.5, ... on one axis lie below v (below:
   p < v) or, with `upto`, not above it (!(p > v), so every centre when v is NaN). Either holds
   for a leading run of the centres, so the count is where that run ends; counted without a
   branch, which the device can do a row of centres at a time. */
FL_FN int fl_centres_lead(float v, int g0, int n, int upto) {
  int a = 0, c;
  for (c = 0; c < n; ++c) {
    float p = (float)(g0 + c) + 0.5f;
    a += upto ? !(p > v) : p < v;
  }
  return a;
}

/* The run [*a, *b) of the n pixel centres g0 + 0.5, g0 + 1.5, ... on one axis that a box
   [lo, hi] keeps (those fl_box_misses keeps); empty when a == b. */
FL_FN void fl_box_run(float lo, float hi, int g0, int n, FL_T int* a, FL_T int* b) {
  *a = fl_centres_lead(lo, g0, n, 0);
  *b = fl_centres_lead(hi, g0, n, 1);
  if (*b < *a) *b = *a;
}

/* Sets up entry j of the chunk, item `idx`, for the group at (gx, gy) with w x h of its
   pixels inside the image, and marks the pixels that take it: not those fl_composite_item
   would reject at once (the output leaves the item out, a centre outside its box) or whose
   coverage is exactly zero (beyond a round bound). The marks start cleared. */
FL_FN void fl_group_item(FL_G const FLFrame* F, FL_G const uint* A, uint idx, uint j, int gx, int gy, int w, int h,
                         FL_L FLGroupItem* G, FL_L FLGroupMarks* M) {
  FL_G const FLItem* it = FL_ITEMS(F, A) + idx;
  FL_L unsigned char* mark = (FL_L unsigned char*)M->w[0] + j;
  const uint stride = FL_GROUP_CHUNK; /* bytes from one pixel's marks to the next's */
  FLSpriteSetup S;
  int c0, c1, r0, r1, r, c, round;
  float lim, dx2[FL_GROUP_W];
  G->item = idx;
  G->inst = 0;
  if (fl_output_skips(F, it)) return;
  if (FL_IS_INST(it->kind)) { /* no box: every pixel takes it */
    G->inst = 1;
    for (r = 0; r < FL_GROUP_N; ++r) mark[(uint)r * stride] = 1;
    return;
  }
  fl_box_run(it->lx0, it->lx1, gx, w, &c0, &c1);
  fl_box_run(it->ly0, it->ly1, gy, h, &r0, &r1);
  if (c0 == c1 || r0 == r1) return;
  fl_sprite_setup(F, A, it, &S);
  round = fl_round_bounded(it, &S);
  lim = round ? fl_round_bound(it->rad) : 0.0f;
  for (c = c0; c < c1 && round; ++c) {
    float dx = ((float)(gx + c) + 0.5f) - it->x;
    dx2[c] = dx * dx;
  }
  for (r = r0; r < r1; ++r) {
    float dy = ((float)(gy + r) + 0.5f) - it->y, dy2 = dy * dy;
    if (!round) {
      for (c = c0; c < c1; ++c) mark[(uint)(r * FL_GROUP_W + c) * stride] = 1;
    } else if (dy2 <= lim) { /* beyond it no column of the row is reached either */
      for (c = c0; c < c1; ++c) /* fl_round_reaches's distance, without the root; no branch */
        mark[(uint)(r * FL_GROUP_W + c) * stride] = (unsigned char)(dx2[c] + dy2 <= lim);
    }
  }
  /* fl_in_reach's limit above the round bound: every marked pixel is in reach */
  G->reach = S.nS == 1 && !(round && S.limit >= lim);
  G->plain = fl_sprite_is_plain(F, &S);
  G->x = it->x;
  G->y = it->y;
  G->S = S;
  if (G->plain) {
    G->blend = it->blend;
    G->rot = it->rot;
    G->area = fl_subpixel(it->rad);
    G->feather = it->feather;
    G->cr = it->cr;
    G->cg = it->cg;
    G->cb = it->cb;
    G->ca = it->ca;
    G->depth = it->depth;
    G->fog = it->fog;
  }
}

/* Reads a word of every cache line of item `idx` (164 bytes: a word every 56 covers them).
   The group's items lie scattered over the arena; asked for all at once, before any is
   needed, their fetches overlap. */
FL_FN void fl_group_touch(FL_G const FLFrame* F, FL_G const uint* A, uint idx, FL_L FLGroupItem* G) {
  FL_G const FLItem* it = FL_ITEMS(F, A) + idx;
  G->item = idx;
  G->x = it->x + (float)it->mbn + it->h[4] + it->dofGain;
}

/* fl_sprite for plain entry G at pixel P, which has its mark, added as fl_composite_sprite
   would: the same floats, from the group's copy of the item. */
FL_INLINE FL_FN void fl_group_plain(FL_G const FLFrame* F, FL_L const FLGroupItem* G, FL_T FLCompositePx* P) {
  float dx = P->px - G->x, dy = P->py - G->y, lx, ly, c, acc;
  if (G->reach && !fl_in_reach(dx, dy, G->S.limit)) return;
  fl_turn(G->rot, dx, dy, &lx, &ly);
  c = fl_round_cov(G->S.kind, lx, ly, G->S.r, G->area, G->feather);
  if (!(c > 0.0f)) return;
  acc = 0.0f + c; /* what fl_sprite's sums come to after their one sample */
  fl_composite_add(F, G->blend, G->fog, acc * G->ca, (0.0f + G->cr * c) / acc, (0.0f + G->cg * c) / acc,
                   (0.0f + G->cb * c) / acc, G->depth, P);
}

/* Adds a group entry to pixel P, which has its bit, as fl_composite_item would. */
FL_INLINE FL_FN void fl_group_px(FL_G const FLFrame* F, FL_G const uint* A, FL_G const float* T, FL_G const float* W,
                                 FL_L const FLGroupItem* G, FL_T FLCompositePx* P) {
  FL_G const FLItem* it = FL_ITEMS(F, A) + G->item;
  FLSpriteSetup S;
  if (G->inst) {
    fl_composite_inst(F, A, W, it, P);
    return;
  }
  if (G->plain) {
    fl_group_plain(F, G, P);
    return;
  }
  /* fl_sprite's first test, from the same floats */
  if (G->reach && !fl_in_reach(P->px - G->x, P->py - G->y, G->S.limit)) return;
  S = G->S;
  fl_composite_sprite(F, A, T, W, it, &S, P);
}

/* The composite of pixel (x, y), local (lx, ly) in its work-group of FL_GROUP_W x FL_GROUP_H:
   the group walks its tile's list in chunks of FL_GROUP_CHUNK entries, each set up once in L and
   marked in M for the pixels that take it, and every pixel takes its marked entries in list
   order, so it sees what fl_composite_px gives it. Every pixel of the group must call it,
   those outside the image too. */
FL_FN void fl_composite_group(int x, int y, int lx, int ly, FL_L FLGroupItem* L, FL_L FLGroupMarks* M,
                              FL_G const FLFrame* F, FL_G const uint* A, FL_G const float* T, FL_G const float* OB,
                              FL_G const float* ZB, FL_G const float* W, FL_G float* O) {
  FLCompositePx P;
  const uint n = FL_GROUP_CHUNK, li = (uint)(ly * FL_GROUP_W + lx);
  int gx = x - lx, gy = y - ly, inside = x < F->outW && y < F->outH, live, w, h;
  uint t, k, k1, m, j, e, part;
  FL_L uint* own = M->w[li];
  live = inside && fl_composite_begin(x, y, F, A, OB, ZB, &P);
  w = F->outW - gx < FL_GROUP_W ? F->outW - gx : FL_GROUP_W;
  h = F->outH - gy < FL_GROUP_H ? F->outH - gy : FL_GROUP_H;
  if (w < 1 || h < 1) return; /* a group wholly outside a launch larger than the image */
  t = (uint)(gy / FL_TILE) * (uint)F->tilesX + (uint)(gx / FL_TILE);
  k1 = A[(uint)F->oTileStart + t + 1u];
  for (k = A[(uint)F->oTileStart + t]; k < k1; k += n) { /* the same trip count for the whole group */
    m = k1 - k < n ? k1 - k : n;
    for (j = 0; j < n / 4; ++j) own[j] = 0u;
    if (li < m) fl_group_touch(F, A, A[(uint)F->oTileItems + k + li], L + li);
    FL_BARRIER();
    if (li < m) fl_group_item(F, A, L[li].item, li, gx, gy, w, h, L + li, M);
    FL_BARRIER();
    if (live)
      for (part = 0; part < (m + 31u) / 32u; ++part) {
        uint bits = 0u; /* entry 32 part + e at bit 31 - e: the highest set bit is the next in list order */
        for (j = 0; j < 8u; ++j) bits |= fl_mark_nibble(own[8u * part + j]) << (28u - 4u * j);
        while (bits != 0u) {
          e = (uint)fl_clz(bits);
          bits ^= 0x80000000u >> e;
          fl_group_px(F, A, T, W, L + 32u * part + e, &P);
        }
      }
    FL_BARRIER();
  }
  if (inside) fl_composite_end(F, &P, O);
}
#endif
