// The banner row of the main effect: its pictures, where it reacts, and how it draws,
// through the built module in the headless host; its pure functions directly.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "hostapi/identity.h"
#include "effect/banner.h"
#include "effect/banner_pixels.h"
#include "host/custom_ui.h"
#include "host/effect.h"
#include "host/host.h"
#include "support/support.h"

namespace {

// 64-bit FNV-1a: each byte is XORed in before the multiply, and the product wraps modulo 2^64, so
// the arithmetic has to stay unsigned. The result is compared as text with the hash in the host's
// call log, so a change here alone makes the image expectations fail. Zero bytes give back the
// starting value.
uint64_t fnv(const uint8_t* p, std::size_t n) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

// Sixteen lower-case hex digits, zero-padded, because the log line is compared as a whole string:
// a hash with a leading zero nibble would otherwise come out shorter. With the terminator that is
// 17 of the 32 bytes.
std::string hashText(uint64_t h) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%016llx", (unsigned long long)h);
  return buf;
}

// Copies one stored picture out as a flat run of width * height * 4 bytes, with no padding between
// rows. For the 1x picture that is 334 * 18 * 4 = 24048 bytes.
std::vector<uint8_t> pictureBytes(bool light, bool is2x) {
  const fl::BannerPicture p = fl::bannerPicture(light, is2x);
  return std::vector<uint8_t>(p.pixels, p.pixels + std::size_t(p.width) * p.height * 4);
}

// Every pixel's four bytes in the opposite order.
std::vector<uint8_t> reversedPixels(std::vector<uint8_t> v) {
  // Works on whole pixels, so the size must be a multiple of 4; with a remainder the last reverse
  // would run past the end. Turns the stored BGRA order into ARGB.
  for (std::size_t i = 0; i < v.size(); i += 4) std::reverse(v.begin() + i, v.begin() + i + 4);
  return v;
}

// ---- the pictures -------------------------------------------------------------------

TEST(BannerPictures, SizesOrderAndTotal) {
  // Two themes, each with a 2x picture of 671 * 36 * 4 = 96624 bytes and a 1x picture of 334 * 18
  // * 4 = 24048, make 241344. They lie end to end as light 2x, light 1x, dark 2x, dark 1x, so the
  // last starts at 217296 and ends exactly at the total.
  EXPECT_EQ(fl::kBannerBytes, 241344u);
  const uint8_t* base = fl::kBannerPixels;
  EXPECT_EQ(fl::bannerPicture(true, true).pixels, base);
  EXPECT_EQ(fl::bannerPicture(true, false).pixels, base + 96624);
  EXPECT_EQ(fl::bannerPicture(false, true).pixels, base + 96624 + 24048);
  EXPECT_EQ(fl::bannerPicture(false, false).pixels, base + 2 * 96624 + 24048);
  // The 2x width is 671, not 2 * 334 = 668, so neither width can be worked out from the other by
  // doubling or halving.
  EXPECT_EQ(fl::bannerPicture(false, true).width, 671);
  EXPECT_EQ(fl::bannerPicture(false, true).height, 36);
  EXPECT_EQ(fl::bannerPicture(true, false).width, 334);
  EXPECT_EQ(fl::bannerPicture(true, false).height, 18);
}

