// The small vectors every subsystem shares: floats where particles and outlines are stored and
// rendered, doubles where a value is read from the host or worked out in double. Plain
// aggregates, so a record that holds one stays trivially copyable; records shared with the
// kernels keep their own fixed-width fields instead.
#pragma once
#include <cfloat>
#include <cmath>
#include <limits>
#include <type_traits>

namespace fl {

template <typename T>
struct Vec2 {
  T x, y;
};
template <typename T>
struct Vec3 {
  T x, y, z;
};
template <typename T>
struct Vec4 {
  T x, y, z, w;
};

using V2 = Vec2<float>;
using V3 = Vec3<float>;
using V4 = Vec4<float>;
using D2 = Vec2<double>;
using D3 = Vec3<double>;

// The scalar takes the vector's type, so V3 * 0.5 stays a float product.
template <typename T>
constexpr Vec3<T> operator+(Vec3<T> a, Vec3<T> b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
template <typename T>
constexpr Vec3<T> operator-(Vec3<T> a, Vec3<T> b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
template <typename T>
constexpr Vec3<T> operator*(Vec3<T> a, std::type_identity_t<T> s) {
  return {a.x * s, a.y * s, a.z * s};
}
template <typename T>
constexpr Vec3<T> operator*(std::type_identity_t<T> s, Vec3<T> a) {
  return a * s;
}
template <typename T>
constexpr T dot(Vec3<T> a, Vec3<T> b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
template <typename T>
constexpr Vec3<T> cross(Vec3<T> a, Vec3<T> b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
template <typename T>
T length(Vec3<T> a) {
  return std::sqrt(dot(a, a));
}

// A double as a float, defined for every input (a plain cast is not beyond the float range):
// beyond it the infinity of its sign, as the hardware rounds; NaN stays NaN.
inline float toFloat(double v) {
  if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
  if (v > FLT_MAX) return std::numeric_limits<float>::infinity();
  if (v < -FLT_MAX) return -std::numeric_limits<float>::infinity();
  return float(v);
}
inline V3 toFloat(D3 a) { return {toFloat(a.x), toFloat(a.y), toFloat(a.z)}; }
// A value the user set (a stream holds any double) as a float: a finite one beyond the float range
// is held at the nearer end, where toFloat's infinity would read as no value at all; an infinity
// and NaN as toFloat gives them.
inline float heldToFloat(double v) {
  return std::isfinite(v) ? float(std::fmax(-FLT_MAX, std::fmin(double(FLT_MAX), v))) : toFloat(v);
}
inline V3 heldToFloat(D3 a) { return {heldToFloat(a.x), heldToFloat(a.y), heldToFloat(a.z)}; }
constexpr D3 toDouble(V3 a) { return {a.x, a.y, a.z}; }

}  // namespace fl
