// The scene hashes: the graph hash (structure and static values of the nodes that drive
// emission), the content hash (everything captured; keys the host's frame cache), and the
// parameter hash of one frame, whose cumulative chain (Snapshot::frameHash) keys saved
// simulation states.
#pragma once
#include <cstdint>
#include <vector>

#include "scene/snapshot.h"

namespace fl {

inline constexpr uint64_t kGraphHashSeed = 0x8FA1F32381B15825ull;
inline constexpr uint64_t kStructureHashSeed = 0xC7CBE20A82077833ull;  // Cache Parameters off
inline constexpr uint64_t kContentHashSeed = 0xAAF394D55C674A92ull;
inline constexpr uint64_t kParamHashSeed = 0x14650FB0739D0383ull;
inline constexpr uint64_t kFrameHashMultiplier = 0x9E3779B97F4A7C15ull;
inline constexpr int64_t kMaxHashedFrames = 20000000;  // frames beyond this reuse its entry
inline constexpr uint64_t kMissingOutlineMarker = uint64_t(-3);
inline constexpr uint64_t kMissingPathSetMarker = uint64_t(-7);

void hashNode(uint64_t& h, const NodeSnapshot& node);
void hashPathSet(uint64_t& h, const PathSet* set);
void hashLights(uint64_t& h, const std::vector<Light>& lights);

// What finishGraph stores in graphHashValue.
uint64_t computeGraphHash(const Snapshot& snapshot);
uint64_t contentHash(const Snapshot& snapshot);
uint64_t paramHashAt(const Snapshot& snapshot, int64_t frame);

// The outline at the sampled frame nearest the time; the default set when no frame was
// sampled (null when there is none either).
const PathSet* outlineAt(const OutlineSource& source, double time, double trackFrameDuration);

}  // namespace fl
