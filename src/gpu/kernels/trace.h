/* ---- ray tracing of 3D instances --------------------------------------------------------- */
/* Every shape lives in object space inside [-1, 1]^3; a transform maps the world ray there
   without normalising it, so an object-space t is the world-space t. Hits at t <= FL_TMIN are
   ignored, so a ray leaving a surface does not hit it at its origin. No recursion and no
   dynamic memory: traversal stacks are 64 ints in the thread's own memory, pushing stops at 62. */

#define FL_TMIN 0.0001f
#define FL_STACK 64
#define FL_STACK_PUSH 62

/* The 12 floats of instance `in`'s transform for motion sample s: the world-to-object map by
   rows, then the world position of the object's origin. A sample past the stored ones takes
   the last. */
FL_FN FL_G const float* fl_inst_xf(FL_G const FLFrame* F, FL_G const uint* A, FL_G const FLInst* in, int s) {
  int k = s < in->nxf ? s : in->nxf - 1;
  if (k < 0) k = 0;
  return FL_F(A, F->oXf) + in->xf + 12 * k;
}

/* One axis of a box: narrows [tn, tf] to the ray's stretch between lo and hi. */
FL_FN void fl_slab(float lo, float hi, float o, float inv, FL_T float* tn, FL_T float* tf) {
  float t0 = (lo - o) * inv, t1 = (hi - o) * inv;
  *tn = fl_fmax(*tn, fl_fmin(t0, t1));
  *tf = fl_fmin(*tf, fl_fmax(t0, t1));
}

/* Entry and exit of a ray with reciprocal direction inv through a box, limited to [0, best];
   stops at the first axis that leaves the two crossed. 1 when the box is reached. */
FL_FN int fl_box_hit(FL_G const FLBVHNode* nd, fv3 o, fv3 inv, float best) {
  float tn = 0.0f, tf = best;
  fl_slab(nd->bmin[0], nd->bmax[0], o.x, inv.x, &tn, &tf);
  if (tn > tf) return 0;
  fl_slab(nd->bmin[1], nd->bmax[1], o.y, inv.y, &tn, &tf);
  if (tn > tf) return 0;
  fl_slab(nd->bmin[2], nd->bmax[2], o.z, inv.z, &tn, &tf);
  return tn <= tf;
}

/* 1 / d per axis, with +-big standing in for components at or below eps. */
FL_FN float fl_recip(float d, float eps, float big) {
  if (fl_fabs(d) > eps) return 1.0f / d;
  return d >= 0.0f ? big : -big;
}

/* A ray in object space against mesh mi (triangles two-sided). t or -1; the normal faces the
   ray, inside is 1 when the ray met the back of a triangle. */
