// The banner row of the main effect's controls: a picture with the logo, name and
// version, the support link and the about label, drawn by the effect itself.
#pragma once
#include <cstdint>
#include <vector>

#include "drawbot.h"
#include "pf_custom_ui.h"

namespace fl {

enum class BannerArea { None, Logo, Link, About };

// Panel pixels relative to the banner origin; each area includes its start and
// excludes its end, in x and in y (0 to 18).
BannerArea bannerAreaAt(double x, double y);

// Where the banner's top-left corner lies in the row's frame.
struct BannerOrigin {
  int32_t x, y;
};
BannerOrigin bannerOrigin(const PF_EffectWindowInfo& win);

struct BannerPicture {
  const uint8_t* pixels;  // straight-alpha BGRA
  int32_t width, height;
};
BannerPicture bannerPicture(bool light, bool is2x);

// The picture with every pixel's bytes reversed (alpha, red, green, blue), made once per
// theme and scale for the whole process.
const std::vector<uint8_t>& bannerPictureARGB(bool light, bool is2x);

// True when the picture goes to the supplier as alpha-red-green-blue: when it prefers
// that layout, or cannot take blue-green-red-alpha, and does support it. A missing query
// counts as "supports blue-green-red-alpha" and "neither supports nor prefers the other".
bool bannerUsesARGB(const DRAWBOT_SupplierSuite1& suite, DRAWBOT_SupplierRef supplier);

// Draw, click and cursor events of the banner row; always 0.
PF_Err handleBannerUIEvent(PF_InData* in, PF_OutData* out, PF_EventExtra* event);

}  // namespace fl
