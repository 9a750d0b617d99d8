/*
 * Decides how a layer's nodes are connected, numbered and laid out. Links are not stored as
 * pointers: a node's inputId names another node's nodeId, and sourceOf and targetOf turn that into
 * a position in the snapshot's node list, or -1. The wire lists, the loop test, the layout and the
 * rules for a new connection all build on these two. Functions taking a non-const snapshot change
 * it in place and return the positions they touched. IDs should be assigned before implicit inputs
 * are resolved, since a source without an ID is skipped there.
 */
#include "panel/graph_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

#include "tables/node_kind.h"

namespace fl::panel {
namespace {

constexpr int32_t kEmitter = int32_t(NodeKind::Emitter);
constexpr int32_t kParticle = int32_t(NodeKind::Particle);
constexpr int32_t kAuxiliary = int32_t(NodeKind::Auxiliary);

// Boxes closer than this overlap.
constexpr double kOverlapX = 162, kOverlapY = 42;
// Limits on the searches for a free place. On a crowded canvas a node may end up overlapping
// another rather than be searched for without end.
constexpr int kModifierColumnMoves = 4, kFreeColumns = 4, kRowMoves = 50;
constexpr int kMaxFeedSteps = 255;

// Both distances must be below their limits: 161 across and 41 down overlaps, 162 across is free
// at any height. Unplaced nodes take no room, and ignore keeps a node from colliding with itself.
bool overlapsAny(double x, double y, const std::vector<GraphNode>& nodes, int32_t ignore) {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const GraphNode& n = nodes[i];
    if (int32_t(i) == ignore || !hasPosition(n)) continue;
    if (std::fabs(n.panelX - x) < kOverlapX && std::fabs(n.panelY - y) < kOverlapY) return true;
  }
  return false;
}

// Sources a node of this kind takes: Emitters and Auxiliaries for a Particle, Particles for an
// Auxiliary; 0 for kinds without a source.
bool takesFrom(int32_t kind, int32_t sourceKind) {
  if (kind == kParticle) return isSourceKind(sourceKind);
  if (kind == kAuxiliary) return sourceKind == kParticle;
  return false;
}

// The nearest switched-on source above node i (-1 when none).
int32_t nearestSourceAbove(const GraphSnapshot& s, int32_t i) {
  const GraphNode& n = s.nodes[std::size_t(i)];
  for (int32_t j = int32_t(s.nodes.size()) - 1; j >= 0; --j) {
    const GraphNode& c = s.nodes[std::size_t(j)];
    if (c.index < n.index && c.on && takesFrom(n.kind, c.kind)) return j;
  }
  return -1;
}

// When an ID occurs twice the upper Particle wins. A switched-off Particle counts as well, unlike
// in nearestSourceAbove.
int32_t firstParticleWithId(const GraphSnapshot& s, int32_t id) {
  for (std::size_t j = 0; j < s.nodes.size(); ++j)
    if (s.nodes[j].kind == kParticle && s.nodes[j].nodeId == id) return int32_t(j);
  return -1;
}

// Gives -1 for null and for a pointer outside this snapshot's list, such as a node of another
// copy.
int32_t indexOf(const GraphSnapshot& s, const GraphNode* n) {
  if (!n || s.nodes.empty() || n < s.nodes.data() || n >= s.nodes.data() + s.nodes.size()) return -1;
  return int32_t(n - s.nodes.data());
}

}  // namespace

bool isSourceKind(int32_t kind) { return kind == kEmitter || kind == kAuxiliary; }

bool isModifierKind(int32_t kind) {
  switch (NodeKind(kind)) {
    case NodeKind::Force:
    case NodeKind::Turbulence:
    case NodeKind::MotionPath:
    case NodeKind::Transform:
    case NodeKind::Replica: return true;
    default: return false;
  }
}

// 0 is a valid coordinate; one negative coordinate is enough to make the node unplaced.
bool hasPosition(const GraphNode& n) { return n.panelX >= 0 && n.panelY >= 0; }

// node is a position in s.nodes, not a stack index. A negative inputId means no source, 0 means
// the nearest suitable one above, and a positive one names a source by its ID.
int32_t sourceOf(const GraphSnapshot& s, int32_t node) {
  if (node < 0 || std::size_t(node) >= s.nodes.size()) return -1;
  const GraphNode& n = s.nodes[std::size_t(node)];
  if ((n.kind != kParticle && n.kind != kAuxiliary) || n.inputId < 0) return -1;
  if (n.inputId == 0) return nearestSourceAbove(s, node);
  for (std::size_t j = 0; j < s.nodes.size(); ++j) {
    const GraphNode& c = s.nodes[j];
    // The first match decides, so a switched-off one hides any later node with its ID.
    if (takesFrom(n.kind, c.kind) && c.nodeId == n.inputId) return c.on ? int32_t(j) : -1;
  }
  return -1;
}

