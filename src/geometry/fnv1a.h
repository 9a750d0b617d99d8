// FNV-1a, 64 bits: the models' content hash. It takes one byte at a time by definition, so it is
// one long chain of multiplies, each waiting on the last; HashFeed hands the chain out in steps
// that another loop runs alongside its own work, which the chain waits on nowhere.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace fl {

inline constexpr uint64_t kFnv1aPrime = 0x100000001b3ull;

inline uint64_t fnv1a(uint64_t h, const void* data, std::size_t size) {
  const uint8_t* b = static_cast<const uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    h ^= b[i];
    h *= kFnv1aPrime;
  }
  return h;
}

// fnv1a over kBytes bytes at p, read as one word where bytes lie in memory in the order of
// their significance.
template <int kBytes>
inline uint64_t fnv1aWord(uint64_t h, const uint8_t* p) {
  static_assert(kBytes == 4 || kBytes == 8 || kBytes == 12);
  // With else: a plain `if constexpr` return would still instantiate the word form for 12 bytes.
  if constexpr (kBytes == 12) {
    return fnv1aWord<4>(fnv1aWord<8>(h, p), p + 8);
  } else if constexpr (std::endian::native != std::endian::little) {
    return fnv1a(h, p, kBytes);
  } else {
    using Word = std::conditional_t<kBytes == 8, uint64_t, uint32_t>;
    Word w;
    std::memcpy(&w, p, kBytes);
#pragma GCC unroll 8
    for (int i = 0; i < kBytes; ++i) {
      h ^= uint64_t(w >> (8 * i)) & 0xff;
      h *= kFnv1aPrime;
    }
    return h;
  }
}

// The hash of two byte ranges one after the other, taken a few bytes at a time.
class HashFeed {
 public:
  HashFeed() = default;  // nothing to hash
  HashFeed(uint64_t seed, const void* first, std::size_t firstBytes, const void* second, std::size_t secondBytes)
      : hash_(seed), at_(static_cast<const uint8_t*>(first)), end_(at_ + firstBytes),
        secondAt_(static_cast<const uint8_t*>(second)), secondEnd_(secondAt_ + secondBytes), rangesLeft_(2) {}

  // The next kBytes bytes; at the end of the first range its rest, then the second range; once
  // both are done, nothing.
  template <int kBytes>
  void step() {
    if (end_ - at_ >= kBytes) {
      hash_ = fnv1aWord<kBytes>(hash_, at_);
      at_ += kBytes;
    } else if (rangesLeft_ > 0) {
      nextRange();
    }
  }

  // Hashes what is left; the hash.
  uint64_t finish() {
    while (rangesLeft_ > 0) nextRange();
    return hash_;
  }

 private:
  // The rest of the current range, then on to the next.
  void nextRange() {
    hash_ = fnv1a(hash_, at_, std::size_t(end_ - at_));
    at_ = secondAt_;
    end_ = secondEnd_;
    secondAt_ = secondEnd_;
    --rangesLeft_;
  }

  uint64_t hash_ = 0;
  const uint8_t* at_ = nullptr;
  const uint8_t* end_ = nullptr;
  const uint8_t* secondAt_ = nullptr;
  const uint8_t* secondEnd_ = nullptr;
  int rangesLeft_ = 0;
};

}  // namespace fl
