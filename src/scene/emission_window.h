// How far back and ahead of a frame, in seconds, one particle system needs parameter samples:
// its particles were born up to their life earlier, and a system fed by an Auxiliary node
// emits from the particles of its source system, which reach further back still, while the
// Auxiliary's time offset shifts the window ahead.
#pragma once
#include <cstdint>
#include <vector>

#include "scene/param_source.h"

namespace fl {

inline constexpr double kMaxWindowLife = 100000.0;  // seconds
inline constexpr int32_t kMaxWindowDepth = 8;

// The window of row `row`. `referenceTime` is the frame's own time (the middle motion sample,
// remapped): an Auxiliary inherits its source's life when "Inherit Life" is above 0 at time
// 0 or at that time, the same rule the emission graph applies.
void emissionWindow(const ParamSource& scene, const std::vector<SystemWiring>& systems, int32_t row, double dt,
                    double referenceTime, double* lookBack, double* lookAhead);

// The worker: also gives the life of the row's particles (after inheriting) and follows the
// chain of sources to at most depth 8. Everything is 0 for a row out of range or too deep.
void emissionWindowRecursive(const ParamSource& scene, const std::vector<SystemWiring>& systems, int32_t row,
                             double dt, double referenceTime, double* lookBack, double* lookAhead, double* life,
                             int32_t depth);

}  // namespace fl
