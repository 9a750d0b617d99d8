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

}  // namespace fl
