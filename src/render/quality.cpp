/*
 * Clamps a quality level to the five rows of one constant table and returns that row by value, so
 * an out-of-range level gets the nearest end row.
 */
#include "render/quality.h"

namespace fl {
namespace {

constexpr QualityPreset kQualityTable[5] = {
    {3, 1, 4, 256, 4, 0.4f, 0.35f, 32},       // Draft
    {6, 2, 8, 512, 8, 0.6f, 0.5f, 64},        // Low
    {12, 4, 12, 1024, 16, 1.0f, 0.75f, 128},  // Medium
    {32, 4, 16, 2048, 64, 1.0f, 1.0f, 192},   // High
    {64, 8, 32, 2048, 100, 2.0f, 1.5f, 320},  // Extreme
};

}  // namespace

QualityPreset qualityPreset(int32_t level) {
  if (level < 0) level = 0;
  if (level > 4) level = 4;
  return kQualityTable[level];
}

}  // namespace fl
