/*
 * Checks how a number u picks a point on or inside a set of paths, and how a colour is read from a
 * float image at a fractional position. The path tests build a set with squares or lines, pass it
 * to init with a type, trim, offset and range, then check valid before trusting sample. The image
 * tests fill an Image, take its view with layer and compare the four floats read. Most expected
 * values are worked by hand and sit in case tables.
 */
#include "emission/path_sampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using fl::PathEmitType;

// Each square runs from its lower left corner along y = 0 first, so a distance along the outline
// maps to a known point. Squares stand in a row with gaps of 10: sides 2.5 and 22.5 start at x = 0
// and x = 12.5.
fl::PathSet squares(std::vector<float> sides, bool closed = true) {
  fl::PathSet set;
  float x = 0;
  for (float s : sides) {
    set.paths.push_back({{x, 0, 0}, {x + s, 0, 0}, {x + s, s, 0}, {x, s, 0}});
    set.closed.push_back(closed ? 1 : 0);
    x += s + 10;
  }
  // Called after the last path is added, so that what it derives covers the whole set.
  set.updateDerived(true);
  return set;
}

fl::PathSet lines(std::vector<float> lengths) {
  fl::PathSet set;
  float y = 0;
  for (float l : lengths) {
    set.paths.push_back({{0, y, 0}, {l, y, 0}});
    set.closed.push_back(0);
    y += 10;
  }
  set.updateDerived(true);
  return set;
}

// Uses EXPECT because the fatal ASSERT macros need a function returning void; a failed sample is
// reported and the caller still gets a number.
double edgeCoordinate(const fl::PathSampler& sampler, double u) {
  fl::PathSample s;
  EXPECT_TRUE(sampler.sample(u, 0.5f, s));
  return s.pathU;
}

// Trim gives a window that offset and u move through, wrapping at its end. With 20 to 80 and
// offset 50 the start is 0.2 + 0.5 x 0.6 = 0.5; u = 0.6 adds 0.36 to give 0.86, which wraps to
// 0.26. Swapped trims give the same window, and offsets 150 and -25 act as 50 and 75.
TEST(PathSampler, EdgeWindowTable) {
  const auto square = squares({100});
  struct Case {
    double trim, trimEnd, offset;
    double u, coordinate;
  } cases[] = {
      {20, 80, 50, 0.0, 0.5},  {20, 80, 50, 0.6, 0.26},  {80, 20, 50, 0.0, 0.5},  {80, 20, 50, 0.6, 0.26},
      {20, 80, 150, 0.0, 0.5}, {20, 80, -25, 0.0, 0.65}, {20, 80, 75, 0.0, 0.65}, {0, 100, 0, 0.25, 0.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.trim << "/" << c.trimEnd << " offset " << c.offset << " u " << c.u);
    fl::PathSampler sampler;
    sampler.init(&square, int32_t(PathEmitType::Edge), c.trim, c.trimEnd, c.offset, 100);
    ASSERT_TRUE(sampler.valid);
    EXPECT_NEAR(edgeCoordinate(sampler, c.u), c.coordinate, 1e-12);
  }
}

TEST(PathSampler, EdgeSampleOnTheOutline) {
  const auto square = squares({100});
  fl::PathSampler sampler;
  sampler.init(&square, int32_t(PathEmitType::Edge), 0, 100, 0, 100);
  fl::PathSample s;
  ASSERT_TRUE(sampler.sample(0.375, 0, s));  // 150 along the outline: halfway up the right side
  EXPECT_NEAR(s.position.x, 100, 1e-4);
  EXPECT_NEAR(s.position.y, 50, 1e-4);
  EXPECT_EQ(s.pathIndex, 0);
  EXPECT_NEAR(s.fraction, 0.375f, 1e-6f);
  EXPECT_NEAR(s.tangent.y, 1.0f, 1e-6f);
  // Either side of the outline is accepted, so the sign of the normal is not fixed here.
  EXPECT_NEAR(std::fabs(s.normal.x), 1.0f, 1e-6f);
}

