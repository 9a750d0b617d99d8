/*
 * Draws an 18-pixel-high picture in the effect's control row and answers clicks and cursor moves
 * over it. handleBannerUIEvent takes the host's event and finds the banner's corner with
 * bannerOrigin; drawing uses the same function, so the clickable spans stay on top of the painted
 * ones. Drawing picks one of four built-in pictures by theme and screen scale and hands it over as
 * stored, or as a byte-reversed copy when the supplier calls for it. Those copies sit in a map
 * shared by the whole process and guarded by a mutex.
 */
#include "effect/banner.h"

#include <cmath>
#include <map>
#include <mutex>

#include "hostapi/drawbot_suites.h"
#include "hostapi/identity.h"
#include "hostapi/registration.h"
#include "platform/shell.h"
#include "hostapi/suites.h"
#include "effect/banner_pixels.h"
#include "effect/identity.h"

namespace fl {
namespace {

constexpr double kBannerHeight = 18.0;

struct Range {
  double from, to;
  bool contains(double v) const { return v >= from && v < to; }
};
// Spans in panel pixels, whichever picture is drawn: the 2x one is shown at half scale, so x = 250
// is the link in both cases. Gaps such as 31.0 to 218.1 belong to no area. Artwork with a
// different layout needs new numbers here.
constexpr Range kLogo{0.0, 31.0}, kLink{218.1, 291.1}, kAbout{299.7, 334.0}, kRows{0.0, kBannerHeight};

// Guards the map below. Entries are added but never changed or erased, which bannerPictureARGB
// relies on.
std::mutex convertedMutex;
std::map<int, std::vector<uint8_t>> converted;

}  // namespace

BannerArea bannerAreaAt(double x, double y) {
  if (!kRows.contains(y)) return BannerArea::None;
  if (kLink.contains(x)) return BannerArea::Link;
  if (kLogo.contains(x)) return BannerArea::Logo;
  if (kAbout.contains(x)) return BannerArea::About;
  return BannerArea::None;
}

BannerOrigin bannerOrigin(const PF_EffectWindowInfo& win) {
  // An offset outside 0 to 200 counts as 0, so a wild value cannot push the banner far out of its
  // row.
  const int32_t offset = (win.horiz_offset >= 0 && win.horiz_offset <= 200) ? win.horiz_offset : 0;
  const double frameHeight = double(win.current_frame.bottom) - double(win.current_frame.top);
  // Worked in doubles and clamped, so frames at the edges of the range cannot overflow.
  auto clamp32 = [](double v) { return int32_t(std::fmax(-2147483648.0, std::fmin(2147483647.0, v))); };
  // Two pixels in from the left and centred in height, halves rounded up: a frame from 100 to 121
  // gives floor(1.5 + 0.5) = 2, so y = 102. A frame lower than 18 gives a corner above its top
  // (height 10 gives -4), and the clip in drawBanner cuts the overhang.
  return BannerOrigin{clamp32(double(win.current_frame.left) + offset + 2),
                      clamp32(double(win.current_frame.top) + std::floor((frameHeight - kBannerHeight) * 0.5 + 0.5))};
}

BannerPicture bannerPicture(bool light, bool is2x) {
  // Light 2x, light 1x, dark 2x, dark 1x.
  std::size_t at = light ? 0 : kBanner2xBytes + kBanner1xBytes;
  // Within a theme the 2x picture comes first, so 1x skips it: dark 1x starts at 96624 + 24048 +
  // 96624 = 217296 bytes.
  if (!is2x) at += kBanner2xBytes;
  return is2x ? BannerPicture{kBannerPixels + at, kBanner2xWidth, kBanner2xHeight}
              : BannerPicture{kBannerPixels + at, kBanner1xWidth, kBanner1xHeight};
}

const std::vector<uint8_t>& bannerPictureARGB(bool light, bool is2x) {
  const int key = (int(light) << 1) | int(is2x);
  std::lock_guard<std::mutex> lock(convertedMutex);
  auto it = converted.find(key);
  // The reference outlives the lock: a std::map does not move its entries when others are added.
  // Converting under the lock keeps two threads from doing the same picture twice.
  if (it != converted.end()) return it->second;
  const BannerPicture p = bannerPicture(light, is2x);
  const std::size_t bytes = std::size_t(p.width) * p.height * 4;
  std::vector<uint8_t> out(bytes);
  for (std::size_t i = 0; i < bytes; i += 4) {
    out[i] = p.pixels[i + 3];
    out[i + 1] = p.pixels[i + 2];
    out[i + 2] = p.pixels[i + 1];
    out[i + 3] = p.pixels[i];
  }
  return converted.emplace(key, std::move(out)).first->second;
}

bool bannerUsesARGB(const DRAWBOT_SupplierSuite1& suite, DRAWBOT_SupplierRef supplier) {
  DRAWBOT_Boolean supportsBGRA = 1, supportsARGB = 0, prefersARGB = 0;
  if (suite.SupportsPixelLayoutBGRA) suite.SupportsPixelLayoutBGRA(supplier, &supportsBGRA);
  if (suite.SupportsPixelLayoutARGB) suite.SupportsPixelLayoutARGB(supplier, &supportsARGB);
  if (suite.PrefersPixelLayoutARGB) suite.PrefersPixelLayoutARGB(supplier, &prefersARGB);
  // Support is required even when the layout is preferred. If neither layout is supported the
  // answer is false, and the stored bytes are offered as they are.
  return (prefersARGB || !supportsBGRA) && supportsARGB;
}

namespace {

void drawBanner(PF_InData* in, PF_EventExtra* event) {
  int32_t surfaceVersion = 1;
  {
    // The inner block releases the probe before DrawbotSuites is built; only the version number is
    // carried over.
    ScopedSuite<DRAWBOT_SurfaceSuite2> probe(in, kDRAWBOT_SurfaceSuite, kDRAWBOT_SurfaceSuite_Version2);
    if (probe) surfaceVersion = 2;
  }
  DrawbotSuites db(in, event->contextH, surfaceVersion);
  if (!db.valid) return;
  const bool is2x = db.uiScale >= 1.5f;
  const bool light = isLightTheme(in);
  const BannerPicture picture = bannerPicture(light, is2x);

  const DRAWBOT_SupplierSuite1& sup = *db.supplier.get();
  const DRAWBOT_SurfaceSuite1& sur = *db.surface.get();
  // Every entry used below is checked before anything is created or pushed, so this return has
  // nothing to undo.
  if (!sup.NewImageFromBuffer || !sup.ReleaseObject || !sur.PushStateStack || !sur.PopStateStack || !sur.Clip ||
      !sur.Transform || !sur.DrawImage)
    return;
  const uint8_t* pixels = picture.pixels;
  DRAWBOT_PixelLayout layout = kDRAWBOT_PixelLayout_32BGRA_Straight;
  if (bannerUsesARGB(sup, db.supplierRef)) {
    // The pointer stays valid after this statement because the vector lives in the process-wide
    // map.
    pixels = bannerPictureARGB(light, is2x).data();
    layout = kDRAWBOT_PixelLayout_32ARGB_Straight;
  }
  DRAWBOT_ImageRef image = nullptr;
  if (sup.NewImageFromBuffer(db.supplierRef, picture.width, picture.height, picture.width * 4, layout, pixels,
                             &image) != kDRAWBOT_Err_NONE ||
      !image)
    return;

  const PF_Rect& frame = event->effect_win.current_frame;
  const BannerOrigin origin = bannerOrigin(event->effect_win);
  // The clip and the half-scale transform last until the matching pop, so what the host draws next
  // is not affected. There must be no return between the two.
  sur.PushStateStack(db.surfaceRef);
  // Sizes and the 2x point in doubles: a frame may span the whole int range.
  const DRAWBOT_RectF32 clip{float(frame.left), float(frame.top), float(double(frame.right) - frame.left),
                             float(double(frame.bottom) - frame.top)};
  sur.Clip(db.surfaceRef, &clip);
  if (is2x) {
    // The 2x picture at half scale covers the same panel area at full screen resolution.
    const DRAWBOT_MatrixF32 half{0.5f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f};
    sur.Transform(db.surfaceRef, &half);
    // The transform halves positions too, so the corner is doubled first: x = 12 is passed as 24
    // and lands on 12.
    const DRAWBOT_PointF32 at{float(2.0 * origin.x), float(2.0 * origin.y)};
    sur.DrawImage(db.surfaceRef, image, &at, 1.0f);
  } else {
    const DRAWBOT_PointF32 at{float(origin.x), float(origin.y)};
    sur.DrawImage(db.surfaceRef, image, &at, 1.0f);
  }
  sur.PopStateStack(db.surfaceRef);
  sup.ReleaseObject(image);
  // Reached only after drawing; the early returns above leave the event unhandled.
  event->evt_out_flags |= PF_EO_HANDLED_EVENT;
}

}  // namespace

PF_Err handleBannerUIEvent(PF_InData* in, PF_OutData* out, PF_EventExtra* event) {
  if (!event) return PF_Err_NONE;
  // The banner can sit in either the title or the control part of the row; events for other parts
  // are left alone.
  if (event->effect_win.area != PF_EA_PARAM_TITLE && event->effect_win.area != PF_EA_CONTROL) return PF_Err_NONE;
  const BannerOrigin origin = bannerOrigin(event->effect_win);
  switch (event->e_type) {
    case PF_Event_DO_CLICK: {
      const PF_Point p = event->u.do_click.screen_point;
      // The point becomes a double before the subtraction, so extreme coordinates cannot overflow
      // an int.
      switch (bannerAreaAt(double(p.h) - origin.x, double(p.v) - origin.y)) {
        case BannerArea::Link:
        case BannerArea::Logo:
          shellOpen(kSupportUrl);
          break;
        case BannerArea::About:
          showAbout(in, out, kMainIdentity.effectName);
          break;
        case BannerArea::None:
          // A click beside the areas is not marked as handled, unlike a cursor event, which is
          // marked everywhere in the row.
          return PF_Err_NONE;
      }
      event->evt_out_flags |= PF_EO_HANDLED_EVENT;
      return PF_Err_NONE;
    }
    case PF_Event_ADJUST_CURSOR: {
      const PF_Point p = event->u.adjust_cursor.screen_point;
      const bool active = bannerAreaAt(double(p.h) - origin.x, double(p.v) - origin.y) != BannerArea::None;
      event->u.adjust_cursor.set_cursor = active ? PF_Cursor_FINGER_POINTER : PF_Cursor_HOST_DEFAULT;
      event->evt_out_flags |= PF_EO_HANDLED_EVENT;
      return PF_Err_NONE;
    }
    case PF_Event_DRAW:
      drawBanner(in, event);
      return PF_Err_NONE;
    default:
      return PF_Err_NONE;
  }
}

}  // namespace fl
