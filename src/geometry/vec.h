// The small vectors every subsystem shares: floats where particles and outlines are stored and
// rendered, doubles where a value is read from the host or worked out in double. Plain
// aggregates, so a record that holds one stays trivially copyable; records shared with the
// kernels keep their own fixed-width fields instead.
#pragma once
#include <cmath>

namespace fl {

struct V2 {
  float x, y;
};
struct V3 {
  float x, y, z;
};
struct V4 {
  float x, y, z, w;
};
struct D2 {
  double x, y;
};
struct D3 {
  double x, y, z;
};

inline constexpr V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline constexpr V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline constexpr V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline constexpr V3 operator*(float s, V3 a) { return a * s; }
inline constexpr float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline constexpr V3 cross(V3 a, V3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(V3 a) { return std::sqrt(dot(a, a)); }

inline constexpr D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline constexpr D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline constexpr D3 operator*(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline constexpr D3 operator*(double s, D3 a) { return a * s; }
inline constexpr double dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline constexpr D3 cross(D3 a, D3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(D3 a) { return std::sqrt(dot(a, a)); }

inline constexpr V3 toFloat(D3 a) { return {float(a.x), float(a.y), float(a.z)}; }
inline constexpr D3 toDouble(V3 a) { return {a.x, a.y, a.z}; }

}  // namespace fl
