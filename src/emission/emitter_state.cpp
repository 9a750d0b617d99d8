#include "emission/emitter_state.h"

#include <algorithm>
#include <cmath>

#include "sim/random.h"

namespace fl {
namespace {

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// Nearest int64, halves away from zero; beyond the int64 range the nearest end, not a number 0.
int64_t nearestInt64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return std::llround(v);
}

}  // namespace

uint32_t emitterSeed(double randomSeed, double shiftSeed) {
  const uint32_t e = foldSeed(nearestInt64(1000.0 * finiteOr(randomSeed, 0)));
  const uint32_t p = foldSeed(nearestInt64(1000.0 * finiteOr(shiftSeed, 0)));
  return lowbias32(hashCombine(e, (p ^ 0x51ed27u) * 0x9e3779b9u));
}

void EmitterState::init(const ParamSource* src, const LayerImage* img, const TimeBase& tb, int32_t emitter,
                        int32_t particle) {
  *this = EmitterState{};
  source = src;
  layer = img;
  timeBase = tb;
  emitterIndex = emitter;
  particleIndex = particle;
}

double EmitterState::birthsUpTo(int64_t) { return 0; }

void EmitterState::emitFrame(int64_t, std::vector<Spawn>&) {}

void EmitterState::emitRange(int64_t first, int64_t last, std::vector<Spawn>& out) {
  if (last < first) return;
  for (int64_t f = first;; ++f) {  // stops at last without stepping past INT64_MAX
    emitFrame(f, out);
    if (f == last) break;
  }
}

}  // namespace fl
