// The direct computation of a frame's particle systems: for every wiring row, the births of
// every frame in which a particle still alive at one of the frame's motion samples could have
// been born are replayed, and each particle is computed from its birth and age alone. Nothing
// is carried from frame to frame, so a frame is the same alone or in sequence, on any number
// of threads.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "scene/layer_context.h"
#include "scene/param_source.h"
#include "sim/particles.h"
#include "sim/spawn.h"
#include "sim/update.h"

namespace fl {

// What the Emitter state of an Emitter-fed row gives the computation.
struct EmitterBirths {
  uint32_t seed = 0;
  double life = 0;         // the Particle node's largest life, seconds
  int64_t startFrame = 0;  // the first frame that can emit
  Curve speedCurve;
  float speedIntegral[kCurveIntegralSize] = {};
  Curve moveCurve;  // "Move With Emitter"
  // Appends the spawns born in a frame, in emission order. Stays valid as long as the births'
  // source does, for every row at once (the step-wise simulation keeps all rows' births).
  std::function<void(int64_t frame, std::vector<Spawn>& out)> emitFrame;
};

// What the emission graph gives for a row fed by an Auxiliary node.
struct AuxiliaryBirths {
  uint32_t seed = 0;
  double span = 0;  // life span of the row; 0 for a bad row
  Curve speedCurve;
  float speedIntegral[kCurveIntegralSize] = {};
  // Appends the spawns born between t0 and t1; throws Aborted when its own polls fire.
  std::function<void(double t0, double t1, std::vector<Spawn>& out)> emit;
};

// Where the births come from: the Emitter state of a row, the emission graph of the frame.
// Either may be empty; its rows then give systems without particles.
struct Emission {
  std::function<void(const SystemWiring& row, EmitterBirths& out)> emitterRow;
  std::function<void(int64_t row, const SystemWiring& wiring, AuxiliaryBirths& out)> auxiliaryRow;
};

// Appends one system per computed row to `out`, in row order; only `rows` when given (non-null).
// Throws Aborted when the abort test returns true at one of its polls; the systems appended
// before stay with their positions, and nothing of the stopped row remains. `memory`, when
// given, holds the working arrays between calls (one call at a time).
void simulateSystems(const ParamSource& src, const std::vector<SystemWiring>& wiring, const TimeBase& timeBase,
                     const MotionSamples& samples, const LayerContext& layer, FrameParticles& out, uint64_t budget,
                     const AbortTest& abort, const std::vector<int64_t>* rows, const Emission& emission,
                     RoadMemory* memory = nullptr);

// Emitted frames between two polls of the abort test.
inline constexpr int64_t kAbortPollFrames = 8;

}  // namespace fl
