// Transform nodes: parent moves of whole systems. Each node is one affine matrix per motion
// sample (optionally on top of a null layer's motion); a chain of them carries every particle,
// its motion-sample positions and the system's Replica faces, and scales sizes and opacities.
#pragma once
#include <cstdint>
#include <vector>

#include "geometry/affine.h"
#include "scene/node_params.h"
#include "scene/param_source.h"
#include "scene/time_base.h"
#include "sim/particles.h"

namespace fl {

// The node's matrix: scale along its own axes, turn about the anchor, then move by Position.
void transformNodeMatrix(const TransformParams& params, Affine& out);

// The Transform nodes acting on the system of wiring row `rowIndex`, in chain order: its own,
// then those of the systems its particles come from (up to 8 steps), then the global ones.
std::vector<int32_t> transformNodesFor(const ParamSource& source, const std::vector<SystemWiring>& rows,
                                       int64_t rowIndex);

// Carries every system some node reaches; fills its `transforms` (a rotation per sample). A
// particle or face that leaves the float range is removed; a velocity that does becomes zero.
void applyTransformNodes(const ParamSource& source, const std::vector<SystemWiring>& rows,
                         const MotionSamples& samples, FrameParticles& frame);

}  // namespace fl
