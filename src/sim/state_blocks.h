// The particle memory of a simulation's states, handed back when a state is freed (stepping past
// it, the cache evicting it) and taken again by the next step: a 10^6-particle state is 296 MB,
// and fresh memory costs a page fault and a kernel clear per page on first touch. At most two
// blocks are kept, and they go with the simulation; a state outliving its simulation is freed as
// any other.
#pragma once
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/sim_state.h"

namespace fl {

class StateBlocks {
 public:
  // An empty particle list with room for `count`: a kept block not far larger when there is one,
  // otherwise fresh memory on huge pages.
  std::vector<SimParticle> take(std::size_t count);
  // Keeps the block for a later take when there is room; frees it otherwise.
  void give(std::vector<SimParticle>&& block);

  // A shared, read-only state whose particle memory comes back to `blocks` when it is freed,
  // while `blocks` still exists.
  static std::shared_ptr<const SimState> publish(SimState&& state, const std::shared_ptr<StateBlocks>& blocks);

 private:
  static constexpr std::size_t kKept = 2;
  std::mutex mutex_;
  std::vector<std::vector<SimParticle>> kept_;
};

}  // namespace fl
