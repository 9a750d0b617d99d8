// The 64-bit value smart pre-render mixes into the host's cache identifier of a frame: the
// snapshot's content hash with everything else the frame reads that the host does not see as a
// parameter (settings, remap table, cameras, lights, layer checkouts, masks, cache file base).
// Fixed bit for bit: equal snapshots give equal values on every run.
#pragma once
#include <cstdint>

#include "scene/snapshot.h"

namespace fl {

inline constexpr uint64_t kFrameCacheHashStart = 0x16928461D7E201D9ull;

// Called once every field of the snapshot is final.
uint64_t frameCacheHash(const Snapshot& snapshot);
// The same over a given content hash of the snapshot.
uint64_t frameCacheHash(const Snapshot& snapshot, uint64_t content);

}  // namespace fl