FL_FN float fl_mesh_hit(FL_G const FLFrame* F, FL_G const uint* A, int mi, fv3 o, fv3 d, float tmax, FL_T fv3* n,
                        FL_T int* inside) {
  FL_G const FLMesh* m;
  FL_G const FLBVHNode* nodes;
  FL_G const uint* tris;
  FL_G const float* V;
  int stack[FL_STACK], sp = 0, best = -1, nNodes, nTris, nVerts;
  float bt = tmax, bu = 0.0f, bv = 0.0f;
  fv3 inv, ng, p0, p1, p2;
  *inside = 0;
  if (mi < 0 || mi >= F->nMesh) return -1.0f;
  m = FL_MESHES(F, A) + mi;
  nNodes = m->nNodes;
  nTris = m->nTris;
  nVerts = m->nVerts;
  if (nNodes <= 0 || nTris <= 0) return -1.0f;
  nodes = (FL_G const FLBVHNode*)(A + m->oNodes);
  tris = A + m->oTris;
  V = FL_F(A, m->oVerts);
  inv = fv(fl_recip(d.x, 1e-20f, 1e20f), fl_recip(d.y, 1e-20f, 1e20f), fl_recip(d.z, 1e-20f, 1e20f));
  stack[sp++] = 0;
  while (sp > 0) {
    int ni = stack[--sp], k;
    FL_G const FLBVHNode* nd;
    if (ni < 0 || ni >= nNodes) continue;
    nd = nodes + ni;
    if (!fl_box_hit(nd, o, inv, bt)) continue;
    if (nd->count == 0) {
      if (sp < FL_STACK_PUSH) stack[sp++] = nd->left;
      if (sp < FL_STACK_PUSH) stack[sp++] = nd->left + 1;
      continue;
    }
    for (k = 0; k < nd->count; ++k) {
      int tri = nd->left + k;
      uint i0, i1, i2;
      fv3 e1, e2, pv, tv, qv;
      float det, u, v, t;
      if (tri < 0 || tri >= nTris) break;
      i0 = tris[3 * tri];
      i1 = tris[3 * tri + 1];
      i2 = tris[3 * tri + 2];
      if (i0 >= (uint)nVerts || i1 >= (uint)nVerts || i2 >= (uint)nVerts) continue;
      p0 = fv(V[3u * i0], V[3u * i0 + 1u], V[3u * i0 + 2u]);
      e1 = vsub(fv(V[3u * i1], V[3u * i1 + 1u], V[3u * i1 + 2u]), p0);
      e2 = vsub(fv(V[3u * i2], V[3u * i2 + 1u], V[3u * i2 + 2u]), p0);
      pv = vcross(d, e2);
      det = vdot(e1, pv);
      if (fl_fabs(det) < 1e-20f) continue;
      tv = vsub(o, p0);
      u = vdot(tv, pv) / det;
      if (u < 0.0f || u > 1.0f) continue;
      qv = vcross(tv, e1);
      v = vdot(d, qv) / det;
      if (v < 0.0f || u + v > 1.0f) continue;
      t = vdot(e2, qv) / det;
      if (t > FL_TMIN && t < bt) {
        bt = t;
        best = tri;
        bu = u;
        bv = v;
      }
    }
  }
  if (best < 0) return -1.0f;
  {
    uint i0 = tris[3 * best], i1 = tris[3 * best + 1], i2 = tris[3 * best + 2];
    p0 = fv(V[3u * i0], V[3u * i0 + 1u], V[3u * i0 + 2u]);
    p1 = fv(V[3u * i1], V[3u * i1 + 1u], V[3u * i1 + 2u]);
    p2 = fv(V[3u * i2], V[3u * i2 + 1u], V[3u * i2 + 2u]);
    ng = vnorm(vcross(vsub(p1, p0), vsub(p2, p0)));
    if (vdot(ng, d) > 0.0f) {
      *inside = 1;
      ng = vmul(ng, -1.0f);
    }
    *n = ng;
    if (m->oNorms >= 0) {
      FL_G const float* N = FL_F(A, m->oNorms);
      float w = 1.0f - bu - bv, dn;
      fv3 ns = fv(w * N[3u * i0] + bu * N[3u * i1] + bv * N[3u * i2],
                  w * N[3u * i0 + 1u] + bu * N[3u * i1 + 1u] + bv * N[3u * i2 + 1u],
                  w * N[3u * i0 + 2u] + bu * N[3u * i1 + 2u] + bv * N[3u * i2 + 2u]);
      if (vdot(ns, ns) > 1e-12f) {
        ns = vnorm(ns);
        if (vdot(ns, ng) < 0.0f) ns = vmul(ns, -1.0f);
        /* At a silhouette the smooth normal can still face along the ray: tilt it just past
           grazing, so shading never sees the back of a surface it hit from the front. */
        dn = vdot(ns, d);
        if (dn > 0.0f) ns = vnorm(vsub(ns, vmul(d, dn * 1.01f / fl_fmax(1e-12f, vdot(d, d)))));
        *n = ns;
      }
    }
  }
  return bt;
}

/* The axis-aligned slabs of the unit cube. */
FL_FN float fl_cube_hit(fv3 o, fv3 d, float tmax, FL_T fv3* n, FL_T int* inside) {
  float near = -FL_BIG, far = FL_BIG, oa[3], da[3];
  int na = 0, ns = -1, fa = 0, fs = 1, a;
  oa[0] = o.x;
  oa[1] = o.y;
  oa[2] = o.z;
  da[0] = d.x;
  da[1] = d.y;
  da[2] = d.z;
  for (a = 0; a < 3; ++a) {
    float ta, tb, tt;
    int sa = -1, sb = 1, st;
    if (fl_fabs(da[a]) < 1e-12f) {
      if (oa[a] < -1.0f || oa[a] > 1.0f) return -1.0f;
      continue;
    }
    ta = (-1.0f - oa[a]) / da[a];
    tb = (1.0f - oa[a]) / da[a];
    if (ta > tb) {
      tt = ta;
      ta = tb;
      tb = tt;
      st = sa;
      sa = sb;
      sb = st;
    }
    if (ta > near) {
      near = ta;
      na = a;
      ns = sa;
    }
    if (tb < far) {
      far = tb;
      fa = a;
      fs = sb;
    }
    if (near > far) return -1.0f;
  }
  if (near > FL_TMIN) {
    fa = na;
    fs = ns;
    far = near;
  } else if (far > FL_TMIN && far < FL_BIG) {
    /* a far still at its start means no slab bounded the ray: an all-zero map, never a hit */
    *inside = 1;
  } else {
    return -1.0f;
  }
  if (far > tmax) return -1.0f;
  *n = fv(fa == 0 ? (float)fs : 0.0f, fa == 1 ? (float)fs : 0.0f, fa == 2 ? (float)fs : 0.0f);
  return far;
}