// Transparent background, dark grey text on light panels and light grey on dark ones,
// the same coverage and the same coloured accents in both.
TEST(BannerPictures, ThemesShareCoverageAndAccents) {
  for (bool is2x : {false, true}) {
    const auto light = pictureBytes(true, is2x), dark = pictureBytes(false, is2x);
    const fl::BannerPicture p = fl::bannerPicture(true, is2x);
    int textLight = 0, textDark = 0, accents = 0;
    for (std::size_t i = 0; i < light.size(); i += 4) {
      // Fatal, unlike the checks below: the later comparisons classify pixels by the light
      // picture's coverage for both themes, which means nothing once the two differ.
      ASSERT_EQ(light[i + 3], dark[i + 3]) << "coverage differs at byte " << i;
      const bool opaque = light[i + 3] == 255;
      // Grey means the three colour bytes are equal, so the test does not depend on whether the
      // order is BGR or RGB. The fourth byte is the coverage. Partly covered pixels get no colour
      // check at all, only the coverage comparison above.
      const bool greyL = light[i] == light[i + 1] && light[i + 1] == light[i + 2];
      const bool greyD = dark[i] == dark[i + 1] && dark[i + 1] == dark[i + 2];
      if (opaque && greyL) {
        EXPECT_EQ(light[i], 0x28) << i;
        ++textLight;
      }
      if (opaque && greyD) {
        EXPECT_EQ(dark[i], 0xB0) << i;
        ++textDark;
      }
      if (opaque && !greyL) {
        // Compares all four bytes. An opaque pixel that is coloured in the light picture must
        // therefore be the same coloured pixel in the dark one.
        EXPECT_TRUE(std::equal(&light[i], &light[i] + 4, &dark[i])) << "accent differs at byte " << i;
        ++accents;
      }
    }
    // The 2x picture has about four times as many pixels, so the minimum count grows by 4, from 20
    // to 80. The minimum keeps the colour checks above from passing on a picture without any
    // opaque text.
    EXPECT_GT(textLight, 20 * (is2x ? 4 : 1));
    // Together with the accent check this ties the text to the same places: where the light
    // picture is coloured the dark one is too, so equal counts leave no grey pixel without its
    // partner.
    EXPECT_EQ(textLight, textDark);
    EXPECT_GT(accents, 10 * (is2x ? 4 : 1));
    // The four corners must be fully transparent, which a picture with a filled background would
    // fail.
    for (int y : {0, p.height - 1})
      for (int x : {0, p.width - 1}) EXPECT_EQ(light[(std::size_t(y) * p.width + x) * 4 + 3], 0) << x << "," << y;
  }
}

// The 2x pictures are the 1x design at twice the resolution: averaged down, their
// coverage is close to the 1x coverage.
TEST(BannerPictures, TwiceTheResolutionOfTheSameDesign) {
  // The rows of the big picture are 671 pixels long, so that is the stride below, although the
  // loops only reach column 2 * 333 + 1 = 667. The last three columns are not compared.
  const auto small = pictureBytes(true, false), big = pictureBytes(true, true);
  double diff = 0;
  for (int y = 0; y < 18; ++y)
    for (int x = 0; x < 334; ++x) {
      double sum = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) sum += big[((std::size_t(2 * y + dy)) * 671 + 2 * x + dx) * 4 + 3];
      // The mean of a 2x2 block's coverage against the one 1x pixel it stands over, for example
      // 255, 255, 0, 0 giving 127.5. Coverage runs from 0 to 255, so the limit of 12 on the
      // average difference is a little under 5 percent.
      diff += std::abs(sum / 4 - small[(std::size_t(y) * 334 + x) * 4 + 3]);
    }
  EXPECT_LT(diff / (334 * 18), 12.0);
}

// ---- geometry -----------------------------------------------------------------------

TEST(BannerGeometry, HitTable) {
  using A = fl::BannerArea;
  // The areas are half-open: the left and top edges belong to them, the right and bottom edges do
  // not. Logo is x from 0 to 31, Link 218.1 to 291.1 and About 299.7 to 334, all with y from 0 to
  // 18. The rows probe just inside and just outside these edges.
  struct Case {
    double x, y;
    A area;
  } cases[] = {
      {0, 0, A::Logo},       {30.9, 9, A::Logo},     {31, 9, A::None},       {-0.01, 9, A::None},
      {100, 9, A::None},     {218.09, 9, A::None},   {218.1, 9, A::Link},    {291.09, 9, A::Link},
      {291.1, 9, A::None},   {299.69, 9, A::None},   {299.7, 9, A::About},   {333.99, 9, A::About},
      {334, 9, A::None},     {10, 17.99, A::Logo},   {10, 18, A::None},      {250, -0.01, A::None},
      {250, 18, A::None},    {310, 0, A::About},
  };
  for (const Case& c : cases) EXPECT_EQ(fl::bannerAreaAt(c.x, c.y), c.area) << c.x << "," << c.y;
}

