// The node kinds as the graph's codes, one letter each, so a test writes a stack as {E, P, F}.
#pragma once
#include <cstdint>

#include "tables/node_kind.h"

namespace fltest::kinds {

inline constexpr int32_t E = int32_t(fl::NodeKind::Emitter), P = int32_t(fl::NodeKind::Particle),
                         M = int32_t(fl::NodeKind::Main), F = int32_t(fl::NodeKind::Force),
                         A = int32_t(fl::NodeKind::Auxiliary), R = int32_t(fl::NodeKind::Replica),
                         T = int32_t(fl::NodeKind::Turbulence);

}  // namespace fltest::kinds