/* The cylinder of radius 1 about y, capped at y = -1 (face 1) and y = 1 (face 2). */
FL_FN float fl_cylinder_hit(fv3 o, fv3 d, float tmax, FL_T fv3* n, FL_T int* inside) {
  float near = -FL_BIG, far = FL_BIG, a = d.x * d.x + d.z * d.z, c = o.x * o.x + o.z * o.z - 1.0f, t;
  int nf = 0, ff = 0, face;
  fv3 p;
  if (a < 1e-30f) {
    if (c > 0.0f) return -1.0f;
  } else {
    float b = o.x * d.x + o.z * d.z, disc = b * b - a * c, sq;
    if (disc < 0.0f) return -1.0f;
    sq = fl_sqrt(disc);
    near = (-b - sq) / a;
    far = (-b + sq) / a;
  }
  if (fl_fabs(d.y) < 1e-30f) {
    if (o.y < -1.0f || o.y > 1.0f) return -1.0f;
  } else {
    float ta = (-1.0f - o.y) / d.y, tb = (1.0f - o.y) / d.y, tt;
    int fa = 1, fb = 2;
    if (ta > tb) {
      tt = ta;
      ta = tb;
      tb = tt;
      fa = 2;
      fb = 1;
    }
    if (ta > near) {
      near = ta;
      nf = fa;
    }
    if (tb < far) {
      far = tb;
      ff = fb;
    }
  }
  if (near > far) return -1.0f;
  if (near > FL_TMIN) {
    t = near;
    face = nf;
  } else if (far > FL_TMIN && far < FL_BIG) {
    t = far;
    face = ff;
    *inside = 1;
  } else {
    return -1.0f;
  }
  if (t > tmax) return -1.0f;
  if (face == 1) {
    *n = fv(0.0f, -1.0f, 0.0f);
  } else if (face == 2) {
    *n = fv(0.0f, 1.0f, 0.0f);
  } else {
    p = vadd(o, vmul(d, t));
    *n = vnorm(fv(p.x, 0.0f, p.z));
  }
  return t;
}

/* The pyramid: four sides through the apex (0, -1, 0) and the base at y = 1, each a half-space
   n.p <= 1. */
FL_FN float fl_pyramid_hit(fv3 o, fv3 d, float tmax, FL_T fv3* n, FL_T int* inside) {
  float near = -FL_BIG, far = FL_BIG, t;
  fv3 nn = fv(0.0f, 1.0f, 0.0f), nfar = fv(0.0f, 1.0f, 0.0f), pl;
  int i;
  for (i = 0; i < 5; ++i) {
    float den, dist, tp;
    pl = i == 0   ? fv(2.0f, -1.0f, 0.0f)
         : i == 1 ? fv(-2.0f, -1.0f, 0.0f)
         : i == 2 ? fv(0.0f, -1.0f, 2.0f)
         : i == 3 ? fv(0.0f, -1.0f, -2.0f)
                  : fv(0.0f, 1.0f, 0.0f);
    den = vdot(pl, d);
    dist = 1.0f - vdot(pl, o);
    if (fl_fabs(den) < 1e-30f) {
      if (dist < 0.0f) return -1.0f;
      continue;
    }
    tp = dist / den;
    if (den < 0.0f) {
      if (tp > near) {
        near = tp;
        nn = pl;
      }
    } else if (tp < far) {
      far = tp;
      nfar = pl;
    }
    if (near > far) return -1.0f;
  }
  if (near > FL_TMIN) {
    t = near;
  } else if (far > FL_TMIN && far < FL_BIG) {
    t = far;
    nn = nfar;
    *inside = 1;
  } else {
    return -1.0f;
  }
  if (t > tmax) return -1.0f;
  *n = vnorm(nn);
  return t;
}

/* A ray against instance ii at motion sample s, in its object space: t or -1; out the
   object-space normal and whether the ray started inside (or met a mesh triangle's back). */