// A zero range, an empty trim window, a null set and a set without paths must each leave the
// sampler not valid, whatever the type. Sampling it then returns false with path index -1.
TEST(PathSampler, NotValidTable) {
  const auto square = squares({100});
  const fl::PathSet empty;
  struct Case {
    const fl::PathSet* set;
    double trim, trimEnd, range;
  } cases[] = {{&square, 0, 100, 0}, {&square, 40, 40, 100}, {nullptr, 0, 100, 100}, {&empty, 0, 100, 100}};
  for (const auto& c : cases)
    for (int32_t type : {0, 1, 2}) {
      fl::PathSampler sampler;
      sampler.init(c.set, type, c.trim, c.trimEnd, 0, c.range);
      EXPECT_FALSE(sampler.valid);
      fl::PathSample s;
      EXPECT_FALSE(sampler.sample(0.5, 0.5f, s));
      EXPECT_EQ(s.pathIndex, -1);
    }
}

// Edge gives both paths half of u whatever their size, so the switch is at 0.5. EdgeWeighted
// shares u by length, 10 of 100, so the switch is at 0.1.
TEST(PathSampler, EdgeSharesAndEdgeWeightedLengths) {
  const auto two = squares({2.5f, 22.5f});  // perimeters 10 and 90
  struct Case {
    PathEmitType type;
    double u;
    int32_t path;
  } cases[] = {
      {PathEmitType::Edge, 0.0, 0},          {PathEmitType::Edge, 0.49, 0},
      {PathEmitType::Edge, 0.51, 1},         {PathEmitType::EdgeWeighted, 0.09, 0},
      {PathEmitType::EdgeWeighted, 0.11, 1}, {PathEmitType::EdgeWeighted, 0.99, 1},
  };
  for (const auto& c : cases) {
    fl::PathSampler sampler;
    sampler.init(&two, int32_t(c.type), 0, 100, 0, 100);
    fl::PathSample s;
    ASSERT_TRUE(sampler.sample(c.u, 0.5f, s));
    EXPECT_EQ(s.pathIndex, c.path) << "u " << c.u;
  }
}

// Trim, offset and range act along x here, and the side of 100 makes percentages equal
// coordinates. For trim 20 to 80 the window is 60 wide: it starts at 20 + 0.75 x 60 = 65 and spans
// 0.5 x 60 = 30, so 65 to 80 and then 20 to 35.
TEST(PathSampler, VolumeWindowWraps) {
  const auto square = squares({100});
  struct Case {
    double trim, trimEnd;
    float a0, a1, b0, b1;
  } cases[] = {{0, 100, 75, 100, 0, 25}, {20, 80, 65, 80, 20, 35}};
  for (const auto& c : cases) {
    fl::PathSampler sampler;
    sampler.init(&square, int32_t(PathEmitType::Volume), c.trim, c.trimEnd, 75, 50);
    ASSERT_TRUE(sampler.valid);
    ASSERT_TRUE(sampler.volume);
    ASSERT_EQ(sampler.xRangeCount, 2);
    EXPECT_NEAR(sampler.xRanges[0][0], c.a0, 1e-4f);
    EXPECT_NEAR(sampler.xRanges[0][1], c.a1, 1e-4f);
    EXPECT_NEAR(sampler.xRanges[1][0], c.b0, 1e-4f);
    EXPECT_NEAR(sampler.xRanges[1][1], c.b1, 1e-4f);
    for (int k = 0; k < 200; ++k) {
      fl::PathSample s;
      ASSERT_TRUE(sampler.sample(k / 200.0, float(k % 7) / 7.0f, s));
      const float x = s.position.x;
      EXPECT_TRUE((x >= c.a0 - 1e-3f && x <= c.a1 + 1e-3f) || (x >= c.b0 - 1e-3f && x <= c.b1 + 1e-3f)) << x;
      EXPECT_GE(s.position.y, -1e-3f);
      EXPECT_LE(s.position.y, 100.001f);
      // A point inside the area belongs to no single path.
      EXPECT_EQ(s.pathIndex, -1);
    }
  }
}

// Open paths enclose no area, so the sampler stays valid but falls back to points along the lines,
// weighted by length: u = 0.09 is 9 of 100, within the first line of 10, and 0.11 is past it.
TEST(PathSampler, VolumeOnOpenPathsSamplesByLength) {
  const auto open = lines({10, 90});
  fl::PathSampler sampler;
  sampler.init(&open, int32_t(PathEmitType::Volume), 0, 100, 0, 100);
  ASSERT_TRUE(sampler.valid);
  EXPECT_FALSE(sampler.volume);
  fl::PathSample s;
  ASSERT_TRUE(sampler.sample(0.09, 0, s));
  EXPECT_EQ(s.pathIndex, 0);
  ASSERT_TRUE(sampler.sample(0.11, 0, s));
  EXPECT_EQ(s.pathIndex, 1);
}

