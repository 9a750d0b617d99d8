// The working memory of the particle roads, kept by its owner between frames: a frame then
// writes into memory already backed rather than faulting fresh pages in (and having the
// kernel zero them) every time. The collected road's arrays hold one batch of spawns; the
// output lists are those of the owner's last frame, given back once the frame is drawn. What
// is kept is bounded by the largest frame so far, and given back by release() or with its
// owner. The contents never reach a result: every element is written before it is read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "geometry/vec.h"
#include "platform/large_array.h"
#include "sim/particles.h"
#include "sim/spawn.h"

namespace fl {

// Spawns a batch of the collected road holds per thread updating it: with their particles and
// flags about 0.8 MiB, so that a batch is still in cache when it is updated and appended.
inline constexpr std::size_t kRoadBatchPerThread = 2048;

struct RoadMemory {
  std::vector<Spawn> spawns;         // a frame's or a batch's spawns
  std::vector<Spawn> spareSpawns;    // the next batch's, emitted while the workers update one
  LargeArray<RenderParticle> slots;  // one per spawn of a batch, each written once by its update
  LargeArray<V3> positions;          // the motion-sample positions, count per spawn
  LargeArray<uint8_t> alive;         // one per spawn: 1 when its particle is kept
  // Output lists of the last frame, their particles left in them: the collected road writes
  // its particles over them in place (they are whole objects, so no pass of defaults first).
  std::vector<std::vector<RenderParticle>> lists;
  std::vector<V3> samplePositions;                 // the frame's motion-sample positions, emptied
  std::size_t batchPerThread = kRoadBatchPerThread;

  // An output list kept from an earlier frame with its old particles (room to write over), or
  // an empty one.
  std::vector<RenderParticle> takeRoom() {
    if (lists.empty()) return {};
    std::vector<RenderParticle> list = std::move(lists.back());
    lists.pop_back();
    return list;
  }
  // The same emptied.
  std::vector<RenderParticle> takeList() {
    std::vector<RenderParticle> list = takeRoom();
    list.clear();
    return list;
  }

  // Takes back the lists of a frame that is done with them, in place of those kept before.
  void keep(FrameParticles& frame) {
    lists.clear();
    for (auto s = frame.systems.rbegin(); s != frame.systems.rend(); ++s)  // the first row's list taken first
      if (s->particles.capacity() > 0) lists.push_back(std::move(s->particles));
    frame.positions.clear();
    samplePositions = std::move(frame.positions);
  }

  void release() {
    std::vector<Spawn>().swap(spawns);
    std::vector<Spawn>().swap(spareSpawns);
    slots.release();
    positions.release();
    alive.release();
    std::vector<std::vector<RenderParticle>>().swap(lists);
    std::vector<V3>().swap(samplePositions);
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
