// The parameter tables of the eight node effects. Each is defined once, in its own header
// beside the enum that names its indices: the node effect adds its rows to the host, and
// the main effect reads the node's parameters by index (row number + 1), so a row may never
// move. Disk ids that scripts address (the Emitter's origin, angles, wiring and controller
// scales, the Particle's wiring and texture, the Motion Path's layer) are fixed;
// docs/node-tables.md gives how the other ids, the group rows, the ranges and the defaults
// were chosen.
#pragma once
#include <cstdint>

#include "tables/auxiliary_table.h"
#include "tables/emitter_table.h"
#include "tables/force_table.h"
#include "tables/motion_path_table.h"
#include "tables/node_kind.h"
#include "tables/particle_table.h"
#include "tables/replica_table.h"
#include "tables/transform_table.h"
#include "tables/turbulence_table.h"

namespace fl {

struct NodeTable {
  const ParamSpec* rows = nullptr;
  int32_t count = 0;
};

// The table of a node kind; empty for the main effect and unknown kinds.
NodeTable nodeTableOf(NodeKind kind);

}  // namespace fl
