#include "sim/state_blocks.h"

#include <utility>

#include "platform/large_array.h"

namespace fl {

std::vector<SimParticle> StateBlocks::take(std::size_t count) {
  std::vector<SimParticle> out;
  {
    std::lock_guard lock(mutex_);
    // The smallest block that holds `count`, unless even that is an eighth larger than the need
    // (the state cache counts a state by its capacity).
    size_t best = kept_.size();
    for (size_t i = 0; i < kept_.size(); ++i) {
      const size_t c = kept_[i].capacity();
      if (c >= count && c <= count + count / 8 + 4096 && (best == kept_.size() || c < kept_[best].capacity())) best = i;
    }
    if (best < kept_.size()) {
      out.swap(kept_[best]);
      kept_.erase(kept_.begin() + std::ptrdiff_t(best));
    }
  }
  if (out.capacity() < count) reserveLarge(out, count);
  return out;
}

void StateBlocks::give(std::vector<SimParticle>&& block) {
  std::vector<SimParticle> freed = std::move(block);  // released outside the lock when not kept
  freed.clear();
  if (freed.capacity() == 0) return;
  std::lock_guard lock(mutex_);
  if (kept_.size() < kKept) {
    kept_.push_back(std::move(freed));
  } else {
    // The larger blocks are the ones worth keeping.
    size_t smallest = 0;
    for (size_t i = 1; i < kept_.size(); ++i)
      if (kept_[i].capacity() < kept_[smallest].capacity()) smallest = i;
    if (kept_[smallest].capacity() < freed.capacity()) kept_[smallest].swap(freed);
  }
}

std::shared_ptr<const SimState> StateBlocks::publish(SimState&& state, const std::shared_ptr<StateBlocks>& blocks) {
  return std::shared_ptr<const SimState>(new SimState(std::move(state)),
                                         [weak = std::weak_ptr<StateBlocks>(blocks)](const SimState* s) {
                                           if (const auto b = weak.lock())
                                             b->give(std::move(const_cast<SimState*>(s)->particles));
                                           delete s;
                                         });
}

}  // namespace fl
