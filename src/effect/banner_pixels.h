// The banner pictures, made at build time by resources/banner/make_banner.cpp: four
// images of straight-alpha BGRA pixels, rows top-down without gaps, back to back in the
// order light 2x, light 1x, dark 2x, dark 1x.
#pragma once
#include <cstddef>
#include <cstdint>

namespace fl {

inline constexpr int32_t kBanner1xWidth = 334, kBanner1xHeight = 18;
inline constexpr int32_t kBanner2xWidth = 671, kBanner2xHeight = 36;
inline constexpr std::size_t kBanner1xBytes = std::size_t(kBanner1xWidth) * kBanner1xHeight * 4;
inline constexpr std::size_t kBanner2xBytes = std::size_t(kBanner2xWidth) * kBanner2xHeight * 4;
inline constexpr std::size_t kBannerBytes = 2 * (kBanner1xBytes + kBanner2xBytes);

extern const unsigned char kBannerPixels[kBannerBytes];

}  // namespace fl
