// Pixels between host worlds (with padded rows) and float images, and the byte hash of the
// layer key, against values worked out by hand and by an independent script.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "effect/pixel_transfer.h"
#include "host/worlds.h"

namespace {

// Writes one pixel's four channels (alpha, red, green, blue) into a world of any depth.
template <class T>
void put(host::World& w, int32_t x, int32_t y, T a, T r, T g, T b) {
  const T v[4] = {a, r, g, b};
  std::memcpy(w.row(y) + std::size_t(x) * 4 * sizeof(T), v, sizeof v);
}
template <class T>
void get(host::World& w, int32_t x, int32_t y, T out[4]) {
  std::memcpy(out, w.row(y) + std::size_t(x) * 4 * sizeof(T), 4 * sizeof(T));
}

TEST(PixelTransfer, ReadsEachDepthIntoBlueGreenRedAlpha) {
  host::World w8(2, 1, 8), w16(2, 1, 16), w32(2, 1, 32);
  put<uint8_t>(w8, 0, 0, 255, 0, 51, 255);  // alpha 1, red 0, green 0.2, blue 1
  put<uint16_t>(w16, 0, 0, 32768, 16384, 0, 8192);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  put<float>(w32, 0, 0, 0.5f, 2.0f, nan, -inf);
  fl::FloatImage i8, i16, i32;
  fl::readWorldToFloat(*w8.def(), 8, i8);
  fl::readWorldToFloat(*w16.def(), 16, i16);
  fl::readWorldToFloat(*w32.def(), 32, i32);
  ASSERT_EQ(i8.width, 2);
  EXPECT_FLOAT_EQ(i8.pixels[0], 1.0f);  // blue
  EXPECT_FLOAT_EQ(i8.pixels[1], 0.2f);
  EXPECT_EQ(i8.pixels[2], 0.0f);
  EXPECT_FLOAT_EQ(i8.pixels[3], 1.0f);
  EXPECT_EQ((std::vector<float>(i16.pixels.begin(), i16.pixels.begin() + 4)),
            (std::vector<float>{0.25f, 0.0f, 0.5f, 1.0f}));
  EXPECT_EQ((std::vector<float>(i32.pixels.begin(), i32.pixels.begin() + 4)),
            (std::vector<float>{0.0f, 0.0f, 2.0f, 0.5f}));
  EXPECT_EQ(fl::depthOfFormat(PF_PixelFormat_ARGB128), 32);
  EXPECT_EQ(fl::depthOfFormat(PF_PixelFormat_ARGB64), 16);
  EXPECT_EQ(fl::depthOfFormat(PF_PixelFormat_GPU_BGRA128), 8);
}

TEST(PixelTransfer, WritesEachDepth) {
  // blue, green, red, alpha per pixel
  const std::vector<float> src = {0.5f, -0.25f, 1.5f, 1.5f, 0.0f, NAN, 0.2f, 0.5f};
  host::World w8(2, 1, 8), w16(2, 1, 16), w32(2, 1, 32);
  w8.fill(0xAB), w16.fill(0xAB), w32.fill(0xAB);
  fl::writeFloatToWorld(src.data(), 8, *w8.def(), 8);
  fl::writeFloatToWorld(src.data(), 8, *w16.def(), 16);
  fl::writeFloatToWorld(src.data(), 8, *w32.def(), 32);
  uint8_t p8[4], q8[4];
  get(w8, 0, 0, p8), get(w8, 1, 0, q8);
  EXPECT_EQ((std::vector<int>{p8[0], p8[1], p8[2], p8[3]}), (std::vector<int>{255, 255, 0, 128}));
  EXPECT_EQ((std::vector<int>{q8[0], q8[1], q8[2], q8[3]}), (std::vector<int>{128, 51, 0, 0}));
  uint16_t p16[4];
  get(w16, 0, 0, p16);
  EXPECT_EQ((std::vector<int>{p16[0], p16[1], p16[2], p16[3]}), (std::vector<int>{32768, 32768, 0, 16384}));
  float p32[4];
  get(w32, 0, 0, p32);
  EXPECT_EQ((std::vector<float>{p32[0], p32[1], p32[2], p32[3]}), (std::vector<float>{1.0f, 1.5f, -0.25f, 0.5f}));
  // The padding beyond the width is the host's and stays as it was.
  EXPECT_EQ(w8.row(0)[8], 0xAB);
}

TEST(PixelTransfer, PlacesAWorldAtItsOrigin) {
  host::World w(30, 20, 16);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 30; ++x) put<uint16_t>(w, x, y, 32768, uint16_t(x * 100), uint16_t(y * 100), 0);
  w.def()->origin_x = -10;
  w.def()->origin_y = 5;
  fl::FloatImage img;
  img.pixels.assign(7, 9.0f);
  fl::sampleWorldToFloat(w.def(), 16, 100, 100, img);
  ASSERT_EQ(img.width, 100);
  ASSERT_EQ(img.pixels.size(), 100u * 100u * 4u);
  auto at = [&](int x, int y, int c) { return img.pixels[(std::size_t(y) * 100 + std::size_t(x)) * 4 + std::size_t(c)]; };
  // Frame (0, 5) is world (10, 0); frame (19, 24) is world (29, 19); beyond, zeros.
  EXPECT_FLOAT_EQ(at(0, 5, 2), 1000.0f / 32768.0f);
  EXPECT_FLOAT_EQ(at(0, 5, 1), 0.0f);
  EXPECT_FLOAT_EQ(at(19, 24, 2), 2900.0f / 32768.0f);
  EXPECT_FLOAT_EQ(at(19, 24, 1), 1900.0f / 32768.0f);
  EXPECT_FLOAT_EQ(at(19, 24, 3), 1.0f);
  EXPECT_EQ(at(20, 24, 3), 0.0f);
  EXPECT_EQ(at(0, 4, 3), 0.0f);
  EXPECT_EQ(at(0, 25, 3), 0.0f);
  double sum = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) sum += at(x, y, 3);
  EXPECT_EQ(sum, 20.0 * 20.0);  // the 20 x 20 that overlap, alpha 1 each
  // No world: a zero frame; a negative size counts as 0.
  fl::sampleWorldToFloat(nullptr, 8, -3, 4, img);
  EXPECT_EQ(img.width, 0);
  EXPECT_TRUE(img.empty());
}

TEST(PixelTransfer, HashBytes64) {
  // Values from an independent implementation of the lanes-then-tail hash, bytes (i x 37 + 11) mod 256.
  std::vector<uint8_t> data(64);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = uint8_t((i * 37 + 11) & 0xFF);
  const struct {
    std::size_t length;
    uint64_t hash;
  } cases[] = {{0, 0xdd6d629f3f2fb91full},  {1, 0x0b5299ec59b84634ull},  {31, 0xe9a34299e6a5f592ull},
               {32, 0xa0b4a45683bf4e05ull}, {33, 0x83f5d4510e8cf442ull}, {64, 0x5b0778aa9fa3bcebull}};
  for (const auto& c : cases) EXPECT_EQ(fl::hashBytes64(data.data(), c.length), c.hash) << c.length;
}

}  // namespace