// Pixels in memory as blue, green, red, alpha.
struct Image {
  int32_t w, h;
  std::vector<float> px;
  Image(int32_t width, int32_t height) : w(width), h(height), px(std::size_t(width) * height * 4, 0.0f) {}
  void set(int32_t x, int32_t y, float b, float g, float r, float a) {
    float* p = &px[(std::size_t(y) * w + x) * 4];
    p[0] = b, p[1] = g, p[2] = r, p[3] = a;
  }
  // The view points into px, so the Image must outlive it. The size reported is the pixel size
  // times scale.
  fl::LayerImage layer(float scale = 1) const {
    return {{px.data(), w, h, w * 4, scale}, float(w) * scale, float(h) * scale};
  }
};

// Pixel centres lie at 0.5 and the output order is red, green, blue, alpha. At x = 1.0 the mix
// with a transparent pixel halves alpha but keeps red at 1, since colour is weighted by alpha. At
// -0.25 the centre is 0.75 away, leaving alpha 0.25. Far, NaN and infinite positions give zeros,
// including ones too large for a 64-bit integer.
TEST(SampleLayerBilinear, Table) {
  Image im(2, 1);
  im.set(0, 0, 0, 0, 1, 1);  // opaque red
  im.set(1, 0, 0, 0, 0, 0);  // transparent
  Image blue(1, 1);
  blue.set(0, 0, 1, 0, 0, 1);
  struct Case {
    const Image* image;
    double x, y;
    float r, g, b, a;
  } cases[] = {
      {&im, 0.5, 0.5, 1, 0, 0, 1},       {&blue, 0.5, 0.5, 0, 0, 1, 1},    {&im, 1.0, 0.5, 1, 0, 0, 0.5f},
      {&im, -0.25, 0.5, 1, 0, 0, 0.25f}, {&im, -1.5, 0.5, 0, 0, 0, 0},     {&im, 0.5, 3.0, 0, 0, 0, 0},
      {&im, NAN, 0.5, 0, 0, 0, 0},       {&im, 0.5, INFINITY, 0, 0, 0, 0}, {&im, 1e300, 1e300, 0, 0, 0, 0},
      {&im, -1e19, 0.5, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    // Starts at 9 so that an output left unwritten fails the zero cases.
    float out[4] = {9, 9, 9, 9};
    fl::sampleLayerBilinear(c.image->layer(), c.x, c.y, out);
    EXPECT_FLOAT_EQ(out[0], c.r);
    EXPECT_FLOAT_EQ(out[1], c.g);
    EXPECT_FLOAT_EQ(out[2], c.b);
    EXPECT_FLOAT_EQ(out[3], c.a);
  }
  float out[4] = {9, 9, 9, 9};
  fl::sampleLayerBilinear(fl::LayerImage{}, 0.5, 0.5, out);
  EXPECT_EQ(out[3], 0.0f);
}

// Layer point (961, 541) divided by 2 is (480.5, 270.5), the exact centre of pixel (480, 270), so
// equality is exact. The red neighbours would show up in the result if the position were off by a
// fraction of a pixel.
TEST(SampleLayerBilinear, DownsampledLayerPoint) {
  Image im(960, 540);  // a 1920 x 1080 layer at 1/2
  for (int32_t y = 269; y <= 271; ++y)
    for (int32_t x = 479; x <= 481; ++x) im.set(x, y, 0, 0, 1, 1);
  im.set(480, 270, 0.25f, 0.5f, 0.75f, 1);
  const auto layer = im.layer(2);
  float out[4];
  fl::sampleLayerBilinear(layer, 961.0 / layer.image.scale, 541.0 / layer.image.scale, out);
  EXPECT_EQ(out[0], 0.75f);
  EXPECT_EQ(out[1], 0.5f);
  EXPECT_EQ(out[2], 0.25f);
  EXPECT_EQ(out[3], 1.0f);
}

}  // namespace
