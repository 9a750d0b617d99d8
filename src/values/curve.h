// Curves and colour gradients over a particle's life (0 to 1), their repair into a
// valid shape and their evaluation. The node effects and the main effect evaluate the
// same stored values, so this one source must give the same floats everywhere.
#pragma once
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