TEST(BannerGeometry, OriginTable) {
  // The rule behind the rows: x is the frame's left edge plus 2 plus the offset, where an offset
  // outside 0 to 200 counts as 0. y is the top plus floor((height - 18) / 2 + 0.5), which centres
  // the 18-unit banner and goes negative in a frame lower than that.
  struct Case {
    PF_Rect frame;
    int32_t offset;
    int32_t x, y;
  } cases[] = {
      {{10, 30, 350, 52}, 0, 12, 32},    // (22 - 18) / 2 = 2
      {{10, 30, 350, 52}, 200, 212, 32},  // the largest offset used
      {{10, 30, 350, 52}, 201, 12, 32},   // beyond it: 0
      {{10, 30, 350, 52}, -1, 12, 32},
      {{0, 0, 340, 19}, 5, 7, 1},         // floor(0.5 + 0.5) = 1
      {{0, 0, 340, 18}, 0, 2, 0},
      {{0, 100, 340, 110}, 0, 2, 96},     // floor(-4 + 0.5) = -4
  };
  for (const Case& c : cases) {
    PF_EffectWindowInfo win{};
    win.current_frame = c.frame;
    win.horiz_offset = c.offset;
    const fl::BannerOrigin o = fl::bannerOrigin(win);
    EXPECT_EQ(o.x, c.x) << c.frame.left << " " << c.offset;
    EXPECT_EQ(o.y, c.y) << c.frame.top << " " << c.frame.bottom;
  }
  PF_EffectWindowInfo extreme{};
  // Left edge and bottom at the maximum, top and right edge at the minimum. Left + 2 does not fit
  // in 32 bits, and signed overflow is undefined in C++, so the sum has to be made in a wider type
  // and then clamped.
  extreme.current_frame = PF_Rect{INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX};
  const fl::BannerOrigin o = fl::bannerOrigin(extreme);  // no overflow, just clamped
  EXPECT_EQ(o.x, INT32_MAX);
}

TEST(BannerConversion, MadeOncePerThemeAndScale) {
  std::set<const void*> seen;
  for (bool light : {false, true})
    for (bool is2x : {false, true}) {
      const std::vector<uint8_t>& first = fl::bannerPictureARGB(light, is2x);
      // Compares addresses, not contents: a second request must return the very same vector, so a
      // caller may keep a pointer to its bytes after the call.
      EXPECT_EQ(&fl::bannerPictureARGB(light, is2x), &first);
      EXPECT_EQ(first, reversedPixels(pictureBytes(light, is2x)));
      seen.insert(&first);
    }
  // Four distinct addresses: no theme or scale shares its copy with another.
  EXPECT_EQ(seen.size(), 4u);
  // Concurrent first and later uses all see the one copy.
  std::vector<const void*> got(8);
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, so the vector needs no lock, and i is captured by value
  // because the loop goes on changing it. Even numbers ask for the dark picture, odd ones for the
  // light. The slots are read only after every thread is joined.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&got, i] { got[i] = &fl::bannerPictureARGB(i % 2, true); });
  for (auto& t : threads) t.join();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], &fl::bannerPictureARGB(i % 2, true));
}

// ---- through the module -------------------------------------------------------------

struct Banner : ::testing::Test {
  // Members are destroyed in reverse order, so the effect goes first, then the module it was made
  // from, then the host. Reordering these declarations would leave the effect with references to
  // things already gone.
  host::Host host;
  std::unique_ptr<host::Module> module;
  std::unique_ptr<host::Effect> effect;
  const PF_Rect frame{10, 30, 350, 52};  // banner origin (12, 32)

