// The canvas's pixels, worked by hand from the coverage rules: white or red on opaque black,
// probed byte by byte; and every primitive given coordinates far outside any window.
#include "panel/canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "pixel_words.h"

namespace fl::panel {
namespace {

constexpr Rgba White{1, 1, 1, 1};
constexpr Rgba Red{1, 0, 0, 1};

using fltest::grey;
using fltest::rgb;

struct Probe {
  int32_t x, y;
  uint32_t value;
};

struct PixelCase {
  const char* name;
  int32_t w, h;
  float scale;
  std::function<void(Canvas&)> draw;
  std::vector<Probe> probes;
};

TEST(Canvas, PixelsOfEachPrimitive) {
  const auto star = [](Canvas& c) {
    // A five-pointed star drawn in one stroke: its centre lies inside twice.
    std::vector<PointF> p;
    for (int k = 0; k < 5; ++k) {
      const double a = -M_PI / 2 + k * 4 * M_PI / 5;
      p.push_back({float(20 + 18 * std::cos(a)), float(20 + 18 * std::sin(a))});
    }
    c.fillPolygon(p.data(), int32_t(p.size()), White);
  };
  const std::vector<PixelCase> cases = {
      {"quarter to one and three quarters covers two pixels by 0.75", 4, 1, 1,
       [](Canvas& c) { c.fillRect(0.25f, 0, 1.5f, 1, White); },
       {{0, 0, grey(191)}, {1, 0, grey(191)}, {2, 0, grey(0)}}},
      {"alpha 0.9995 replaces the pixel exactly", 2, 2, 1,
       [](Canvas& c) {
         c.clear(1, 1, 1);
         c.fillRect(0, 0, 1, 1, {0.2f, 0.4f, 0.6f, 0.9995f});
       },
       {{0, 0, rgb(51, 102, 153)}, {1, 0, grey(255)}}},
      {"half red over black rounds 127.5 up", 1, 1, 1, [](Canvas& c) { c.fillRect(0, 0, 1, 1, {1, 0, 0, 0.5f}); },
       {{0, 0, rgb(128, 0, 0)}}},
      {"a stroke thicker than half the box fills it", 12, 32, 1,
       [](Canvas& c) { c.strokeRect(1, 1, 10, 30, 20, White); },
       {{1, 1, grey(255)}, {6, 15, grey(255)}, {10, 30, grey(255)}, {0, 15, grey(0)}, {11, 15, grey(0)},
        {6, 31, grey(0)}}},
      {"a circle of 0.2 device px at 40 % of its coverage", 3, 3, 1,
       [](Canvas& c) { c.fillCircle(1.5f, 1.5f, 0.2f, White); },
       // d = 0: clamp(0.2 + 0.5) = 0.7, times 0.4 = 0.28 -> 71.4
       {{1, 1, grey(71)}, {0, 1, grey(0)}}},
      {"a disc of radius 3: full at its centre, 0.9505 two pixels right", 11, 11, 1,
       [](Canvas& c) { c.fillCircle(5, 5, 3, White); },
       // (7.5, 5.5) lies sqrt(6.5) = 2.5495 from (5, 5): 3 - 2.5495 + 0.5 = 0.9505 -> 242.4
       {{5, 5, grey(255)}, {7, 5, grey(242)}, {9, 5, grey(0)}}},
      {"the scale multiplies every coordinate", 8, 8, 2, [](Canvas& c) { c.fillRect(1, 1, 2, 2, Red); },
       {{1, 1, grey(0)}, {2, 2, rgb(255, 0, 0)}, {5, 5, rgb(255, 0, 0)}, {6, 6, grey(0)}}},
      {"a clip cuts a fill; pushed at scale 2 with rounding", 8, 8, 2,
       [](Canvas& c) {
         c.pushClip(0.8f, 0, 1.2f, 4);  // device x 1.6 -> 2, 4.0 -> 4
         c.fillRect(0, 0, 4, 4, White);
       },
       {{1, 0, grey(0)}, {2, 0, grey(255)}, {3, 7, grey(255)}, {4, 0, grey(0)}}},
      {"popping more often than pushing leaves the whole canvas", 4, 4, 1,
       [](Canvas& c) {
         c.pushClip(1, 1, 1, 1);
         c.popClip();
         c.popClip();
         c.fillRect(0, 0, 4, 4, White);
       },
       {{0, 0, grey(255)}, {3, 3, grey(255)}}},
      {"a self-crossing star is filled in full", 40, 40, 1, star,
       {{19, 19, grey(255)}, {20, 20, grey(255)}, {19, 9, grey(255)}, {0, 0, grey(0)}}},
      {"a polygon with a NaN coordinate draws nothing", 10, 10, 1,
       [](Canvas& c) {
         const PointF p[3] = {{0, 0}, {10, 0}, {std::numeric_limits<float>::quiet_NaN(), 10}};
         c.fillPolygon(p, 3, White);
       },
       {{1, 1, grey(0)}, {5, 2, grey(0)}}},
      {"a vertical line of width 2 covers two columns fully", 6, 6, 1,
       [](Canvas& c) { c.drawLine(3, 1, 3, 5, 2, White); },
       // column 2's centre lies 0.5 from the line: 1 - 0.5 + 0.5 = 1
       {{2, 3, grey(255)}, {3, 3, grey(255)}, {1, 3, grey(0)}, {4, 3, grey(0)}}},
      {"a ring of width 1 on its radius", 21, 21, 1, [](Canvas& c) { c.strokeCircle(10.5f, 10.5f, 6, 1, White); },
       // pixel (16, 10) centre lies exactly 6 from the centre: 0.5 - 0 + 0.5 = 1
       {{16, 10, grey(255)}, {10, 10, grey(0)}, {18, 10, grey(0)}}},
      {"a gradient's strips run from the top colour to the bottom one", 1, 3, 1,
       [](Canvas& c) { c.fillGradientRect(0, 0, 1, 3, {0, 0, 0, 1}, White); },
       {{0, 0, grey(0)}, {0, 1, grey(128)}, {0, 2, grey(255)}}},
  };
  for (const PixelCase& pc : cases) {
    SCOPED_TRACE(pc.name);
    Canvas c;
    c.resize(pc.w, pc.h, pc.scale);
    pc.draw(c);
    for (const Probe& p : pc.probes) EXPECT_EQ(c.pixel(p.x, p.y), p.value) << "pixel " << p.x << ", " << p.y;
  }
}

TEST(Canvas, ResizeTakesSafeValues) {
  Canvas c;
  c.resize(3, 2, 0.05f);
  EXPECT_EQ(c.scale, 1.0f);
  EXPECT_EQ(c.pixels.size(), 6u);
  EXPECT_EQ(c.pixel(2, 1), 0xFF000000u);
  c.resize(3, 2, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(c.scale, 1.0f);
  c.pushClip(0, 0, 1, 1);
  c.resize(-5, 4, 2);
  EXPECT_EQ(c.width, 0);
  EXPECT_TRUE(c.pixels.empty());
  EXPECT_TRUE(c.clipStack.empty());
  // Every drawing call is a no-op on an empty canvas.
  const PointF p[3] = {{0, 0}, {3, 0}, {0, 3}};
  c.clear(1, 1, 1);
  c.fillRect(0, 0, 4, 4, White);
  c.strokeRect(0, 0, 4, 4, 1, White);
  c.fillGradientRect(0, 0, 4, 4, White, Red);
  c.fillCircle(1, 1, 2, White);
  c.strokeCircle(1, 1, 2, 1, White);
  c.drawLine(0, 0, 4, 4, 1, White);
  c.strokePolyline(p, 3, 1, White);
  c.fillPolygon(p, 3, White);
  c.blendPixel(0, 0, White, 1);
  EXPECT_TRUE(c.pixels.empty());
}

TEST(Canvas, ImageAveragesSixteenSamplesAtAQuarter) {
  // One lit source pixel in each 4 x 4 block: 190 x 107 device pixels average 4 x 4 samples
  // (255 / 16 = 15.94 -> 16); a single bilinear sample at the block's middle would give 0.
  Image img{760, 428, std::vector<uint8_t>(760u * 428u * 4u, 0)};
  for (int32_t y = 0; y < img.height; ++y)
    for (int32_t x = 0; x < img.width; ++x) {
      uint8_t* px = &img.pixels[(size_t(y) * 760u + size_t(x)) * 4u];
      px[0] = (x % 4 == 0 && y % 4 == 0) ? 255 : 0;
      px[3] = 255;
    }
  Canvas c;
  c.resize(190, 107, 1);
  c.drawImage(img, 0, 0, 190, 107, 1);
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {50, 60}, {189, 106}})
    EXPECT_EQ(c.pixel(x, y), rgb(16, 0, 0)) << x << ", " << y;
  // Half opacity blends the averaged colour at half.
  c.clear(0, 0, 1);
  c.drawImage(img, 0, 0, 190, 107, 0.5f);
  EXPECT_EQ(c.pixel(10, 10), rgb(8, 0, 128));  // red 0.0625 * 0.5 = 7.97 -> 8; blue 127.5 -> 128
  // An image of no pixels draws nothing.
  c.drawImage(Image{}, 0, 0, 190, 107, 1);
  EXPECT_EQ(c.pixel(10, 10), rgb(8, 0, 128));
}

// The first pixel outside the device clip 4..12 of a 16 x 16 canvas that is no longer black.
std::string touchedOutside(const Canvas& c) {
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x)
      if (!(x >= 4 && x < 12 && y >= 4 && y < 12) && c.pixel(x, y) != 0xFF000000u)
        return std::to_string(x) + ", " + std::to_string(y);
  return "";
}

