// The host's worlds and the suites that describe and copy them.
#include <gtest/gtest.h>

#include "host/host.h"
#include "host/worlds.h"
#include "pf_world.h"

namespace {

// The suite pointer arrives untyped and is cast to Suite unchecked, so the type must be the struct
// that belongs to this name and version. Each acquire needs a ReleaseSuite with the same name and
// version.
template <typename Suite>
const Suite* acquire(host::Host& h, const char* name, int32_t version) {
  const void* t = nullptr;
  EXPECT_EQ(h.basicSuite()->AcquireSuite(name, version, &t), kSPNoError);
  return static_cast<const Suite*>(t);
}

TEST(Worlds, FormatsAndLayout) {
  host::Host h;
  const auto* ws = acquire<PF_WorldSuite2>(h, kPFWorldSuite, kPFWorldSuiteVersion2);
  // Bits per channel, the format the suite must report, bytes per pixel (four channels, so 16 bits
  // give 8) and whether the deep flag is set, which holds for 32 bits as well as 16.
  const std::tuple<int32_t, PF_PixelFormat, int32_t, bool> depths[] = {
      {8, PF_PixelFormat_ARGB32, 4, false}, {16, PF_PixelFormat_ARGB64, 8, true}, {32, PF_PixelFormat_ARGB128, 16, true}};
  for (const auto& [bits, format, bpp, deep] : depths) {
    host::World w(5, 3, bits);
    PF_PixelFormat f = PF_PixelFormat_INVALID;
    ASSERT_EQ(ws->PF_GetPixelFormat(w.def(), &f), PF_Err_NONE);
    EXPECT_EQ(f, format);
    EXPECT_EQ(w.bytesPerPixel(), bpp);
    // Only a lower bound, since a row may be longer than its pixels: at 8 bits, five pixels need
    // at least 20 bytes.
    EXPECT_GE(w.def()->rowbytes, 5 * bpp);
    EXPECT_EQ(bool(w.def()->world_flags & PF_WorldFlag_DEEP), deep);
  }
  // A zeroed struct that no host::World stands behind: the suite must refuse it, as it does null,
  // and not report a format.
  PF_EffectWorld stranger{};
  PF_PixelFormat f;
  EXPECT_EQ(ws->PF_GetPixelFormat(&stranger, &f), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(ws->PF_GetPixelFormat(nullptr, &f), PF_Err_BAD_CALLBACK_PARAM);
  h.basicSuite()->ReleaseSuite(kPFWorldSuite, kPFWorldSuiteVersion2);
  EXPECT_EQ(h.leaks(), "");
}

TEST(Worlds, CopyChecksItsRectangles) {
  host::Host h;
  const auto* ts = acquire<PF_WorldTransformSuite1>(h, kPFWorldTransformSuite, kPFWorldTransformSuiteVersion1);
  host::World a(4, 4, 8), b(4, 4, 8), c(4, 4, 16), small(2, 2, 8);
  // Every byte gets a value of its own, from 0 to 3 * 16 + 15 = 63, so a copied byte tells which
  // row and column it came from.
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t i = 0; i < 16; ++i) a.row(y)[i] = uint8_t(y * 16 + i);
  ASSERT_EQ(ts->copy(nullptr, a.def(), b.def(), nullptr, nullptr), PF_Err_NONE);
  EXPECT_EQ(b.rowBytes(), a.rowBytes());
  // A rectangle onto another place: pixel (1, 1) of a to (0, 0) of small.
  PF_Rect from{1, 1, 3, 3}, to{0, 0, 2, 2};
  ASSERT_EQ(ts->copy(nullptr, a.def(), small.def(), &from, &to), PF_Err_NONE);
  EXPECT_EQ(small.row(0)[0], 16 + 4);
  // The last byte of small comes from pixel (2, 2) of a, which takes bytes 8 to 11 of row 2: 32 +
  // 11 = 43.
  EXPECT_EQ(small.row(1)[7], 32 + 11);
  PF_Rect beyond{2, 2, 6, 6};
  EXPECT_EQ(ts->copy(nullptr, a.def(), b.def(), &beyond, &beyond), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(ts->copy(nullptr, a.def(), small.def(), nullptr, nullptr), PF_Err_BAD_CALLBACK_PARAM);  // sizes differ
  EXPECT_EQ(ts->copy(nullptr, a.def(), c.def(), nullptr, nullptr), PF_Err_BAD_CALLBACK_PARAM);      // formats differ
  PF_EffectWorld stranger{};
  EXPECT_EQ(ts->copy(nullptr, &stranger, b.def(), nullptr, nullptr), PF_Err_BAD_CALLBACK_PARAM);
  h.basicSuite()->ReleaseSuite(kPFWorldTransformSuite, kPFWorldTransformSuiteVersion1);
  // The two copies that succeeded and the four that were refused are all counted.
  EXPECT_EQ(h.calls.count("copy"), 6);
}

}  // namespace