// Unlike a Particle, a modifier with input 0 has no implicit partner; it has no target and
// therefore no wire. Whether either node is switched on does not matter here.
int32_t targetOf(const GraphSnapshot& s, int32_t node) {
  if (node < 0 || std::size_t(node) >= s.nodes.size()) return -1;
  const GraphNode& n = s.nodes[std::size_t(node)];
  if (!isModifierKind(n.kind) || n.inputId <= 0) return -1;
  return firstParticleWithId(s, n.inputId);
}

// Walks upstream from downstream, one source at a time, until it meets upstream or the chain ends.
// A node counts as feeding itself. A null upstream gives goal -1, which no step can match.
bool GraphSnapshot::feedsInto(const GraphNode* downstream, const GraphNode* upstream) const {
  if (!downstream) return false;
  if (downstream == upstream) return true;
  const int32_t goal = indexOf(*this, upstream);
  int32_t at = indexOf(*this, downstream);
  for (int step = 0; step < kMaxFeedSteps && at >= 0; ++step) {
    at = sourceOf(*this, at);
    if (at >= 0 && at == goal) return true;
  }
  return false;
}

// Input IDs count too, so that a new node does not become the source of a link whose own node is
// gone: node IDs 1 and 2 with an input of 7 give 8.
int32_t nextNodeId(const GraphSnapshot& s) {
  int32_t m = 0;
  for (const GraphNode& n : s.nodes) m = std::max({m, n.nodeId, n.inputId});
  // Adding 1 to the largest int32_t would overflow, so in that case the smallest unused positive
  // number is taken.
  if (m < std::numeric_limits<int32_t>::max()) return m + 1;
  std::set<int32_t> used;
  for (const GraphNode& n : s.nodes) used.insert({n.nodeId, n.inputId});
  int32_t id = 1;
  while (used.count(id)) ++id;  // fewer than 2 * nodes numbers are taken
  return id;
}

// The first node with an ID keeps it and later duplicates are renumbered, so links to that ID go
// on meaning the upper node. IDs 3, 3, 0 become 3, 4, 5, and positions 1 and 2 are returned.
std::vector<int32_t> assignNodeIds(GraphSnapshot& s) {
  std::vector<int32_t> changed;
  std::set<int32_t> seen;
  for (std::size_t i = 0; i < s.nodes.size(); ++i) {
    GraphNode& n = s.nodes[i];
    // Numbering one node at a time keeps each new number above every number given before.
    if (n.nodeId <= 0 || seen.count(n.nodeId)) {
      n.nodeId = nextNodeId(s);
      changed.push_back(int32_t(i));
    }
    seen.insert(n.nodeId);
  }
  return changed;
}

// Writes the source found by stack order into inputId, after which reordering the stack no longer
// changes the link. A source without a positive ID is passed over, because storing 0 would leave
// the input implicit.
std::vector<int32_t> resolveImplicitInputs(GraphSnapshot& s) {
  std::vector<int32_t> changed;
  for (std::size_t i = 0; i < s.nodes.size(); ++i) {
    GraphNode& n = s.nodes[i];
    if (n.inputId != 0 || (n.kind != kParticle && n.kind != kAuxiliary)) continue;
    const int32_t src = nearestSourceAbove(s, int32_t(i));
    if (src < 0 || s.nodes[std::size_t(src)].nodeId <= 0) continue;
    n.inputId = s.nodes[std::size_t(src)].nodeId;
    changed.push_back(int32_t(i));
  }
  return changed;
}

// Tries the given column and three to its right. When all four are taken x stays as it was, and
// the row search that follows in layoutUnplacedNodes has to find room.
void findFreeColumn(double& x, double y, const std::vector<GraphNode>& nodes, int32_t ignore) {
  for (int c = 0; c < kFreeColumns; ++c) {
    const double cx = x + kColumnStep * c;
    if (!overlapsAny(cx, y, nodes, ignore)) {
      x = cx;
      return;
    }
  }
}

// Unlike findFreeColumn it keeps the distance moved: after four steps x stays in the last column
// even if that one is taken too.
void findModifierColumn(double& x, double y, const std::vector<GraphNode>& nodes, int32_t ignore) {
  for (int moves = 0; moves < kModifierColumnMoves && overlapsAny(x, y, nodes, ignore); ++moves) x += kColumnStep;
}

void findFreeRow(double x, double& y, const std::vector<GraphNode>& nodes, int32_t ignore) {
  for (int moves = 0; moves < kRowMoves && overlapsAny(x, y, nodes, ignore); ++moves) y += kRowSearchStep;
}

