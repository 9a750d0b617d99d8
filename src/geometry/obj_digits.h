// Number readers for the OBJ text stage that look at eight or sixteen bytes at a time: the length
// of a digit run and its value come from a few word operations instead of a loop over the
// characters. Each gives exactly what the plain reader gives (the same result, value and stop;
// it falls back to the plain reader for what it does not cover) and reads no byte at or past
// `readable`, which may lie beyond the line's end.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "geometry/mesh.h"

namespace fl::objdigits {

inline constexpr bool kWordReads = std::endian::native == std::endian::little;

inline uint64_t load8(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// The digits of eight characters as values 0..9 (first character in the lowest byte), and how
// many of them lead before the first non-digit (8 when all are digits). x ^ '0' is at most 9
// exactly for the digits; adding 0x76 sets the top bit of every larger byte below 0x8A, the
// others have it already. A carry out of a byte only reaches the bytes after a non-digit.
inline int digitRun(uint64_t values) {
  const uint64_t nonDigit = ((values + 0x7676767676767676ull) | values) & 0x8080808080808080ull;
  return nonDigit ? std::countr_zero(nonDigit) >> 3 : 8;
}
inline uint64_t digitValues(uint64_t chars) { return chars ^ 0x3030303030303030ull; }

// The number that the first `count` (1..7) digit values spell.
inline uint64_t digitsValue(uint64_t values, int count) {
  uint64_t v = values << (8 * (8 - count));  // leading zeros in front
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;
  return (v * 10000 + (v >> 32)) & 0xFFFFFFFFull;
}

inline constexpr uint64_t kPowersOfTen[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
inline constexpr double kTenths[8] = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7};  // rounded once

inline bool isDigit(char c) { return unsigned(c - '0') < 10u; }

// An optional sign and at least one digit, as the face reader takes a reference; the value
// stops growing at 2^40. False (with `p` past the sign) when no digit follows.
inline bool readReference(const char*& p, const char* end, const char* readable, int64_t& value) {
  constexpr int64_t kCap = int64_t(1) << 40;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  if (p >= end || !isDigit(*p)) return false;
  if (kWordReads && readable - p >= 8) {
    const uint64_t values = digitValues(load8(p));
    const int run = digitRun(values);
    if (run < 8 && run <= end - p) {  // then the run ends inside the line
      const int64_t v = int64_t(digitsValue(values, run));
      p += run;
      value = negative ? -v : v;
      return true;
    }
  }
  int64_t v = 0;
  do {
    if (v < kCap) v = v * 10 + (*p - '0');
    ++p;
  } while (p < end && isDigit(*p));
  value = negative ? -v : v;
  return true;
}

// Moves p past a run of digits.
inline void skipDigits(const char*& p, const char* end, const char* readable) {
  if (kWordReads && readable - p >= 8) {
    const int run = digitRun(digitValues(load8(p)));
    if (run < 8 && run <= end - p) {
      p += run;
      return;
    }
  }
  while (p < end && isDigit(*p)) ++p;
}

// parseObjFloat's value and stop for numbers of at most 7 integer and 7 fraction digits and no
// exponent; the others go to it.
//
// The plain reader sums the fraction digit by digit in doubles, so its double is within a few
// dozen units in the last place of the decimal's true value (at most 7 + 7 digits: each of the
// at most 8 terms carries at most 16 roundings of 2^-53 relative, and each sum one more). Here
// the digits as an integer times 10^-k is within two units of it. The two doubles then round to
// the same float unless a float rounding boundary (a point halfway between two floats) lies
// between them: so where this product's 29 bits below float precision are within 256 units of
// that halfway pattern, the plain reader decides. (Every such number is normal as a float.)
inline bool readFloat(const char*& pos, const char* end, const char* readable, float& out) {
  const char* p = pos;
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
#if defined(__SSE2__)
  if (!kWordReads || readable - p < 18) return parseObjFloat(pos, end, out);
  // Where the number ends comes from masks of sixteen bytes, not from loads at positions found
  // one after the other: the next number's reading waits on nothing else.
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i values = _mm_xor_si128(bytes, _mm_set1_epi8('0'));
  const uint32_t digitMask = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values)));
  const uint32_t dotMask = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'))));
  const uint32_t stops = ~digitMask;  // bits 16 and up set: a run reaching them is too long
  const bool negative = *p == '-';
  const int start = (*p == '-' || *p == '+') ? 1 : 0;
  const int intRun = std::countr_zero(stops >> start);
  const int dot = start + intRun;
  const int hasDot = int((dotMask >> dot) & 1);
  const int fractionRun = hasDot ? std::countr_zero(stops >> (dot + 1)) : 0;
  const int stop = dot + hasDot + fractionRun;
  const char* const q = p + stop;
  // Too many digits, none at all, an exponent, or a number running past the line: the plain
  // reader decides.
  if (intRun > 7 || fractionRun > 7 || stop >= 16 || intRun + fractionRun == 0 || q > end ||
      (q < end && (*q == 'e' || *q == 'E')))
    return parseObjFloat(pos, end, out);
  uint64_t digits = intRun ? digitsValue(digitValues(load8(p + start)), intRun) : 0;
  if (fractionRun)
    digits = digits * kPowersOfTen[fractionRun] + digitsValue(digitValues(load8(p + dot + 1)), fractionRun);
  const double value = double(int64_t(digits)) * kTenths[fractionRun];
  constexpr uint64_t kBelowFloat = (uint64_t(1) << 29) - 1, kHalfway = uint64_t(1) << 28;
  const uint64_t below = std::bit_cast<uint64_t>(value) & kBelowFloat;
  if (below - (kHalfway - 256) <= 512) return parseObjFloat(pos, end, out);
  pos = q;
  out = float(negative ? -value : value);
  return true;
#else
  return parseObjFloat(pos, end, out);
#endif
}

}  // namespace fl::objdigits
