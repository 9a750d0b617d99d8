// The working arrays of the collected road, kept by their owner between frames: a frame then
// writes into memory already backed rather than faulting fresh pages in (and having the
// kernel zero them) every time. Each array grows to the largest frame asked of it, on huge
// pages advised before its first touch, and is given back by release() or with its owner.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "geometry/vec.h"
#include "platform/large_array.h"
#include "sim/particles.h"
#include "sim/spawn.h"

namespace fl {

struct RoadMemory {
  std::vector<Spawn> spawns;         // a row's collected spawns
  LargeArray<RenderParticle> slots;  // one per spawn, each written once by its update
  LargeArray<V3> positions;          // the motion-sample positions, count per spawn
  LargeArray<uint8_t> alive;         // one per spawn: 1 when its particle is kept

  void release() {
    std::vector<Spawn>().swap(spawns);
    slots.release();
    positions.release();
    alive.release();
  }
};

// `a` with room for at least n elements, its contents left as they are; a larger array
// replaces a smaller one (released first, so the two are never held together).
template <class T>
T* roomFor(LargeArray<T>& a, std::size_t n) {
  if (a.size() < n) {
    a.release();
    a = LargeArray<T>(n);
  }
  return a.data();
}

}  // namespace fl
