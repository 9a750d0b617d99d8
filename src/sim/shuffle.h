// A keyed permutation of 0..count-1, the same on every thread: emission spreads births over
// slots with it, the Replica Grid spreads copies over its cells.
#pragma once
#include <cstdint>

namespace fl {

// A permutation of 0..count-1 chosen by key, applied to index (0 for a count below 2).
uint32_t shuffledIndex(uint32_t index, uint32_t count, uint32_t key);

}  // namespace fl
