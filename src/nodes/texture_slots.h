// The main effect's eight hidden "Texture Slot" layer parameters kept in step with the Texture
// layers chosen in its Particle nodes: written at once inside a parameter change, else by a
// script the host runs shortly after (at most once per 2 seconds per layer).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hostapi/suite_set.h"
#include "pf_effect.h"

namespace fl {

inline constexpr int32_t kTextureSlots = 8;
using TextureSlots = std::array<uint32_t, kTextureSlots>;  // layer ids, 0 for none

// Stable assignment: a slot keeps its layer while it is wanted (the lowest slot holding it
// wins); each wanted layer not yet placed goes, in wanted order, into the lowest empty slot.
TextureSlots assignSlots(const TextureSlots& current, const std::vector<uint32_t>& wanted);

// 0 nothing to change, 1 changed, -1 a change is needed that was not made (or was refused).
int32_t assignTextureSlots(SuiteSet& s, const InstanceId& id, bool apply);

// Brings the slots in line; what cannot be written now goes to the scheduled slot script.
// Nothing in Premiere Pro.
void syncTextureSlots(PF_InData* in, bool apply);

// The script that does what assignTextureSlots does, by match names and layer indices.
std::string textureSlotScript(int32_t compItemId, int32_t layerId);

// The throttle of the slot script: true (and the time stored) when the layer's key has no time
// within 2 seconds before `nowNs`.
bool mayScheduleTextureScript(int32_t compItemId, int32_t layerId, int64_t nowNs);

}  // namespace fl
