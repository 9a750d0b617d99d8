// The node kind icons drawn into real canvases and probed.
#include "panel/kind_icons.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tables/node_kind.h"

namespace fl::panel {
namespace {

constexpr int32_t kKinds[] = {1, 2, 4, 8, 16, 32, 64, 128};

Canvas iconCanvas(int32_t kind, float scale, Rgba colour = {1, 1, 1, 1}) {
  Canvas c;
  c.resize(int32_t(64 * scale), int32_t(64 * scale), scale);
  drawKindIcon(c, kind, 32, 32, colour);
  return c;
}

TEST(KindIcons, KindsWithoutAFigureDrawTheParticle) {
  const Canvas particle = iconCanvas(int32_t(NodeKind::Particle), 1);
  EXPECT_EQ(iconCanvas(int32_t(NodeKind::None), 1).pixels, particle.pixels);
  EXPECT_EQ(iconCanvas(int32_t(NodeKind::Main), 1).pixels, particle.pixels);
  EXPECT_NE(iconCanvas(int32_t(NodeKind::Emitter), 1).pixels, particle.pixels);
}

TEST(KindIcons, ParticleHighlightStaysAtFullInBrightColours) {
  // The highlight disc of radius 2 sits at (29.4, 29.4): pixel 29's centre lies 0.14 from it.
  const Canvas c = iconCanvas(int32_t(NodeKind::Particle), 1, {0.9f, 0.9f, 0.9f, 1});
  EXPECT_EQ(c.pixel(29, 29), 0xFFFFFFFFu);
  EXPECT_EQ(c.pixel(32, 32), 0xFFE5E5E5u);  // the body: 0.9f lies just below 0.9, 229.49 -> 229
  // (36.5, 36.5) lies 6.36 from the shade's centre and 7.35 from the body's: 0.522 -> 133
  EXPECT_EQ(c.pixel(36, 36), 0xFF858585u);
}

TEST(KindIcons, MotionPathDotsSitAtTheSameLogicalPlacesAtEveryScale) {
  const std::vector<PointF>& dots = motionPathDots();
  ASSERT_GE(dots.size(), 5u);
  for (size_t i = 1; i < dots.size(); ++i) {
    const float gap = std::hypot(dots[i].x - dots[i - 1].x, dots[i].y - dots[i - 1].y);
    EXPECT_GT(gap, 2.0f);  // chords of a 2.6 walk
    EXPECT_LT(gap, 2.8f);
  }
  for (float s : {1.0f, 2.0f}) {
    const Canvas c = iconCanvas(int32_t(NodeKind::MotionPath), s);
    for (const PointF& d : dots) {
      const int32_t x = int32_t(std::floor((32 + d.x) * s)), y = int32_t(std::floor((32 + d.y) * s));
      EXPECT_NE(c.pixel(x, y), 0xFF000000u) << "scale " << s << " dot " << d.x << ", " << d.y;
    }
  }
}

TEST(KindIcons, EveryIconStaysWithinTwelveOfItsCentre) {
  for (int32_t kind : kKinds)
    for (float s : {1.0f, 1.5f, 2.0f}) {
      const Canvas c = iconCanvas(kind, s);
      bool any = false;
      for (int32_t y = 0; y < c.height; ++y)
        for (int32_t x = 0; x < c.width; ++x) {
          if (c.pixel(x, y) == 0xFF000000u) continue;
          any = true;
          const float lx = (x + 0.5f) / s - 32, ly = (y + 0.5f) / s - 32;
          ASSERT_LE(std::abs(lx), 12.0f) << "kind " << kind << " scale " << s;
          ASSERT_LE(std::abs(ly), 12.0f) << "kind " << kind << " scale " << s;
        }
      EXPECT_TRUE(any) << "kind " << kind;
    }
  // The Motion Path's start disc reaches 10.8 left of the centre.
  const Canvas mp = iconCanvas(int32_t(NodeKind::MotionPath), 1);
  EXPECT_NE(mp.pixel(21, 38), 0xFF000000u);
}

}  // namespace
}  // namespace fl::panel
