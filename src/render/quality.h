// The quality table: what each level of the "Quality" popup buys.
#pragma once
#include <cstdint>

namespace fl {

struct QualityPreset {
  int32_t sampleCap;     // most motion-blur samples a frame
  int32_t aaRays;
  int32_t aoSamples;
  int32_t shadowMapRes;
  int32_t cloudCircles;  // most circles of a Cloud particle
  float rtShadowFactor;
  float volumeFactor;
  int32_t dofRays;
};

// The row of `level` clamped to 0..4 (Draft, Low, Medium, High, Extreme).
QualityPreset qualityPreset(int32_t level);

}  // namespace fl