// Each position is stored before the next node is handled, so a node placed here can serve as
// reference for later ones and is avoided by them. Nodes that already have a position are not
// moved.
std::vector<int32_t> layoutUnplacedNodes(GraphSnapshot& s) {
  std::vector<int32_t> placed;
  for (std::size_t i = 0; i < s.nodes.size(); ++i) {
    if (hasPosition(s.nodes[i])) continue;
    const int32_t self = int32_t(i);
    int32_t ref = -1;
    // The fallback reference is the closest placed node earlier in the list; a placed source of
    // the node's own takes precedence over it below.
    for (int32_t j = self - 1; j >= 0 && ref < 0; --j)
      if (hasPosition(s.nodes[std::size_t(j)])) ref = j;
    const int32_t kind = s.nodes[i].kind;
    if (kind == kParticle || kind == kAuxiliary) {
      const int32_t src = sourceOf(s, self);
      if (src >= 0 && hasPosition(s.nodes[std::size_t(src)])) ref = src;
    }
    const GraphNode* r = ref >= 0 ? &s.nodes[std::size_t(ref)] : nullptr;
    double x = kStartX, y = kStartY;
    // Modifiers go beside the Particle they act on, in its row; other nodes go below their
    // reference.
    if (isModifierKind(kind)) {
      const int32_t t = targetOf(s, self);
      if (t >= 0 && hasPosition(s.nodes[std::size_t(t)])) {
        x = s.nodes[std::size_t(t)].panelX + kColumnStep;
        y = s.nodes[std::size_t(t)].panelY;
      } else if (r) {
        x = r->panelX + kColumnStep;
        y = r->panelY;
      }
      findModifierColumn(x, y, s.nodes, self);
    } else if (r) {
      // A Particle is set 6 to the right of its source: under an Emitter at x = 100 it starts at
      // 106.
      x = r->panelX + ((kind == kParticle && isSourceKind(r->kind)) ? 6 : 0);
      y = r->panelY + kRowStep;
      // Several Auxiliaries of one Particle spread sideways in one row before they move down.
      if (kind == kAuxiliary && r->kind == kParticle) findFreeColumn(x, y, s.nodes, self);
    }
    // Comes last, once the column is settled, and clears what the column searches could not.
    findFreeRow(x, y, s.nodes, self);
    s.nodes[i].panelX = x;
    s.nodes[i].panelY = y;
    placed.push_back(self);
  }
  return placed;
}

// A switched-off Particle gets no wire, and sourceOf already turns down a switched-off source.
std::vector<Wire> particleInputWires(const GraphSnapshot& s) {
  std::vector<Wire> w;
  for (std::size_t i = 0; i < s.nodes.size(); ++i) {
    if (s.nodes[i].kind != kParticle || !s.nodes[i].on) continue;
    const int32_t src = sourceOf(s, int32_t(i));
    if (src >= 0) w.push_back({src, int32_t(i), WireType::SourceToParticle});
  }
  return w;
}

// Switched-off modifiers keep their wire, since only the link is asked for.
std::vector<Wire> modifierWires(const GraphSnapshot& s) {
  std::vector<Wire> w;
  for (std::size_t i = 0; i < s.nodes.size(); ++i) {
    const int32_t t = targetOf(s, int32_t(i));
    if (t >= 0) w.push_back({int32_t(i), t, WireType::ModifierToParticle});
  }
  return w;
}

std::vector<Wire> auxiliaryInputWires(const GraphSnapshot& s) {
  std::vector<Wire> w;
  for (std::size_t i = 0; i < s.nodes.size(); ++i) {
    if (s.nodes[i].kind != kAuxiliary || !s.nodes[i].on) continue;
    const int32_t src = sourceOf(s, int32_t(i));
    if (src >= 0) w.push_back({src, int32_t(i), WireType::ParticleToAuxiliary});
  }
  return w;
}

// The wires come grouped in this order: into Particles, from modifiers, into Auxiliaries.
std::vector<Wire> allWires(const GraphSnapshot& s) {
  std::vector<Wire> w = particleInputWires(s);
  for (const Wire& x : modifierWires(s)) w.push_back(x);
  for (const Wire& x : auxiliaryInputWires(s)) w.push_back(x);
  return w;
}