// A project can hold any Panel X, and wires and the connection preview reach the canvas from
// such nodes: a huge or non-finite coordinate must never leave the clip nor become an integer.
TEST(Canvas, FarAndNonFiniteCoordinatesStayInsideTheClip) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> bad = {1e30f, -1e30f, inf, -inf, nan};
  using Draw = std::function<void(Canvas&, const float*)>;  // 6 values: x0 y0 x1 y1 a b
  struct Prim {
    const char* name;
    unsigned uses;  // the value slots the primitive reads, as bits
    Draw draw;
  };
  const std::vector<Prim> prims = {
      {"fillRect", 0x0F, [](Canvas& c, const float* v) { c.fillRect(v[0], v[1], v[2], v[3], White); }},
      {"strokeRect", 0x1F, [](Canvas& c, const float* v) { c.strokeRect(v[0], v[1], v[2], v[3], v[4], White); }},
      {"fillGradientRect", 0x0F, [](Canvas& c, const float* v) { c.fillGradientRect(v[0], v[1], v[2], v[3], White, Red); }},
      {"fillCircle", 0x13, [](Canvas& c, const float* v) { c.fillCircle(v[0], v[1], v[4], White); }},
      {"strokeCircle", 0x33, [](Canvas& c, const float* v) { c.strokeCircle(v[0], v[1], v[4], v[5], White); }},
      {"drawLine", 0x1F, [](Canvas& c, const float* v) { c.drawLine(v[0], v[1], v[2], v[3], v[4], White); }},
      {"strokePolyline", 0x1F,
       [](Canvas& c, const float* v) {
         const PointF p[3] = {{v[0], v[1]}, {v[2], v[3]}, {5, 5}};
         c.strokePolyline(p, 3, v[4], White);
       }},
      {"fillPolygon", 0x3F,
       [](Canvas& c, const float* v) {
         const PointF p[3] = {{v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]}};
         c.fillPolygon(p, 3, White);
       }},
      {"drawImage", 0x0F,
       [](Canvas& c, const float* v) {
         const Image img{2, 2, std::vector<uint8_t>(16, 255)};
         c.drawImage(img, v[0], v[1], v[2], v[3], 1);
       }},
      {"pushClip then fill", 0,
       [](Canvas& c, const float* v) {
         c.pushClip(v[0], v[1], v[2], v[3]);
         c.fillRect(0, 0, 16, 16, White);
         c.popClip();
       }},
  };
  const float good[6] = {6, 6, 4, 4, 3, 2};
  for (const auto& [name, uses, draw] : prims)
    for (int slot = 0; slot < 6; ++slot)
      for (float b : bad) {
        SCOPED_TRACE(testing::Message() << name << " value " << b << " in slot " << slot);
        for (float s : {1.0f, 2.0f}) {
          Canvas c;
          c.resize(16, 16, s);
          c.pushClip(4 / s, 4 / s, 8 / s, 8 / s);  // device 4..12
          float v[6];
          std::copy(good, good + 6, v);
          v[slot] = b;
          draw(c, v);
          bool insideTouched = false;
          for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x) {
              const bool inside = x >= 4 && x < 12 && y >= 4 && y < 12;
              if (!inside) {
                ASSERT_EQ(c.pixel(x, y), 0xFF000000u) << x << ", " << y;
              }
              insideTouched = insideTouched || c.pixel(x, y) != 0xFF000000u;
            }
          if (!std::isfinite(b) && (uses >> slot & 1u)) {
            EXPECT_FALSE(insideTouched);
          }
        }
      }
  // Two hostile values at once, in every pair of slots: each call returns and stays in the clip.
  const std::vector<float> mixed = {1e30f, -1e30f, 1e17f, -1e17f, 3e38f, -3e38f, inf, nan, 1e-30f};
  for (const auto& [name, uses, draw] : prims)
    for (int a = 0; a < 6; ++a)
      for (int b = a + 1; b < 6; ++b)
        for (float va : mixed)
          for (float vb : mixed) {
            SCOPED_TRACE(testing::Message() << name << " " << va << " in " << a << ", " << vb << " in " << b);
            Canvas c;
            c.resize(16, 16, 1.5f);
            c.pushClip(4 / 1.5f, 4 / 1.5f, 8 / 1.5f, 8 / 1.5f);  // device 4..12
            float v[6];
            std::copy(good, good + 6, v);
            v[a] = va;
            v[b] = vb;
            draw(c, v);
            ASSERT_EQ(touchedOutside(c), "");
          }
  // Far but finite: a line from inside to 1e30 still draws its part inside the clip.
  Canvas c;
  c.resize(16, 16, 1);
  c.drawLine(8, 8, 1e30f, 8, 2, White);
  EXPECT_EQ(c.pixel(14, 8), grey(255));
  EXPECT_EQ(c.pixel(6, 7), grey(0));  // (6.5, 7.5) lies 1.58 from the cap's centre: out of reach
}