  void SetUp() override {
    std::string error;
    module = host::Module::load(fltest::pluginPath("Flarion"), error);
    ASSERT_TRUE(module) << error;
    effect = std::make_unique<host::Effect>(host, *module);
    ASSERT_EQ(effect->call(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
    // Drops what loading and global setup logged, so the counts and call lists in the tests start
    // from nothing.
    host.calls.clear();
  }

  // Sends one draw event and returns the event with the flags the effect wrote. Scale and
  // background are read from host.ui here, so a test sets them before calling. Pass a canvas to
  // look at the pixels afterwards; the local one is gone on return.
  PF_EventExtra draw(host::Canvas* keep = nullptr, int32_t index = 1) {
    host::Canvas canvas(360, 60, host.ui.scale, host.ui.background.red, host.ui.background.green,
                        host.ui.background.blue);
    PF_EventExtra e = host::makeEvent(PF_Event_DRAW, index, frame);
    EXPECT_EQ(host::sendEvent(*effect, e, keep ? keep : &canvas), PF_Err_NONE);
    return e;
  }

  // The drawing calls in the order they were made. Layout and Get queries are left out so that the
  // exact lists in the tests do not depend on how often the effect asks the host something.
  std::vector<std::string> drawbotCalls() {
    std::vector<std::string> out;
    for (const auto& c : host.calls.entries())
      if (c.rfind("DRAWBOT ", 0) == 0 && c.find("PixelLayout") == std::string::npos &&
          c.find("DRAWBOT Get") == std::string::npos)  // queries: only the drawing itself
        out.push_back(c);
    return out;
  }

  // Returns the first match only, or an empty string when no image was made. A test that draws
  // more than once must clear the log before each draw, or it would see the earlier image again.
  std::string imageCall() {
    for (const auto& c : host.calls.entries())
      if (c.rfind("DRAWBOT NewImageFromBuffer", 0) == 0) return c;
    return "";
  }
};

// Builds the log line expected for a picture. Layout 6 takes the bytes as stored and layout 4
// takes them reversed, so the hash shows that the pixel order really matches the layout announced
// to the host. A row is width * 4 bytes, 1336 at 1x and 2684 at 2x.
std::string imageCallFor(bool light, bool is2x, int layout) {
  const auto bytes = layout == 4 ? reversedPixels(pictureBytes(light, is2x)) : pictureBytes(light, is2x);
  const int w = is2x ? 671 : 334, h = is2x ? 36 : 18;
  return "DRAWBOT NewImageFromBuffer " + std::to_string(w) + "x" + std::to_string(h) +
         " rowbytes=" + std::to_string(w * 4) + " layout=" + std::to_string(layout) +
         " hash=" + hashText(fnv(bytes.data(), bytes.size()));
}

TEST_F(Banner, PictureByScaleAndTheme) {
  struct Case {
    double scale;
    uint16_t grey;
    bool light, is2x;
  } cases[] = {
      {1.0, 65535, true, false},  {1.49, 65535, true, false}, {1.5, 65535, true, true},
      {2.0, 65535, true, true},   {1.0, 32768, false, false}, {1.49, 32768, false, false},
      {1.5, 32768, false, true},  {2.0, 32768, false, true},
  };
  // The 2x picture takes over at a scale of exactly 1.5, with 1.49 still using 1x. The full-scale
  // grey 65535 counts as a light panel and 32768 already as a dark one.
  for (const Case& c : cases) {
    host.ui.scale = c.scale;
    host.ui.background = PF_App_Color{c.grey, c.grey, c.grey};
    host.calls.clear();
    const PF_EventExtra e = draw();
    EXPECT_EQ(e.evt_out_flags, PF_EO_HANDLED_EVENT);
    EXPECT_EQ(imageCall(), imageCallFor(c.light, c.is2x, 6)) << c.scale << " " << c.grey;
  }
  EXPECT_EQ(host.leaks(), "");
}

TEST_F(Banner, DrawsAtTheOriginInsideTheFrame) {
  // The clip is left, top, width, height: 350 - 10 = 340 and 52 - 30 = 22. It lies between push
  // and pop so that it does not outlast the banner, and the image is released after the state is
  // restored.
  const std::vector<std::string> at1x{
      imageCallFor(false, false, 6), "DRAWBOT PushStateStack", "DRAWBOT Clip 10 30 340 22",
      "DRAWBOT DrawImage 12 32 opacity=1", "DRAWBOT PopStateStack", "DRAWBOT ReleaseObject"};
  draw();
  EXPECT_EQ(drawbotCalls(), at1x);

  // At 1.5 the 2x picture goes at twice the origin under a half-scale transform.
  host.ui.scale = 1.5;
  host.calls.clear();
  draw();
  // The clip comes before the transform and so keeps the frame's own numbers. The image point is
  // doubled, (12, 32) to (24, 64), because the half scale brings it back to (12, 32). The
  // transform is 0.5 even at a screen scale of 1.5, as it depends on the picture and not on the
  // screen.
  const std::vector<std::string> at2x{
      imageCallFor(false, true, 6),           "DRAWBOT PushStateStack",
      "DRAWBOT Clip 10 30 340 22",            "DRAWBOT Transform 0.5 0 0 0.5 0 0",
      "DRAWBOT DrawImage 24 64 opacity=1",    "DRAWBOT PopStateStack",
      "DRAWBOT ReleaseObject"};
  EXPECT_EQ(drawbotCalls(), at2x);
  EXPECT_EQ(host.leaks(), "");
}

// A frame spanning the whole coordinate range: the clip size and the 2x drawing point
// are worked out without overflowing. Origin x = -2147483648 + 2 = -2147483646, y =
// -2147483648 + floor((4294967295 - 18) / 2 + 0.5) = -9; at 2x the picture goes at
// (-4294967292, -18), which as a float is -4294967296.
TEST_F(Banner, FrameOfTheWholeRangeDraws) {
  host.ui.scale = 2.0;
  host::Canvas canvas(360, 60, 2.0, 0, 0, 0);
  PF_EventExtra e = host::makeEvent(PF_Event_DRAW, 1, PF_Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
  ASSERT_EQ(host::sendEvent(*effect, e, &canvas), PF_Err_NONE);
  EXPECT_EQ(e.evt_out_flags, PF_EO_HANDLED_EVENT);
  // The width is 2147483647 + 2147483648 = 4294967295, which does not fit in 32 signed bits. The
  // log prints six significant digits, hence 4.29497e+09.
  EXPECT_EQ(host.calls.count("DRAWBOT Clip -2.14748e+09 -2.14748e+09 4.29497e+09 4.29497e+09"), 1);
  EXPECT_EQ(host.calls.count("DRAWBOT DrawImage -4.29497e+09 -18 opacity=1"), 1);
  EXPECT_EQ(host.leaks(), "");
}

TEST_F(Banner, PixelsLandInTheBannerOnly) {
  for (double scale : {1.0, 2.0}) {
    host.ui.scale = scale;
    // The panel's 16-bit grey 0x2323 as an 8-bit RGBA pixel: 0x23 in each colour and full alpha.
    const uint32_t bg = 0x232323FF;
    host::Canvas canvas(360, 60, scale, 0x2323, 0x2323, 0x2323);
    draw(&canvas);
    // Turns panel units into canvas pixels, cutting off the fraction: x 22.5 is column 22 at 1x
    // and 45 at 2x.
    auto at = [&](double x, double y) { return canvas.rgba(int(x * scale), int(y * scale)); };
    // The spark's centre (10.5, 9 in the banner) is warm and bright.
    const uint32_t spark = at(12 + 10.5, 32 + 9);
    EXPECT_NE(spark, bg);
    EXPECT_GT(spark >> 24, (spark >> 8) & 0xFF) << std::hex << spark;  // red over blue
    // Outside the frame and beyond the banner: the panel as it was.
    EXPECT_EQ(at(355, 40), bg);
    // The frame runs from x 10 to 350 and y 30 to 52, so these points lie right of it, left of it,
    // above it and below it.
    EXPECT_EQ(at(5, 40), bg);
    EXPECT_EQ(at(100, 10), bg);
    EXPECT_EQ(at(100, 55), bg);
  }
}

TEST_F(Banner, PixelLayoutNegotiation) {
  struct Case {
    bool queries, supportsBGRA, supportsARGB, prefersARGB;
    int layout;
  } cases[] = {
      {true, true, false, false, 6},   // the usual supplier
      {true, true, true, false, 6},    // both, no preference: stored picture, no conversion
      {true, true, true, true, 4},     // prefers the other
      {true, false, true, false, 4},   // cannot take BGRA
      {true, false, true, true, 4},
      {true, true, false, true, 6},    // prefers what it cannot take
      {true, false, false, false, 6},  // takes neither: the stored picture all the same
      {false, false, true, true, 6},   // no queries: BGRA assumed
  };
  // Layout 4 is chosen only when the queries exist, ARGB is supported, and the supplier either
  // prefers it or cannot take BGRA. Every other combination gets 6.
  for (const Case& c : cases) {
    host.ui.supportsBGRA = c.supportsBGRA;
    host.ui.supportsARGB = c.supportsARGB;
    host.ui.prefersARGB = c.prefersARGB;
    host.ui.setLayoutQueriesPresent(c.queries);
    host.calls.clear();
    const PF_EventExtra e = draw();
    EXPECT_EQ(e.evt_out_flags, PF_EO_HANDLED_EVENT);
    EXPECT_EQ(imageCall(), imageCallFor(false, false, c.layout))
        << c.queries << c.supportsBGRA << c.supportsARGB << c.prefersARGB;
  }
  EXPECT_EQ(host.leaks(), "");
}

TEST_F(Banner, SurfaceVersionOneFallsBackToOneX) {
  host.ui.scale = 2.0;
  // Refuses version 2 only. The effect then takes version 1 and never asks for the screen scale,
  // so the 1x picture is expected although the scale is 2.
  host.faults.refuseSuite(kDRAWBOT_SurfaceSuite, 2);
  const PF_EventExtra e = draw();
  EXPECT_EQ(e.evt_out_flags, PF_EO_HANDLED_EVENT);
  EXPECT_EQ(host.calls.count("acquire DRAWBOT Surface Suite 1"), 1);
  EXPECT_EQ(host.calls.count("DRAWBOT GetTransformToScreenScale"), 0);
  EXPECT_EQ(imageCall(), imageCallFor(false, false, 6));
  EXPECT_EQ(host.leaks(), "");
}

TEST_F(Banner, NothingDrawnWhenTheHostWithholds) {
  struct Case {
    const char* what;
    std::function<void(host::Host&)> arrange;
  } cases[] = {
      {"custom UI suite", [](host::Host& h) { h.faults.refuseSuite(kPFEffectCustomUISuite); }},
      {"draw suite", [](host::Host& h) { h.faults.refuseSuite(kDRAWBOT_DrawSuite); }},
      {"both surface versions", [](host::Host& h) { h.faults.refuseSuite(kDRAWBOT_SurfaceSuite); }},
      {"image refused", [](host::Host& h) { h.faults.failCall("NewImageFromBuffer", 1); }},
  };
  for (const Case& c : cases) {
    // Faults stay set until cleared. Without this a suite refused in an earlier row would still be
    // refused, and later rows would pass for the wrong reason.
    host.faults.clear();
    c.arrange(host);
    host.calls.clear();
    const PF_EventExtra e = draw();
    EXPECT_EQ(e.evt_out_flags, 0) << c.what;
    EXPECT_EQ(host.calls.count("DRAWBOT DrawImage"), 0) << c.what;
    // The image is made before the state is pushed, so a refused image leaves no push without its
    // pop. The event is also not marked as handled when nothing was drawn.
    EXPECT_EQ(host.calls.count("DRAWBOT PushStateStack"), 0) << c.what;
    EXPECT_EQ(host.leaks(), "") << c.what;
  }
}

// A stand-in opener on PATH records what it was asked to open.
struct Opener {
  // The order matters: record is built from dir, and path is destroyed first, so PATH is restored
  // before the folder it names goes away.
  fltest::TempDir dir;
  std::string record = dir.file("opened.txt");
  std::unique_ptr<fltest::ScopedEnv> path;
  Opener() {
    const std::string opener = dir.file("xdg-open");
    // Writes one line per argument, so an address split in two or an extra argument would show up
    // as a further line.
    fltest::writeText(opener, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record + "'; done\n");
    ::chmod(opener.c_str(), 0755);
    path = std::make_unique<fltest::ScopedEnv>("PATH", dir.path() + ":/usr/bin:/bin");
  }
  // The opener is a separate process, so its record may appear after the click has returned. With
  // wait set this polls for up to 300 * 10 ms = 3 seconds and stops at the first text; otherwise
  // it reads once.
  std::string opened(bool wait) {
    for (int i = 0; wait && i < 300 && fltest::readText(record).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fltest::readText(record);
  }
};

TEST_F(Banner, LinkAndLogoOpenTheSupportPage) {
  for (PF_Point at : {PF_Point{12 + 250, 32 + 9}, PF_Point{12 + 5, 32 + 3}}) {
    // A new opener for each click, so the record starts empty and the second click cannot pass on
    // the first one's line.
    Opener opener;
    PF_EventExtra e = host::makeClick(1, frame, at);
    ASSERT_EQ(host::sendEvent(*effect, e), PF_Err_NONE);
    EXPECT_EQ(e.evt_out_flags, PF_EO_HANDLED_EVENT);
    EXPECT_EQ(opener.opened(true), std::string(fl::kSupportUrl) + "\n");
    EXPECT_STREQ(effect->out().return_msg, "");
  }
}

TEST_F(Banner, AboutPutsTheAboutTextInTheMessageArea) {
  Opener opener;
  PF_EventExtra e = host::makeClick(1, frame, PF_Point{12 + 310, 32 + 9});
  ASSERT_EQ(host::sendEvent(*effect, e), PF_Err_NONE);
  EXPECT_EQ(e.evt_out_flags, PF_EO_HANDLED_EVENT);
  // rfind with position 0 tests for a prefix: the message must begin with the name and version,
  // followed by a carriage return as the line break.
  EXPECT_EQ(effect->message().rfind("Flarion 1.15.0\r", 0), 0u) << effect->message();
  EXPECT_NE(effect->message().find(fl::kSupportUrl), std::string::npos);
  // The about click opens nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(opener.opened(false), "");
}

TEST_F(Banner, ClicksElsewhereAreNotHandled) {
  Opener opener;
  for (PF_Point at : {PF_Point{12 + 31, 32 + 9}, PF_Point{12 + 150, 32 + 9}, PF_Point{12 + 250, 32 + 18},
                      PF_Point{12 + 295, 32 + 9}, PF_Point{12 + 334, 32 + 9}}) {
    PF_EventExtra e = host::makeClick(1, frame, at);
    ASSERT_EQ(host::sendEvent(*effect, e), PF_Err_NONE);
    EXPECT_EQ(e.evt_out_flags, 0) << at.h << "," << at.v;
    EXPECT_STREQ(effect->out().return_msg, "");
  }
  // Gives an opener started by mistake time to write its record. One wait covers all the clicks
  // above, since they share the record.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(opener.opened(false), "");
}

TEST_F(Banner, PointingCursorOverTheActiveAreas) {
  struct Case {
    PF_Point at;
    int32_t cursor;
  } cases[] = {{{12 + 5, 32 + 9}, 23},   {{12 + 250, 32 + 9}, 23}, {{12 + 320, 32 + 9}, 23},
               {{12 + 100, 32 + 9}, 0},  {{12 + 31, 32 + 9}, 0},   {{12 + 250, 32 + 18}, 0}};
  for (const Case& c : cases) {
    PF_EventExtra e = host::makeCursor(1, frame, c.at);
    // A value the table never expects, so a result of 0 shows that the effect wrote it and did not
    // merely leave the field alone.
    e.u.adjust_cursor.set_cursor = 7;  // whatever was there before
    ASSERT_EQ(host::sendEvent(*effect, e), PF_Err_NONE);
    EXPECT_EQ(e.u.adjust_cursor.set_cursor, c.cursor) << c.at.h;
    // Unlike a click, a cursor event is handled outside the active areas too, because the effect
    // sets the cursor there as well.
    EXPECT_EQ(e.evt_out_flags, PF_EO_HANDLED_EVENT) << c.at.h;
  }
}

// The horizontal offset moves the banner when it is 0 to 200.
TEST_F(Banner, OffsetMovesTheActiveAreas) {
  // With offset 100 the origin is 12 + 100 = 112, so x 117 is banner x 5, on the logo. Without the
  // shift it would be banner x 105, where nothing reacts. Below, 201 is out of range and counts as
  // 0, so x 17 is on the logo again.
  PF_EventExtra moved = host::makeCursor(1, frame, PF_Point{12 + 100 + 5, 32 + 9}, 100);
  ASSERT_EQ(host::sendEvent(*effect, moved), PF_Err_NONE);
  EXPECT_EQ(moved.u.adjust_cursor.set_cursor, 23);
  PF_EventExtra ignored = host::makeCursor(1, frame, PF_Point{12 + 5, 32 + 9}, 201);
  ASSERT_EQ(host::sendEvent(*effect, ignored), PF_Err_NONE);
  EXPECT_EQ(ignored.u.adjust_cursor.set_cursor, 23);
}

TEST_F(Banner, OnlyItsRowsAndAreasReachIt) {
  struct Case {
    int32_t index;
    PF_EffectArea area;
    bool handled;
  } cases[] = {{0, PF_EA_CONTROL, true},  {1, PF_EA_CONTROL, true}, {1, PF_EA_PARAM_TITLE, true},
               {2, PF_EA_CONTROL, false}, {7, PF_EA_CONTROL, false}, {-1, PF_EA_CONTROL, false},
               {1, PF_EA_NONE, false},    {1, 3, false}};
  // Each row is tried with a cursor event over the logo and with a draw, so both kinds must apply
  // the same filter: index 0 or 1, and the control or title area.
  for (const Case& c : cases) {
    PF_EventExtra e = host::makeCursor(c.index, frame, PF_Point{12 + 5, 32 + 9});
    e.effect_win.area = c.area;
    ASSERT_EQ(host::sendEvent(*effect, e), PF_Err_NONE);
    EXPECT_EQ(e.evt_out_flags, c.handled ? PF_EO_HANDLED_EVENT : 0) << c.index << " " << c.area;
    host.calls.clear();
    PF_EventExtra d = host::makeEvent(PF_Event_DRAW, c.index, frame, 0, c.area);
    host::Canvas canvas(360, 60, 1.0, 0, 0, 0);
    ASSERT_EQ(host::sendEvent(*effect, d, &canvas), PF_Err_NONE);
    EXPECT_EQ(host.calls.count("DRAWBOT DrawImage"), c.handled ? 1 : 0) << c.index << " " << c.area;
  }
  // Other event kinds and a missing record are answered with 0 and left alone.
  PF_EventExtra idle = host::makeEvent(PF_Event_IDLE, 1, frame);
  EXPECT_EQ(host::sendEvent(*effect, idle), PF_Err_NONE);
  EXPECT_EQ(idle.evt_out_flags, 0);
  EXPECT_EQ(effect->call(PF_Cmd_EVENT, nullptr), PF_Err_NONE);
  EXPECT_EQ(host.leaks(), "");
}

}  // namespace