FL_FN float fl_inst_hit(FL_G const FLFrame* F, FL_G const uint* A, int ii, int s, fv3 o, fv3 d, float tmax, FL_T fv3* n,
                        FL_T int* inside) {
  FL_G const FLInst* in = FL_INSTS(F, A) + ii;
  FL_G const float* M = fl_inst_xf(F, A, in, s);
  fv3 q = vsub(o, fv(M[9], M[10], M[11])), oo, dd;
  int kind = in->kind;
  *inside = 0;
  oo = fv(M[0] * q.x + M[1] * q.y + M[2] * q.z, M[3] * q.x + M[4] * q.y + M[5] * q.z,
          M[6] * q.x + M[7] * q.y + M[8] * q.z);
  dd = fv(M[0] * d.x + M[1] * d.y + M[2] * d.z, M[3] * d.x + M[4] * d.y + M[5] * d.z,
          M[6] * d.x + M[7] * d.y + M[8] * d.z);
  if (kind == FL_IT_MESH) return fl_mesh_hit(F, A, in->mesh, oo, dd, tmax, n, inside);
  if (kind == FL_IT_SPHERE) {
    float a = vdot(dd, dd), b = vdot(oo, dd), c = vdot(oo, oo) - 1.0f, disc, sq, t0, t1, t;
    if (a < 1e-30f) return -1.0f;
    disc = b * b - a * c;
    if (disc < 0.0f) return -1.0f;
    sq = fl_sqrt(disc);
    t0 = (-b - sq) / a;
    t1 = (-b + sq) / a;
    if (t0 > FL_TMIN) {
      t = t0;
    } else if (t1 > FL_TMIN) {
      t = t1;
      *inside = 1;
    } else {
      return -1.0f;
    }
    if (t > tmax) return -1.0f;
    *n = vnorm(vadd(oo, vmul(dd, t)));
    return t;
  }
  if (kind == FL_IT_CYLINDER) return fl_cylinder_hit(oo, dd, tmax, n, inside);
  if (kind == FL_IT_PYRAMID) return fl_pyramid_hit(oo, dd, tmax, n, inside);
  if (kind == FL_IT_QUAD || kind == FL_IT_TRI) {
    float t, hx, hy;
    if (fl_fabs(dd.z) < 1e-12f) return -1.0f;
    t = -oo.z / dd.z;
    if (t <= FL_TMIN || t > tmax) return -1.0f;
    hx = oo.x + dd.x * t;
    hy = oo.y + dd.y * t;
    if (!(fl_fabs(hx) <= 1.0f && fl_fabs(hy) <= 1.0f)) return -1.0f;
    if (kind == FL_IT_TRI && !(hx + hy <= 0.0f)) return -1.0f;
    *n = fv(0.0f, 0.0f, dd.z > 0.0f ? -1.0f : 1.0f);
    return t;
  }
  return fl_cube_hit(oo, dd, tmax, n, inside);
}

/* An object-space normal of instance ii at sample s in world space: the map's linear part is
   a rotation with scale, so its transpose carries normals back. */
FL_FN fv3 fl_inst_normal(FL_G const FLFrame* F, FL_G const uint* A, int ii, int s, fv3 n) {
  FL_G const float* M = fl_inst_xf(F, A, FL_INSTS(F, A) + ii, s);
  return vnorm(fv(M[0] * n.x + M[3] * n.y + M[6] * n.z, M[1] * n.x + M[4] * n.y + M[7] * n.z,
                  M[2] * n.x + M[5] * n.y + M[8] * n.z));
}

/* The nearest instance along a world ray through the instance hierarchy, at the reference
   sample; with `any` the first blocker. Instance `skip` is never reported (-1: none skipped).
   t or -1; out the instance hit, -1 none. */
FL_FN float fl_trace(FL_G const FLFrame* F, FL_G const uint* A, fv3 o, fv3 d, float tmax, int any, int skip,
                     FL_T int* hitInst) {
  FL_G const FLBVHNode* nodes = FL_BVH(F, A);
  FL_G const int* idx = (FL_G const int*)(A + F->oBvhIdx);
  int stack[FL_STACK], sp = 0;
  float best = tmax;
  fv3 inv, n;
  *hitInst = -1;
  if (F->nBvh <= 0) return -1.0f;
  inv = fv(fl_recip(d.x, 1e-12f, 1e12f), fl_recip(d.y, 1e-12f, 1e12f), fl_recip(d.z, 1e-12f, 1e12f));
  stack[sp++] = 0;
  while (sp > 0) {
    int ni = stack[--sp], k;
    FL_G const FLBVHNode* nd;
    if (ni < 0 || ni >= F->nBvh) continue;
    nd = nodes + ni;
    if (!fl_box_hit(nd, o, inv, best)) continue;
    if (nd->count == 0) {
      if (sp < FL_STACK_PUSH) stack[sp++] = nd->left;
      if (sp < FL_STACK_PUSH) stack[sp++] = nd->left + 1;
      continue;
    }
    for (k = 0; k < nd->count; ++k) {
      int ii = idx[nd->left + k], inside;
      float t;
      if (ii == skip || ii < 0 || ii >= F->nInst) continue;
      t = fl_inst_hit(F, A, ii, F->refSample, o, d, best, &n, &inside);
      if (t > 0.0f && t < best) {
        best = t;
        *hitInst = ii;
        if (any) return best;
      }
    }
  }
  return *hitInst >= 0 ? best : -1.0f;
}
