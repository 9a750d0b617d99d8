// The particle systems of one output frame from the step-wise simulation: the whole-frame state
// at or before the earliest motion sample, stepped on as the samples need it, carried to each
// sample's time, with spin, Motion Path and Turbulence nodes applied before the render
// particles are written.
#pragma once
#include <cstdint>
#include <string>

#include "sim/particles.h"
#include "sim/simulation.h"

namespace fl {

// Fills `out` with one system per Emitter-fed row of the simulation. Every state stepped is
// cached when `useCache`; `folder` (may be empty) is the instance's saved states. At most
// `budget` render particles, the first met. Throws Aborted when the simulation's abort test fires.
void buildSimulatedFrame(Simulation& sim, const MotionSamples& samples, bool useCache, const std::string& folder,
                         FrameParticles& out, uint64_t budget);

}  // namespace fl
