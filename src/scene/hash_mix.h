// The one mixing scheme of every scene hash and of the frame cache identifier: FNV-1a 64 byte
// steps over values written as 8 little-endian bytes, closed by MurmurHash3's 64-bit finaliser.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace fl {

inline constexpr uint64_t kHashBytePrime = 0x100000001B3ull;
inline constexpr uint64_t kHashWordPrime = 0x1EFAC7090AEF4A21ull;  // the byte prime to the 8th power

inline void mixByte(uint64_t& h, uint8_t b) { h = (h ^ b) * kHashBytePrime; }

inline void mixBytes(uint64_t& h, const void* data, std::size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) mixByte(h, p[i]);
}

inline void mixU64(uint64_t& h, uint64_t v) {
  for (int i = 0; i < 8; ++i) mixByte(h, uint8_t(v >> (8 * i)));
}

inline void mixInt(uint64_t& h, int32_t v) { mixU64(h, uint64_t(int64_t(v))); }
inline void mixCount(uint64_t& h, std::size_t n) { mixU64(h, uint64_t(n)); }

// 0 for either zero, so -0.0 and +0.0 mix alike; any other value (NaN too) by its bits.
inline void mixDouble(uint64_t& h, double x) {
  uint64_t bits = 0;
  if (x != 0) std::memcpy(&bits, &x, sizeof bits);
  mixU64(h, bits);
}

inline void mixFloat(uint64_t& h, float x) { mixDouble(h, double(x)); }

// The same as mixing the value as a u64: one byte step and seven zero-byte steps.
inline void mixBool(uint64_t& h, bool b) { h = (h ^ uint64_t(b)) * kHashWordPrime; }

// The bytes, then eight 0xFF bytes, so "ab" + "c" and "a" + "bc" differ.
inline void mixText(uint64_t& h, std::string_view s) {
  mixBytes(h, s.data(), s.size());
  for (int i = 0; i < 8; ++i) mixByte(h, 0xFF);
}

inline uint64_t finalizeHash(uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

}  // namespace fl
