// What smart pre-render decides from the captured node graph about the layers a frame reads:
// whether its Path emitters need the effect's own pixels, and which texture-slot layers its
// Particle nodes draw (each slot checked out at most once a frame).
#pragma once
#include <cstdint>
#include <functional>

#include "scene/snapshot.h"

namespace fl {

// An Emitter of type Path: its Type is animated, or its still value rounds to 4 or more.
bool isPathEmitter(const NodeSnapshot& emitter);

// Some Emitter that feeds a system is a Path emitter.
bool hasLayerSource(const Snapshot& snapshot);

// The host's side of texture slots, asked only when a Particle node needs it.
struct TextureSlotHost {
  bool hasSuites = false;
  std::function<int32_t(int32_t slot)> slotLayerId;  // the layer id a slot names, 0 for none
  std::function<bool(int32_t slot)> checkOut;        // true when the slot's layer was checked out
};

// Fills the snapshot's particleMeshes, particleTextureSlot and textureSlotsUsed.
void resolveTextureSlots(Snapshot& snapshot, const TextureSlotHost& host);

}  // namespace fl
