// The stored forms of curve, gradient and text parameters: persistent byte layouts
// that projects keep, and the text forms the host prints and scans.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "values/curve.h"

namespace fl {

// 528 bytes, little-endian: magic "FLCV", version 1, count, linear, then per point
// x, y, tangent and hasTangent (1.0 or 0.0); unused points are zero.
struct FlatCurve {
  char magic[4];
  uint32_t version;
  uint32_t count;
  uint32_t linear;
  struct Point {
    float x, y, tangent, hasTangent;
  } points[kMaxCurvePoints];
};

// 528 bytes: magic "FLGR", version 1, count, linear, then per stop position, r, g, b.
struct FlatGradient {
  char magic[4];
  uint32_t version;
  uint32_t count;
  uint32_t linear;
  struct Stop {
    float pos, r, g, b;
  } stops[kMaxCurvePoints];
};

// Head of a text value: magic "PFLS", byte length n, then n bytes of UTF-8.
struct TextBlob {
  char magic[4];
  uint32_t length;
};

inline constexpr std::size_t kFlatSize = 528;
inline constexpr uint32_t kFlatVersion = 1;
static_assert(sizeof(FlatCurve) == kFlatSize && sizeof(FlatGradient) == kFlatSize && sizeof(TextBlob) == 8);

void flattenCurve(const Curve& c, uint8_t (&out)[kFlatSize]);
// False, with `out` untouched, for a null or short block, a foreign magic or version,
// or a count outside 2..32; else the stored curve normalised. Extra bytes are ignored.
bool unflattenCurve(const void* bytes, std::size_t size, Curve& out);
void flattenGradient(const Gradient& g, uint8_t (&out)[kFlatSize]);
bool unflattenGradient(const void* bytes, std::size_t size, Gradient& out);

// The readers under the names the scene reader uses for raw stream bytes.
inline bool curveFromBytes(const void* bytes, std::size_t size, Curve& out) { return unflattenCurve(bytes, size, out); }
inline bool gradientFromBytes(const void* bytes, std::size_t size, Gradient& out) {
  return unflattenGradient(bytes, size, out);
}

// "FL-CURVE 1 linear count x y hasTangent tangent ..." with floats that read back exactly.
std::string printCurve(const Curve& c);
// "FL-GRADIENT 1 linear count pos r g b ...".
std::string printGradient(const Gradient& g);
// False, with `out` untouched, when the head (the word, version 1, the linear flag, a count of
// 2 to 32) or a point cannot be read. Pasted text may carry more than the form: a non-zero
// flag (linear, hasTangent) reads as 1, and anything after the last point is ignored.
bool scanCurve(const std::string& text, Curve& out);
bool scanGradient(const std::string& text, Gradient& out);

// The text of a blob; empty for a null pointer, a short or foreign block, or a stated
// length beyond the block.
std::string parseTextBlob(const void* bytes, std::size_t size);

}  // namespace fl