// Both edges far out and the box across the clip: float steps there are wider than a pixel, so
// anything that counts strips or rows from such an edge one at a time never gets anywhere.
TEST(Canvas, FarBoxesAcrossTheClipFillIt) {
  struct Case {
    const char* name;
    std::function<void(Canvas&)> draw;
  };
  const std::vector<Case> cases = {
      {"fillRect", [](Canvas& c) { c.fillRect(-1e30f, -1e30f, 2e30f, 2e30f, White); }},
      {"strokeRect", [](Canvas& c) { c.strokeRect(-1e30f, -1e30f, 2e30f, 2e30f, 1e30f, White); }},
      {"fillGradientRect 1e30", [](Canvas& c) { c.fillGradientRect(0, -1e30f, 16, 2e30f, White, White); }},
      {"fillGradientRect 1e17", [](Canvas& c) { c.fillGradientRect(-1e17f, -1e17f, 2e17f, 2e17f, White, White); }},
      {"fillCircle", [](Canvas& c) { c.fillCircle(0, 0, 1e30f, White); }},
      {"drawImage",
       [](Canvas& c) {
         const Image img{2, 2, std::vector<uint8_t>(16, 255)};
         c.drawImage(img, -1e30f, -1e30f, 2e30f, 2e30f, 1);
       }},
  };
  for (const Case& k : cases)
    for (float s : {1.0f, 2.0f}) {
      SCOPED_TRACE(testing::Message() << k.name << " at scale " << s);
      Canvas c;
      c.resize(16, 16, s);
      c.pushClip(4 / s, 4 / s, 8 / s, 8 / s);  // device 4..12
      k.draw(c);
      for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) {
          const bool inside = x >= 4 && x < 12 && y >= 4 && y < 12;
          ASSERT_EQ(c.pixel(x, y), inside ? grey(255) : grey(0)) << x << ", " << y;
        }
    }
}

}  // namespace
}  // namespace fl::panel
