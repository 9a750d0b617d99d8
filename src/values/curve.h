// Curves and colour gradients over a particle's life (0 to 1), their repair into a
// valid shape and their evaluation. The node effects and the main effect evaluate the
// same stored values, so this one source must give the same floats everywhere.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace fl {

inline constexpr int32_t kMaxCurvePoints = 32;

// A new curve is the constant 1: points (0, 1) and (1, 1), cubic, no tangents.
struct Curve {
  int32_t count = 2;
  int32_t linear = 0;  // 0 cubic Hermite, 1 straight segments
  float x[kMaxCurvePoints] = {0.0f, 1.0f};
  float y[kMaxCurvePoints] = {1.0f, 1.0f};
  float tangent[kMaxCurvePoints] = {};  // dy/dx, used where hasTangent is 1
  uint8_t hasTangent[kMaxCurvePoints] = {};
};

// A new gradient runs linearly from black at 0 to white at 1.
struct Gradient {
  int32_t count = 2;
  int32_t linear = 1;  // 0 smooth, 1 straight
  float pos[kMaxCurvePoints] = {0.0f, 1.0f};
  float r[kMaxCurvePoints] = {0.0f, 1.0f};
  float g[kMaxCurvePoints] = {0.0f, 1.0f};
  float b[kMaxCurvePoints] = {0.0f, 1.0f};
};

struct GradientPreset {
  const char* name;
  int32_t count;
  float position[7];
  uint32_t colour[7];  // 0xRRGGBB
};

inline constexpr int32_t kGradientPresetCount = 6;
extern const GradientPreset kGradientPresets[kGradientPresetCount];

inline constexpr int kCurveIntegralSize = 257;

// Two points at `level` (clamped to 0..1), cubic, no tangents; slots 2 to 31 untouched.
void setCurveConstant(Curve& c, float level);

// Sorts, clamps, pins the ends to 0 and 1 and drops points closer than 1e-5; a count
// outside 2..32 gives the default curve.
void normalizeCurve(Curve& c);

// Value at x (NaN reads as 0) in 0..1. A count outside 2..32 reads as the default curve,
// so a damaged record never makes it read past its arrays.
float evalCurve(const Curve& c, float x);

// A curve made ready for many evaluations (every particle of a system): the segment of an x
// comes from a table instead of a search, and each segment's width and end slopes are worked
// out once. evalCurve on it gives the same floats as on the curve it was prepared from.
struct PreparedCurve {
  static constexpr int32_t kBuckets = 64;
  int32_t count = 2;  // 0 stands for a curve that reads as 1 everywhere
  int32_t linear = 0;
  uint8_t sorted = 0;  // x strictly increasing: the bucket table holds
  uint8_t unit = 0;    // one segment from 0 to 1: t is x itself
  float x[kMaxCurvePoints] = {};
  float y[kMaxCurvePoints] = {};
  float width[kMaxCurvePoints] = {};   // per segment start i: x[i + 1] - x[i]
  float slope0[kMaxCurvePoints] = {};  // width times the slope at the segment's start
  float slope1[kMaxCurvePoints] = {};  // width times the slope at its end
  uint8_t flat[kMaxCurvePoints] = {};  // width at most 1e-7: the right-hand value
  uint8_t bucket[kBuckets + 1] = {};   // the segment holding x = b / kBuckets
};

void prepareCurve(const Curve& c, PreparedCurve& out);

inline float curveClamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// The last point index at or left of x, below count - 1 (a binary search).
int curveSegmentOf(const float* xs, int32_t count, float x);

// The cubic Hermite value of a segment at its parameter t, with the products width * slope
// at its ends, clamped to 0..1.
inline float curveHermite(float y0, float y1, float wm0, float wm1, float t) {
  const float t2 = t * t;
  const float t3 = t2 * t;
  const float v =
      y0 * (2.0f * t3 - 3.0f * t2 + 1.0f) + wm0 * (t3 - 2.0f * t2 + t) + y1 * (3.0f * t2 - 2.0f * t3) + wm1 * (t3 - t2);
  return curveClamp01(v);
}

inline float evalCurve(const PreparedCurve& c, float x) {
  if (c.count == 0) return 1.0f;
  if (std::isnan(x)) x = 0.0f;
  x = curveClamp01(x);
  int i = 0;
  if (c.count > 2) {
    if (c.sorted) {
      // The search's answer is the last start at or left of x (below the last point): from the
      // segment of the bucket's left edge, step right past every start x has reached.
      i = c.bucket[int(x * float(PreparedCurve::kBuckets))];
      while (i + 2 < c.count && x >= c.x[i + 1]) ++i;
    } else {
      i = curveSegmentOf(c.x, c.count, x);
    }
  }
  if (c.flat[i]) return curveClamp01(c.y[i + 1]);
  const float t = c.unit ? x : (x - c.x[i]) / c.width[i];
  const float y0 = c.y[i], y1 = c.y[i + 1];
  if (c.linear) return curveClamp01(y0 + t * (y1 - y0));
  return curveHermite(y0, y1, c.slope0[i], c.slope1[i], t);
}

// Clamps and sorts the stops; a count outside 2..32 gives the default gradient.
void normalizeGradient(Gradient& g);

// Colour at x (NaN reads as 0). A count above 32 reads as the default gradient.
void evalGradient(const Gradient& g, float x, float& r, float& gr, float& b);

// Fills the stops of preset 0..5 and normalises; any other index changes nothing.
void setGradientPreset(int index, Gradient& g);

// Entry k is the integral of the curve from 0 to k/256 (Simpson per step).
void buildCurveIntegral(float (&table)[kCurveIntegralSize], const Curve& c);

// The integral from 0 to x, read from a table of buildCurveIntegral.
float curveIntegralAt(const float (&table)[kCurveIntegralSize], float x);

}  // namespace fl
