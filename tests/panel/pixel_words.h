// Opaque pixels as the panel's canvas stores them (0xAARRGGBB words), for the tests' probes.
#pragma once

#include <cstdint>

namespace fltest {

inline uint32_t grey(uint32_t v) { return 0xFF000000u | (v << 16) | (v << 8) | v; }
inline uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return 0xFF000000u | (r << 16) | (g << 8) | b; }

}  // namespace fltest
