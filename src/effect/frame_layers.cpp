/*
 * Decides from the captured nodes which layers a frame has to read. isPathEmitter and
 * hasLayerSource look for a Path emitter among those wired to a system. resolveTextureSlots walks
 * the Particle nodes, finds the slot of each one's texture layer, checks it out through the host
 * and records a compact list of slots with an index per node. Nodes that no system uses cause no
 * checkout.
 */
#include "effect/frame_layers.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/log.h"
#include "tables/emitter_table.h"
#include "tables/param_rows.h"
#include "tables/particle_table.h"

namespace fl {
namespace {

constexpr int32_t kPathType = 4;     // the Emitter's Type item
constexpr int32_t kTextureType = 4;  // the Particle Type item "Texture"

// The still value of a popup track, or NaN when the track is missing.
double stillValue(const NodeSnapshot& node, int32_t param, bool& animated) {
  animated = false;
  if (param < 0 || std::size_t(param) >= node.tracks.size()) return NAN;
  const Track& t = node.tracks[std::size_t(param)];
  animated = t.animated;
  return t.defaults[0];
}

bool rowNames(int32_t index, std::size_t count) { return index >= 0 && std::size_t(index) < count; }

void logNotInSlot(int32_t particle, int32_t layerId) {
  logLine("Particle node %d: its Texture layer (id %d) is not in a texture slot", int(particle), int(layerId));
}

}  // namespace

bool isPathEmitter(const NodeSnapshot& emitter) {
  bool animated = false;
  const double v = stillValue(emitter, paramIndex(EmitterParam::Type), animated);
  // An animated Type counts whatever its still value, since it may become Path at some time.
  // Otherwise 3.5 becomes 4 and is a Path, while 3.4 becomes 3 and is not.
  return animated || (!std::isnan(v) && std::trunc(v + 0.5) >= kPathType);
}

bool hasLayerSource(const Snapshot& s) {
  return std::any_of(s.systems.begin(), s.systems.end(), [&](const SystemWiring& row) {
    return rowNames(row.emitter, s.emitters.size()) && isPathEmitter(s.emitters[std::size_t(row.emitter)]);
  });
}

void resolveTextureSlots(Snapshot& s, const TextureSlotHost& host) {
  const std::size_t particles = s.particles.size();
  s.particleTextureSlot.assign(particles, -1);
  s.particleMeshes.assign(particles, nullptr);
  s.textureSlotsUsed.clear();
  std::vector<bool> used(particles, false);
  for (const SystemWiring& row : s.systems)
    if (rowNames(row.particle, particles)) used[std::size_t(row.particle)] = true;

  bool idsRead = false;
  std::array<int32_t, kSlotCount> slotIds{};
  std::array<bool, kSlotCount> attempted{}, checkedOut{};
  for (std::size_t k = 0; k < particles; ++k) {
    const NodeSnapshot& node = s.particles[k];
    s.particleMeshes[k] = node.mesh;
    bool animated = false;
    const double type = stillValue(node, paramIndex(ParticleParam::ParticleType), animated);
    // A layer id of 0 means no texture, and dropping it here also keeps it from matching an empty
    // slot's 0. isfinite guards lround, which has no defined result for NaN.
    if (!used[k] || node.textureLayerId == 0 ||
        !(animated || (std::isfinite(type) && std::lround(type) == kTextureType)))
      continue;
    // -1 stands for the effect's own layer, which needs neither the host's suites nor a checkout.
    int32_t c = -1;
    if (!node.textureIsOwnLayer) {
      if (!host.hasSuites) continue;
      if (!idsRead) {
        for (int32_t i = 0; i < kSlotCount; ++i) slotIds[std::size_t(i)] = host.slotLayerId ? host.slotLayerId(i) : 0;
        idsRead = true;
      }
      const auto slot = std::find(slotIds.begin(), slotIds.end(), node.textureLayerId);
      if (slot == slotIds.end()) {
        logNotInSlot(int32_t(k), node.textureLayerId);
        continue;
      }
      c = int32_t(slot - slotIds.begin());
      // The attempt is remembered apart from its result, so a slot that failed is not asked again
      // for the next node, though that node is logged too.
      if (!attempted[std::size_t(c)]) {
        attempted[std::size_t(c)] = true;
        checkedOut[std::size_t(c)] = host.checkOut && host.checkOut(c);
      }
      if (!checkedOut[std::size_t(c)]) {
        logNotInSlot(int32_t(k), node.textureLayerId);
        continue;
      }
    }
    auto at = std::find(s.textureSlotsUsed.begin(), s.textureSlotsUsed.end(), c);
    if (at == s.textureSlotsUsed.end()) at = s.textureSlotsUsed.insert(s.textureSlotsUsed.end(), c);
    // The node gets a position in textureSlotsUsed, not the slot number. If slot 7 is used first
    // and the own layer second, the list is 7, -1 and their nodes hold 0 and 1; a node left at -1
    // has no texture.
    s.particleTextureSlot[k] = int32_t(at - s.textureSlotsUsed.begin());
  }
}

}  // namespace fl
