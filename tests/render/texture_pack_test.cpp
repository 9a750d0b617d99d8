// The stacked texture image: where textures and their mip bands lie, the levels' premultiplied
// averages stored straight, views that cannot be read, and images too large to address.
// Expected values are worked out by hand from the layout rules and the averages.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "render/texture_pack.h"

namespace {

FLFrame zeroFrame() {
  FLFrame f;
  std::memset(&f, 0, sizeof f);
  return f;
}

// A w x h texture of one straight colour, BGRA.
struct Solid {
  std::vector<float> pixels;
  fl::ImageView view;
  Solid(int32_t w, int32_t h, float b, float g, float r, float a) {
    for (int32_t i = 0; i < w * h; ++i) pixels.insert(pixels.end(), {b, g, r, a});
    view = fl::ImageView{pixels.data(), w, h, 4 * w, 1};
  }
};

const float* texel(const fl::LargeArray<float>& image, int32_t pitch, int32_t x, int32_t y) {
  return image.data() + size_t(y) * size_t(pitch) + 4 * size_t(x);
}

TEST(TextureLayout, SizesBandsAndCounts) {
  struct Case {
    std::vector<fl::TextureSize> sizes;
    bool mips;
    int texW, texH, nTex;
    std::vector<int> y0, levels, mipY0;
  } cases[] = {
      {{}, true, 0, 0, 0, {}, {}, {}},
      {{{1, 1}}, true, 1, 1, 1, {0}, {0}, {0}},
      {{{2, 2}}, true, 2, 3, 1, {0}, {1}, {2}},
      {{{4, 4}}, true, 4, 6, 1, {0}, {2}, {4}},  // levels 2 x 2 and 1 x 1 in a band 3 wide
      {{{3, 1}}, true, 3, 2, 1, {0}, {2}, {1}},
      {{{5, 3}, {2, 2}, {1, 1}}, true, 6, 9, 3, {0, 3, 5}, {3, 1, 0}, {6, 8, 0}},  // the band is widest
      {{{5, 3}, {2, 2}, {1, 1}}, false, 5, 6, 3, {0, 3, 5}, {0, 0, 0}, {0, 0, 0}},
      {{{0, 5}, {-3, 2}}, true, 0, 7, 2, {0, 5}, {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    FLFrame f = zeroFrame();
    const uint64_t floats = fl::textureLayout(f, c.sizes, c.mips);
    EXPECT_EQ(f.texW, c.texW) << c.sizes.size();
    EXPECT_EQ(f.texH, c.texH) << c.sizes.size();
    EXPECT_EQ(f.texPitch, 4 * c.texW);
    EXPECT_EQ(f.nTex, c.nTex);
    EXPECT_EQ(floats, uint64_t(4 * c.texW * c.texH));
    for (size_t k = 0; k < c.y0.size(); ++k) {
      EXPECT_EQ(f.texY0[k], c.y0[k]) << k;
      EXPECT_EQ(f.texMips[k], c.levels[k]) << k;
      EXPECT_EQ(f.texMipY0[k], c.mipY0[k]) << k;
    }
  }
  // Twelve textures: the first nine are placed and counted.
  FLFrame f = zeroFrame();
  const std::vector<fl::TextureSize> twelve(12, fl::TextureSize{2, 3});
  fl::textureLayout(f, twelve, false);
  EXPECT_EQ(f.nTex, 9);
  EXPECT_EQ(f.texH, 27);
}

TEST(TextureLayout, AnImageBeyondTheOffsetsIsCountedIn64Bits) {
  // One 30000 x 2236 layer and eight 2236 x 30000 ones with mips: 30004 x 363354 texels.
  std::vector<fl::TextureSize> sizes{{30000, 2236}};
  sizes.insert(sizes.end(), 8, fl::TextureSize{2236, 30000});
  FLFrame f = zeroFrame();
  EXPECT_EQ(fl::textureLayout(f, sizes, true), 4ull * 30004 * 363354);
  EXPECT_EQ(f.texW, 30004);
  EXPECT_EQ(f.texH, 363354);
  // Nine textures of 2^31 - 1 a side with mips would wrap 64 bits: the largest count.
  const std::vector<fl::TextureSize> huge(9, fl::TextureSize{INT32_MAX, INT32_MAX});
  EXPECT_EQ(fl::textureLayout(f, huge, true), UINT64_MAX);
  std::vector<fl::ImageView> views(sizes.size());
  for (size_t k = 0; k < sizes.size(); ++k) views[k] = fl::ImageView{nullptr, sizes[k].width, sizes[k].height, 0, 1};
  fl::LargeArray<float> image(1);
  EXPECT_THROW(fl::packTextures(views, image, true), std::length_error);
  EXPECT_EQ(image.size(), 1u) << "refused before anything is allocated";
  // A small limit refuses a small image likewise.
  Solid s(4, 4, 1, 1, 1, 1);
  EXPECT_THROW(fl::packTextures(std::span(&s.view, 1), image, true, nullptr, 95), std::length_error);
  EXPECT_EQ(fl::packTextures(std::span(&s.view, 1), image, true, nullptr, 96), 16);  // 4 x 6 texels
}

TEST(TextureLayout, TheFirstTextureBeyondALimitIsNamed) {
  // Stacked without mips: 2 x 3 is 24 floats, with 4 x 1 below it 4 x 4 = 64, with 5 x 2 below
  // those 5 x 6 = 120.
  const std::vector<fl::TextureSize> sizes{{2, 3}, {4, 1}, {5, 2}};
  const struct {
    uint64_t limit;
    int32_t beyond;
  } cases[] = {{120, -1}, {119, 2}, {64, 2}, {63, 1}, {24, 1}, {23, 0}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(fl::textureBeyond(sizes, false, c.limit), c.beyond) << c.limit;
  // A 4 x 4 texture's band (2 x 2, 1 x 1) adds 2 rows: 4 x 6 = 96 floats with mips, 64 without.
  const std::vector<fl::TextureSize> one{{4, 4}};
  EXPECT_EQ(fl::textureBeyond(one, true, 95), 0);
  EXPECT_EQ(fl::textureBeyond(one, false, 95), -1);
  // Eight textures of 2^26 pixels are 2^31 floats, one more than the offsets address.
  const std::vector<fl::TextureSize> nine(9, fl::TextureSize{8192, 8192});
  EXPECT_EQ(fl::textureBeyond(nine, false), 7);
  EXPECT_EQ(fl::textureBeyond({}, true), -1);
}

TEST(PackTextures, RowsAreWrittenInPlaceOrLeftEmpty) {
  // Three textures, 2 x 1, 3 x 2 and 1 x 1, stacked without mips in a 3-wide image: each is
  // asked for once, at its first row, with the image's pitch; the second cannot be read.
  const std::vector<fl::TextureSize> sizes{{2, 1}, {3, 2}, {1, 1}};
  fl::LargeArray<float> image;
  std::vector<std::pair<int32_t, size_t>> asked;  // texture, first float
  const auto rows = [&](int32_t k, float* at, size_t pitch) {
    asked.push_back({k, size_t(at - image.data())});
    EXPECT_EQ(pitch, 12u);
    if (k == 1) return false;
    for (int i = 0; i < 4 * sizes[size_t(k)].width; ++i) at[i] = float(k + 1);
    return true;
  };
  int32_t height = 0;
  ASSERT_EQ(fl::packTextures(sizes, rows, image, false, &height), 12);
  ASSERT_EQ(height, 4);
  EXPECT_EQ(asked, (std::vector<std::pair<int32_t, size_t>>{{0, 0}, {1, 12}, {2, 36}}));
  for (size_t i = 0; i < image.size(); ++i)
    EXPECT_EQ(image.data()[i], i < 8 ? 1.0f : i >= 36 && i < 40 ? 3.0f : 0.0f) << i;
}

TEST(PackTextures, PlacesTexturesAndLevelsWhereTheLayoutSays) {
  Solid a(5, 3, 0.25f, 0.5f, 0.75f, 1.0f), b(2, 2, 1.0f, 0.0f, 0.0f, 0.5f), c(1, 1, 0.0f, 1.0f, 0.0f, 1.0f);
  const std::vector<fl::ImageView> views{a.view, b.view, c.view};
  fl::LargeArray<float> image;
  int32_t height = -1;
  const int32_t pitch = fl::packTextures(views, image, true, &height);
  FLFrame f = zeroFrame();
  const std::vector<fl::TextureSize> sizes{{5, 3}, {2, 2}, {1, 1}};
  fl::textureLayout(f, sizes, true);
  ASSERT_EQ(pitch, f.texPitch);
  ASSERT_EQ(pitch, 24);
  ASSERT_EQ(height, f.texH);
  ASSERT_EQ(image.size(), size_t(f.texPitch) * size_t(f.texH));
  // Every texture at its rows; a solid colour keeps its straight colour in every level.
  const Solid* solids[] = {&a, &b, &c};
  for (int k = 0; k < 3; ++k) {
    const float* want = solids[k]->pixels.data();
    for (int y = 0; y < f.texHs[k]; ++y)
      for (int x = 0; x < f.texWs[k]; ++x)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(texel(image, pitch, x, f.texY0[k] + y)[i], want[i]) << k;
    int lw = f.texWs[k], lh = f.texHs[k], column = 0;
    for (int l = 1; l <= f.texMips[k]; ++l) {
      lw = (lw + 1) / 2, lh = (lh + 1) / 2;
      for (int y = 0; y < lh; ++y)
        for (int x = 0; x < lw; ++x)
          for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(texel(image, pitch, column + x, f.texMipY0[k] + y)[i], want[i]) << k << " level " << l;
      column += lw;
    }
  }
  // Nothing lies right of the 2 x 2 texture's rows, nor beyond its one-texel band.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(texel(image, pitch, 2, 3)[i], 0.0f);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(texel(image, pitch, 1, 8)[i], 0.0f);
}

TEST(PackTextures, LevelsAverageColourPremultiplied) {
  // One opaque blue texel in a 2 x 2 block: straight blue at a quarter alpha; a transparent
  // block: transparent black.
  Solid clear(2, 2, 0.7f, 0.7f, 0.7f, 0.0f);
  std::vector<float> blue(16, 0.0f);
  blue[0] = 1.0f, blue[3] = 1.0f;
  const std::vector<fl::ImageView> views{fl::ImageView{blue.data(), 2, 2, 8, 1}, clear.view};
  fl::LargeArray<float> image;
  const int32_t pitch = fl::packTextures(views, image, true);
  ASSERT_EQ(pitch, 8);
  const float* level = texel(image, pitch, 0, 4);
  EXPECT_FLOAT_EQ(level[0], 1.0f);
  EXPECT_FLOAT_EQ(level[1], 0.0f);
  EXPECT_FLOAT_EQ(level[2], 0.0f);
  EXPECT_FLOAT_EQ(level[3], 0.25f);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(texel(image, pitch, 0, 5)[i], 0.0f);

  // A 3 x 3 texture: odd sizes repeat the last column and row. Level 1 is 2 x 2, level 2 1 x 1.
  const float t[9][4] = {{0.5f, 0.25f, 1.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 0.5f},    {0.0f, 1.0f, 0.0f, 0.25f},
                         {0.0f, 0.0f, 0.0f, 0.0f},  {0.25f, 0.5f, 0.75f, 1.0f},  {1.0f, 1.0f, 1.0f, 0.75f},
                         {0.0f, 0.5f, 1.0f, 0.5f},  {0.75f, 0.25f, 0.0f, 0.25f}, {0.5f, 0.5f, 0.5f, 1.0f}};
  std::vector<float> odd(&t[0][0], &t[0][0] + 36);
  const fl::ImageView view{odd.data(), 3, 3, 12, 1};
  const int32_t p3 = fl::packTextures(std::span(&view, 1), image, true);
  ASSERT_EQ(p3, 12);  // the band is 2 + 1 wide, the texture 3
  const struct {
    int x, y;
    float v[4];
  } want[] = {
      {0, 3, {0.5f, 0.3f, 0.7f, 0.625f}},
      {1, 3, {0.75f, 1.0f, 0.75f, 0.5f}},
      {0, 4, {0.25f, 0.4166667f, 0.6666667f, 0.375f}},
      {1, 4, {0.5f, 0.5f, 0.5f, 1.0f}},
      {2, 3, {0.5125f, 0.5375f, 0.625f, 0.625f}},
  };
  for (const auto& w : want)
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(texel(image, p3, w.x, w.y)[i], w.v[i], 1e-6f) << w.x << "," << w.y;
}

TEST(PackTextures, AViewItCannotReadStaysEmpty) {
  // A 4-wide view whose rows are 8 floats apart: its rows would run past the buffer. It keeps its
  // place and stays empty; the texture after it is packed.
  std::vector<float> narrow(8 * 3, 1.0f);
  Solid next(2, 1, 0.5f, 0.5f, 0.5f, 1.0f);
  const std::vector<fl::ImageView> views{fl::ImageView{narrow.data(), 4, 3, 8, 1}, fl::ImageView{nullptr, 3, 2, 12, 1},
                                         next.view};
  fl::LargeArray<float> image;
  int32_t height = 0;
  const int32_t pitch = fl::packTextures(views, image, true, &height);
  ASSERT_EQ(pitch, 16);
  ASSERT_EQ(height, 3 + 2 + 1 + 2 + 1 + 1);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < 4; ++x)
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(texel(image, pitch, x, y)[i], (y == 5 && x < 2) || (y == 9 && x == 0) ? (i == 3 ? 1.0f : 0.5f) : 0.0f)
            << x << "," << y;
  // No textures: an empty image.
  image = fl::LargeArray<float>(3);
  height = -1;
  EXPECT_EQ(fl::packTextures({}, image, true, &height), 0);
  EXPECT_EQ(image.size(), 0u);
  EXPECT_EQ(height, 0);
}

}  // namespace
