// Affine transforms of 3D points in twelve floats: a 3 x 3 matrix by rows (for column
// vectors), then the translation. Node matrices, Transform chains and the layer-to-world
// samples scene capture records all use this layout.
#pragma once

namespace fl {

struct Affine {
  float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float t[3] = {0, 0, 0};
};
static_assert(sizeof(Affine) == 12 * sizeof(float), "Affine is read as twelve floats");

// out = a x b: b applied first, then a (m = a.m x b.m, t = a.m x b.t + a.t). `out` may be
// `a` or `b`.
void composeAffine(Affine& out, const Affine& a, const Affine& b);

// The inverse of `in`; false, with `out` unchanged, when the determinant (in double) is not
// finite or below 1e-12 in magnitude, or when the inverse is not finite. `out` may be `in`.
bool invertAffine(const Affine& in, Affine& out);

// The rotation of `in`'s 3 x 3 (by rows), by Gram-Schmidt on its columns: the first two columns
// longer than 1e-9 give the first two axes, the third follows by the cross product. A column
// that has no part of its own beside those already made is replaced by the first of the unit
// axes that has one, so the result is always a proper rotation (a mirror or a flattened matrix
// gives a rotation, nothing usable at all the identity).
void normalizeAffine(const Affine& in, float out[9]);

}  // namespace fl
