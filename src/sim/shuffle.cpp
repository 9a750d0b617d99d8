/*
 * Runs a four-round Feistel network over a domain of 2^(2w) values. Each round can be undone, so
 * distinct indexes below count keep distinct results.
 */
#include "sim/shuffle.h"

#include "sim/random.h"

namespace fl {

uint32_t shuffledIndex(uint32_t index, uint32_t count, uint32_t key) {
  if (count < 2) return 0;
  uint32_t bits = 1;
  while (bits < 32 && (uint64_t(1) << bits) < count) ++bits;
  const uint32_t w = (bits + 1) / 2;  // half width: the network permutes 0..2^(2w)-1
  const uint32_t mask = (1u << w) - 1u;
  auto roundKey = [key](uint32_t s) { return lowbias32(key ^ (s + (key << 6) + (key >> 2))); };
  const uint32_t k1 = roundKey(0x7f4a7c15u), k2 = roundKey(0x1d81f5ceu), k3 = roundKey(0xbbb96f87u),
                 k4 = roundKey(0x59f0e940u);
  auto f = [](uint32_t k, uint32_t v) { return lowbias32(k ^ (v * 0x9e3779b9u + 0x7f4a7c15u + (k << 6) + (k >> 2))); };
  uint64_t x = index % count;
  // Results at or above count go round again. The domain is under four times count: for 5, bits is
  // 3 and w is 2, so 5..15 are walked past.
  for (int i = 0; i < 100000; ++i) {
    const uint32_t l = uint32_t(x >> w), r = uint32_t(x) & mask;
    const uint32_t l1 = (l ^ f(k1, r)) & mask;
    const uint32_t r1 = (r ^ f(k2, l1)) & mask;
    const uint32_t l2 = (l1 ^ f(k3, r1)) & mask;
    const uint32_t r2 = (r1 ^ f(k4, l2)) & mask;
    x = (uint64_t(l2) << w) | r2;
    if (x < count) return uint32_t(x);
  }
  return index % count;
}

}  // namespace fl
