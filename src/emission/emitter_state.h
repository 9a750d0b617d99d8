// One Emitter node feeding one Particle node, turned into births one frame at a time. Nothing
// is carried between output frames: a frame replays its births, and a birth's identity is its
// birth index, which keys every random value it draws. So the same frame always gives the
// same records in the same order, and a particle keeps its values from frame to frame.
#pragma once
#include <cstdint>
#include <vector>

#include "scene/layer_image.h"
#include "scene/param_source.h"
#include "scene/time_base.h"
#include "sim/birth.h"  // curveIsZero
#include "sim/spawn.h"
#include "values/curve.h"

namespace fl {

// Made by its user for one frame computation and used by one thread at a time: birthsUpTo
// grows the cumulative-birth table. The scene and the layer are only read, so several states
// may run at once on different threads.
struct EmitterState {
  const ParamSource* source = nullptr;  // not owned
  const LayerImage* layer = nullptr;    // not owned; needed by the Path shape
  TimeBase timeBase;
  int32_t emitterIndex = -1;
  int32_t particleIndex = -1;
  uint32_t seed = 0;  // the system's seed at time 0
  Curve speedCurve;   // "Speed Over Life"
  Curve followCurve;  // "Move With Emitter", constant 0 before init
  float speedIntegral[kCurveIntegralSize] = {};
  double life = 0;  // the Particle node's longest life, seconds
  bool followCurveIsZero = true;
  bool rateIsConstant = true;
  int64_t startFrame = 0;  // first frame that can emit
  double rateAtZero = 0;   // particles per second at time 0
  int64_t birthTableStart = 0;
  std::vector<double> birthTable;  // entry k: births in the frames startFrame .. startFrame + k - 1

  EmitterState() { setCurveConstant(followCurve, 0.0f); }

  // Fills every field from the scene. The pointers must outlive the state.
  void init(const ParamSource* source, const LayerImage* layer, const TimeBase& timeBase, int32_t emitterIndex,
            int32_t particleIndex);
  // Births (fractional) in the frames from startFrame up to, not including, `frame`.
  double birthsUpTo(int64_t frame);
  // Appends the births of `frame` (unwrapped: time / frame duration) in birth-index order.
  void emitFrame(int64_t frame, std::vector<Spawn>& out);
  // emitFrame for first .. last, both included; nothing when last < first.
  void emitRange(int64_t first, int64_t last, std::vector<Spawn>& out);
};

// The seed of a system: the Emitter's "Random Seed" and the Particle node's "Shift Seed".
uint32_t emitterSeed(double randomSeed, double shiftSeed);
// The same for a source node of any kind, told apart by its mark (the Emitter's 0x51ed27).
uint32_t systemSeed(double randomSeed, double shiftSeed, uint32_t kindMark);

// Births handled in one frame at most, and the largest burst and slot count.
inline constexpr uint64_t kMaxBirthsPerFrame = 4000000;
inline constexpr uint64_t kMaxBurst = 10000000;
// Frames after the start up to which an animated rate is integrated.
inline constexpr int64_t kBirthTableFrames = 2000000;

}  // namespace fl
