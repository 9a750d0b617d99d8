// The pure rules the panel applies to a snapshot: Node ID repair, implicit inputs, default
// positions, the wire lists, what a drag from one node onto another writes, kind names and the
// change-detection text. Node indices are positions in the snapshot's `nodes` list.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "panel/graph.h"

namespace fl::panel {

enum class WireType : int32_t { SourceToParticle = 0, ModifierToParticle = 1, ParticleToAuxiliary = 2 };

// `from` is the upstream end (source, modifier, or the Particle an Auxiliary emits from), `to`
// the other. The node whose Input ID a wire stands for is `to`, except `from` for a modifier.
struct Wire {
  int32_t from = 0;
  int32_t to = 0;
  WireType type = WireType::SourceToParticle;
};

struct ConnectResult {
  bool ok = false;
  int32_t target = -1;  // node whose Input ID is written
  int32_t value = 0;    // the other node's Node ID
  WireType wireType = WireType::SourceToParticle;
  std::string message;  // why not, when refused (empty for a drop onto itself or out of range)
};

// Box size and the steps that layout and the add edit move a slot by.
constexpr double kNodeWidth = 154, kNodeHeight = 34;
constexpr double kColumnStep = 210, kRowStep = 136, kRowSearchStep = 58;
constexpr double kStartX = 130, kStartY = 92;

bool isSourceKind(int32_t kind);    // Emitter or Auxiliary
bool isModifierKind(int32_t kind);  // Force, Turbulence, Motion Path, Transform, Replica
bool hasPosition(const GraphNode& n);

// The node a Particle shows or an Auxiliary emits from (-1 when none), and the Particle a
// modifier acts on (-1 for every system).
int32_t sourceOf(const GraphSnapshot& s, int32_t node);
int32_t targetOf(const GraphSnapshot& s, int32_t node);

// One above the largest of 0 and every Node ID and Input ID, so no wire forms by accident; when
// that is past the int32 range, the smallest positive number no node uses as either.
int32_t nextNodeId(const GraphSnapshot& s);

std::vector<int32_t> assignNodeIds(GraphSnapshot& s);
std::vector<int32_t> resolveImplicitInputs(GraphSnapshot& s);
std::vector<int32_t> layoutUnplacedNodes(GraphSnapshot& s);

// The first of x, x + 210, x + 420, x + 630 where no placed node overlaps a box at row y
// (skipping `ignore`, -1 for none); x stays when all four are taken.
void findFreeColumn(double& x, double y, const std::vector<GraphNode>& nodes, int32_t ignore);
// The modifier's column search: up to four moves of 210 to the right while overlapping.
void findModifierColumn(double& x, double y, const std::vector<GraphNode>& nodes, int32_t ignore);
// Down by 58 while overlapping, at most 50 times.
void findFreeRow(double x, double& y, const std::vector<GraphNode>& nodes, int32_t ignore);

std::vector<Wire> particleInputWires(const GraphSnapshot& s);
std::vector<Wire> modifierWires(const GraphSnapshot& s);
std::vector<Wire> auxiliaryInputWires(const GraphSnapshot& s);
std::vector<Wire> allWires(const GraphSnapshot& s);

ConnectResult resolveConnection(const GraphSnapshot& s, int32_t from, int32_t onto);

std::string nodeKindName(int32_t kind);

// Changes whenever anything drawn from the snapshot changes; compared, never parsed.
std::string graphSignature(const GraphSnapshot& s);

}  // namespace fl::panel