namespace {

// target is the node whose input is to change, and value is the ID that input needs. For a
// modifier that is the modifier itself, although its wire runs towards the Particle.
ConnectResult accept(const GraphSnapshot& s, int32_t target, int32_t valueFrom, WireType type) {
  ConnectResult r;
  r.ok = true;
  r.target = target;
  r.value = s.nodes[std::size_t(valueFrom)].nodeId;
  r.wireType = type;
  return r;
}

ConnectResult refuse(std::string message) {
  ConnectResult r;
  r.message = std::move(message);
  return r;
}

// X an Auxiliary, P a Particle: either X emits from P or P shows X, by their current sources and
// the drag's direction, and never so that a loop forms.
ConnectResult auxiliaryRule(const GraphSnapshot& s, int32_t x, int32_t p, bool startedAtParticle) {
  // An existing link between the two keeps its direction. Otherwise an X without a source emits
  // from a P that has one, whichever end the drag began at. When neither or both have a source, a
  // drag from P makes X emit from P and a drag from X makes P show X. If only X has one, P shows
  // X.
  const int32_t sx = sourceOf(s, x), rp = sourceOf(s, p);
  const bool emitFromP =
      sx == p || (rp != x && ((sx < 0 && rp >= 0) || (startedAtParticle && (rp >= 0 || sx < 0))));
  const GraphNode* X = &s.nodes[std::size_t(x)];
  const GraphNode* P = &s.nodes[std::size_t(p)];
  if (emitFromP) {
    // Before X may take P as its source, P must not already depend on X; the other direction is
    // tested the same way below.
    if (s.feedsInto(P, X)) return refuse("That would make a loop: the Particle shows what that Auxiliary emits.");
    return accept(s, x, p, WireType::ParticleToAuxiliary);
  }
  if (s.feedsInto(X, P)) return refuse("That would make a loop: the Auxiliary emits from that Particle.");
  return accept(s, p, x, WireType::SourceToParticle);
}

}  // namespace

// Most pairs give the same result from either end; only an Auxiliary with a Particle depends on
// where the drag started. The same node twice, or a position out of range, gives a default result
// without a message.
ConnectResult resolveConnection(const GraphSnapshot& s, int32_t a, int32_t b) {
  const int32_t n = int32_t(s.nodes.size());
  if (a == b || a < 0 || b < 0 || a >= n || b >= n) return ConnectResult{};
  const int32_t ka = s.nodes[std::size_t(a)].kind, kb = s.nodes[std::size_t(b)].kind;
  if (ka == kEmitter && kb == kParticle) return accept(s, b, a, WireType::SourceToParticle);
  if (ka == kParticle && kb == kEmitter) return accept(s, a, b, WireType::SourceToParticle);
  if (isModifierKind(ka) && kb == kParticle) return accept(s, a, b, WireType::ModifierToParticle);
  if (ka == kParticle && isModifierKind(kb)) return accept(s, b, a, WireType::ModifierToParticle);
  if (ka == kAuxiliary && kb == kParticle) return auxiliaryRule(s, a, b, false);
  if (ka == kParticle && kb == kAuxiliary) return auxiliaryRule(s, b, a, true);
  // The accepted pairs are gone by now, so the tests from here on only choose the most fitting
  // message. An Auxiliary with a modifier gets the Auxiliary's.
  if (ka == kAuxiliary || kb == kAuxiliary)
    return refuse("Hook an Auxiliary to a Particle: it emits from that Particle's particles.");
  if (isModifierKind(ka) || isModifierKind(kb))
    return refuse("Wire a " + nodeKindName(isModifierKind(ka) ? ka : kb) + " to a Particle: it acts on that system only.");
  return refuse(
      "Wires go Emitter > Particle > Auxiliary > Particle; a Force, a Turbulence, a Motion Path, a Transform or a "
      "Replica goes to a Particle.");
}

// Kinds not listed, Main among them, are also called "Particle".
std::string nodeKindName(int32_t kind) {
  switch (NodeKind(kind)) {
    case NodeKind::Emitter: return "Emitter";
    case NodeKind::Force: return "Force";
    case NodeKind::Auxiliary: return "Auxiliary";
    case NodeKind::Turbulence: return "Turbulence";
    case NodeKind::MotionPath: return "Motion Path";
    case NodeKind::Transform: return "Transform";
    case NodeKind::Replica: return "Replica";
    default: return "Particle";
  }
}

// Joins the graph's fields into one text, so that two snapshots can be compared as strings.
// Positions are rounded to whole numbers, so a move from 10.2 to 10.4 leaves it unchanged. Of the
// selection only firstSelected takes part.
std::string graphSignature(const GraphSnapshot& s) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%d|%ld|%ld|%d|%d|", s.valid ? 1 : 0, long(s.compId), long(s.layerId), s.mainIndex,
                s.firstSelected);
  // Names are appended directly instead of passing through buf, so their length is not limited by
  // it.
  std::string text = buf;
  text += s.compName;
  text += '|';
  text += s.layerName;
  for (const GraphNode& n : s.nodes) {
    std::snprintf(buf, sizeof buf, "|%d:%d:%d:%d:%d:%.0f,%.0f:", n.kind, n.index, n.on ? 1 : 0, n.nodeId, n.inputId,
                  n.panelX, n.panelY);
    text += buf;
    text += n.name;
  }
  return text;
}

}  // namespace fl::panel
