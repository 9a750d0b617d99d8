#include "geometry/affine.h"

#include <cmath>

namespace fl {

void composeAffine(Affine& out, const Affine& a, const Affine& b) {
  Affine r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      r.m[i * 3 + j] = a.m[i * 3 + 0] * b.m[0 * 3 + j] + a.m[i * 3 + 1] * b.m[1 * 3 + j] +
                       a.m[i * 3 + 2] * b.m[2 * 3 + j];
    r.t[i] = a.m[i * 3 + 0] * b.t[0] + a.m[i * 3 + 1] * b.t[1] + a.m[i * 3 + 2] * b.t[2] + a.t[i];
  }
  out = r;  // through a copy, so out may alias a or b
}

bool invertAffine(const Affine& in, Affine& out) {
  double m[9];
  for (int i = 0; i < 9; ++i) m[i] = in.m[i];
  // Cofactors of the rows; the determinant is the first row against its cofactors.
  const double c00 = m[4] * m[8] - m[5] * m[7];
  const double c01 = m[5] * m[6] - m[3] * m[8];
  const double c02 = m[3] * m[7] - m[4] * m[6];
  const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
  const double inv[9] = {c00 / det,
                         (m[2] * m[7] - m[1] * m[8]) / det,
                         (m[1] * m[5] - m[2] * m[4]) / det,
                         c01 / det,
                         (m[0] * m[8] - m[2] * m[6]) / det,
                         (m[2] * m[3] - m[0] * m[5]) / det,
                         c02 / det,
                         (m[1] * m[6] - m[0] * m[7]) / det,
                         (m[0] * m[4] - m[1] * m[3]) / det};
  Affine r;
  for (int i = 0; i < 9; ++i) r.m[i] = float(inv[i]);
  for (int i = 0; i < 3; ++i)
    r.t[i] = float(-(inv[i * 3 + 0] * in.t[0] + inv[i * 3 + 1] * in.t[1] + inv[i * 3 + 2] * in.t[2]));
  for (float v : r.m)
    if (!std::isfinite(v)) return false;
  for (float v : r.t)
    if (!std::isfinite(v)) return false;
  out = r;
  return true;
}

namespace {

using Col = double[3];

double len3(const Col v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// `v` minus its part along the unit `u`, normalised into `out`; false when what is left is not
// finite or too small beside `v` to give a direction of its own.
bool orthonormalTo(const Col v, const Col u, double* out) {
  const double d = v[0] * u[0] + v[1] * u[1] + v[2] * u[2];
  const double r[3] = {v[0] - d * u[0], v[1] - d * u[1], v[2] - d * u[2]};
  const double l = len3(r), lv = len3(v);
  if (!std::isfinite(l) || !(l > 1e-12) || !(l > 1e-6 * lv)) return false;
  for (int i = 0; i < 3; ++i) out[i] = r[i] / l;
  return true;
}

// The second axis beside the unit `u`: `v` without its part along `u`, else the first of the
// unit axes in `order` that has a part of its own.
void secondAxis(const Col v, const Col u, const int (&order)[3], double* out) {
  if (orthonormalTo(v, u, out)) return;
  for (int axis : order) {
    Col e = {0, 0, 0};
    e[axis] = 1;
    if (orthonormalTo(e, u, out)) return;
  }
}

void crossInto(const Col a, const Col b, double* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

}  // namespace

void normalizeAffine(const Affine& in, float out[9]) {
  Col col[3];
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) col[c][r] = in.m[r * 3 + c];
  const bool counts[3] = {len3(col[0]) > 1e-9, len3(col[1]) > 1e-9, len3(col[2]) > 1e-9};
  Col c0 = {}, c1 = {}, c2 = {};
  auto unit = [](const Col v, double* o) {
    const double l = len3(v);
    for (int i = 0; i < 3; ++i) o[i] = v[i] / l;
  };
  bool made = true;
  if (counts[0] && counts[1]) {
    unit(col[0], c0);
    secondAxis(col[1], c0, {1, 2, 0}, c1);
    crossInto(c0, c1, c2);
  } else if (counts[0] && counts[2]) {
    unit(col[0], c0);
    secondAxis(col[2], c0, {2, 1, 0}, c2);
    crossInto(c2, c0, c1);
  } else if (counts[1] && counts[2]) {
    unit(col[1], c1);
    secondAxis(col[2], c1, {2, 0, 1}, c2);
    crossInto(c1, c2, c0);
  } else {
    made = false;
  }
  float r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  if (made) {
    for (int i = 0; i < 3; ++i) {
      r[i * 3 + 0] = float(c0[i]);
      r[i * 3 + 1] = float(c1[i]);
      r[i * 3 + 2] = float(c2[i]);
    }
    for (float v : r)
      if (!std::isfinite(v)) made = false;
  }
  if (!made) {
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) r[i] = identity[i];
  }
  for (int i = 0; i < 9; ++i) out[i] = r[i];
}

}  // namespace fl
