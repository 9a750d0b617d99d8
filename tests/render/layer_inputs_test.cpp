// The frame's layer inputs in the render build: the texture layout and its switches, the
// obstruction plane and its image mapping, the z-buffer's size, scale and placement, and the
// z-buffer hiding what lies behind it in the CPU render. Expected values are worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gpu/FLKernels.h"
#include "render/cpu_renderer.h"
#include "render/layer_inputs.h"
#include "tests/render/scene.h"
#include "tools/flarion-host/parallel_for.h"

namespace {

using fltest::TestScene;

// A w x h image of one straight BGRA colour.
struct Image {
  std::vector<float> pixels;
  fl::ImageView view;
  Image(int32_t w, int32_t h, float b, float g, float r, float a, float scale = 1) {
    for (int32_t i = 0; i < w * h; ++i) pixels.insert(pixels.end(), {b, g, r, a});
    view = fl::ImageView{pixels.data(), w, h, 4 * w, scale};
  }
};

void setMatrix(fl::RenderInput& in, std::initializer_list<float> m) {
  std::copy(m.begin(), m.end(), in.obstructionMatrix);
}

TEST(Invert3x3, InverseIdentityOnFailureAndANullFlag) {
  const float m[9] = {2, 1, 0, 0, 3, 1, 1, 0, 4};  // det 2 (12) - 1 (0 - 1) = 25
  float inv[9];
  bool ok = false;
  fl::invert3x3(m, inv, &ok);
  EXPECT_TRUE(ok);
  const float want[9] = {12 / 25.f, -4 / 25.f, 1 / 25.f, 1 / 25.f, 8 / 25.f, -2 / 25.f, -3 / 25.f, 1 / 25.f, 6 / 25.f};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(inv[i], want[i], 1e-6f) << i;
  const float nan = std::nanf("");
  const float bad[][9] = {
      {nan, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 2, 3, 2, 4, 6, 0, 0, 1}, {1e-7f, 0, 0, 0, 1e-7f, 0, 0, 0, 1e-7f}};
  for (const auto& b : bad) {
    ok = true;
    fl::invert3x3(b, inv, &ok);
    EXPECT_FALSE(ok);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(inv[i], i % 4 == 0 ? 1.0f : 0.0f);
  }
  fl::invert3x3(m, inv, nullptr);  // no flag asked for
  EXPECT_NEAR(inv[0], 12 / 25.f, 1e-6f);
}

TEST(ObstructionLayer, PlaneAndImageMapping) {
  Image layer(40, 40, 0, 0, 0, 1);
  TestScene s(64, 64);
  s.input.obstructionOn = true;
  s.input.obstruction = layer.view;
  setMatrix(s.input, {2, 0, 0, 0, 3, 0, 0, 0, 1, 10, 20, 30});
  fl::RenderBuild b = s.build();
  const FLFrame& f = b.frame;
  ASSERT_EQ(f.obsOn, 1);
  const float row0[4] = {0.5f, 0, 0, -5}, row1[4] = {0, 1 / 3.f, 0, -20 / 3.f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(f.obsInv[i], row0[i], 1e-5f) << i;
    EXPECT_NEAR(f.obsInv[4 + i], row1[i], 1e-5f) << i;
    EXPECT_EQ(f.obsInv[8 + i], 0.0f);
  }
  EXPECT_EQ(f.obsN[0], 0.0f);
  EXPECT_EQ(f.obsN[1], 0.0f);
  EXPECT_EQ(f.obsN[2], 1.0f);
  EXPECT_EQ(f.obsD, 30.0f);
  EXPECT_EQ(f.obsW, 40);
  EXPECT_EQ(f.obsH, 40);
  EXPECT_EQ(f.obsPitch, 160);
  auto pixel = [](const FLFrame& fr, int r) {
    return fr.obsInv[4 * r] * 30 + fr.obsInv[4 * r + 1] * 50 + fr.obsInv[4 * r + 2] * 30 + fr.obsInv[4 * r + 3];
  };
  EXPECT_NEAR(pixel(f, 0), 10.0f, 1e-4f);
  EXPECT_NEAR(pixel(f, 1), 10.0f, 1e-4f);
  // An image at half the layer's resolution: two layer pixels an image pixel.
  Image half(20, 20, 0, 0, 0, 1, 2);
  s.input.obstruction = half.view;
  b = s.build();
  EXPECT_NEAR(pixel(b.frame, 0), 5.0f, 1e-4f);
  EXPECT_NEAR(pixel(b.frame, 1), 5.0f, 1e-4f);

  // x and y shrunk to nearly nothing: the layer's z axis is the plane's normal.
  setMatrix(s.input, {1e-5f, 0, 0, 0, 0.8e-5f, 0.6f, 0, -0.6e-5f, 0.8f, 0, 0, 100});
  b = s.build();
  ASSERT_EQ(b.frame.obsOn, 1);
  EXPECT_NEAR(b.frame.obsN[0], 0.0f, 1e-6f);
  EXPECT_NEAR(b.frame.obsN[1], 0.6f, 1e-6f);
  EXPECT_NEAR(b.frame.obsN[2], 0.8f, 1e-6f);
  EXPECT_NEAR(b.frame.obsD, 80.0f, 1e-4f);
}

TEST(ObstructionLayer, LeftOutWhenItCannotBeUsed) {
  Image layer(40, 40, 0, 0, 0, 1);
  std::vector<std::function<void(fl::RenderInput&)>> cases = {
      [](fl::RenderInput& in) {
        setMatrix(in, {2, 0, 0, 0, 0, 0, 0, 0, 1, 10, 20, 30});
      },  // edge-on: singular
      [](fl::RenderInput& in) { in.obstruction.height = 0; },
      [](fl::RenderInput& in) { in.obstruction.pixels = nullptr; },
      [](fl::RenderInput& in) { in.obstructionOn = false; },
      [](fl::RenderInput& in) { in.obstruction.stride = 4 * 40 - 1; },  // rows shorter than the width
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    TestScene s(64, 64);
    s.input.obstructionOn = true;
    s.input.obstruction = layer.view;
    cases[i](s.input);
    const fl::RenderBuild b = s.build();
    EXPECT_EQ(b.frame.obsOn, 0) << i;
    EXPECT_EQ(b.frame.obsW, 0) << i;
  }
}

TEST(ZBufferLayer, SizeScaleDepthsAndLeftOut) {
  Image depth(64, 32, 0.5f, 0.5f, 0.5f, 1);
  TestScene s(32, 16);
  s.input.zBufferOn = true;
  s.input.zBuffer = depth.view;
  s.input.settings.zMapBlack = 1000;
  s.input.settings.zMapWhite = 0;
  fl::RenderBuild b = s.build();
  FLFrame& f = b.frame;
  ASSERT_EQ(f.zbOn, 1);
  EXPECT_EQ(f.zbW, 64);
  EXPECT_EQ(f.zbH, 32);
  EXPECT_EQ(f.zbPitch, 256);
  EXPECT_EQ(f.zbScaleX, 2.0f);  // twice the output
  EXPECT_EQ(f.zbScaleY, 2.0f);
  EXPECT_EQ(f.zbBlack, 1000.0f);
  EXPECT_EQ(f.zbWhite, 0.0f);
  float z = 0, a = 0;
  fl_zbuffer(&f, depth.pixels.data(), 3, 2, &z, &a);
  EXPECT_NEAR(z, 500.0f, 1e-3f);  // grey 0.5
  EXPECT_EQ(a, 1.0f);
  Image red(64, 32, 0, 0, 1, 1);
  fl_zbuffer(&f, red.pixels.data(), 3, 2, &z, &a);
  EXPECT_NEAR(z, 787.4f, 1e-3f);  // 1000 - 0.2126 x 1000

  for (int i = 0; i < 3; ++i) {
    TestScene t(32, 16);
    t.input.zBufferOn = i != 0;
    t.input.zBuffer = depth.view;
    if (i == 1) t.input.zBuffer.stride = 8;  // rows shorter than the width
    if (i == 2) t.input.zBuffer.height = 0;
    EXPECT_EQ(t.build().frame.zbOn, 0) << i;
  }
}

// Reads the z-buffer pixel each output pixel lands on: its grey encodes (x, y).
TEST(ZBufferLayer, PlacedByTheBuffersOrigins) {
  const int32_t W = 64, H = 32;
  std::vector<float> zb;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const float g = float(y * W + x) / float(W * H);
      zb.insert(zb.end(), {g, g, g, 1});
    }
  auto readAt = [&](const FLFrame& f, int x, int y) {
    float z = 0, a = 0;
    fl_zbuffer(&f, zb.data(), x, y, &z, &a);
    return int(std::lround(z));  // zbBlack 0, zbWhite W x H: the index
  };
  struct Case {
    int outX, outY, layerW, layerH, zbW, zbH, zbX, zbY;
    int x, y, wantX, wantY;
    float scale;
  } cases[] = {
      {8, 4, 64, 32, 64, 32, 0, 0, 0, 0, 8, 4, 1},   // a sub-rectangle output: 1:1 at its offset
      {8, 4, 64, 32, 64, 32, 0, 0, 5, 3, 13, 7, 1},  //
      {8, 4, 64, 32, 64, 32, 2, 1, 5, 3, 11, 6, 1},  // the z-buffer buffer's own origin
      {0, 0, 32, 16, 64, 32, 0, 0, 3, 2, 7, 5, 2},   // a z-buffer layer of twice the size
      {8, 4, 32, 16, 64, 32, 0, 0, 0, 0, 17, 9, 2},  // both: the output's origin at that scale
  };
  for (const Case& c : cases) {
    FLFrame f;
    std::memset(&f, 0, sizeof f);
    f.zbOn = 1, f.zbW = c.zbW, f.zbH = c.zbH, f.zbPitch = 4 * W;
    f.zbBlack = 0, f.zbWhite = float(W * H);
    fl::placeZBuffer(f, c.outX, c.outY, c.layerW, c.layerH, c.zbW, c.zbH, c.zbX, c.zbY);
    EXPECT_EQ(f.zbScaleX, c.scale);
    EXPECT_EQ(f.zbScaleY, c.scale);
    EXPECT_EQ(readAt(f, c.x, c.y), c.wantY * W + c.wantX) << c.outX << " " << c.zbW << " " << c.x;
  }
}

TEST(ZBufferLayer, HidesSpritesBehindItsDepths) {
  Image depth(32, 32, 0.5f, 0.5f, 0.5f, 1);  // depth 500 everywhere
  for (const auto& [spriteDepth, alpha] : {std::pair{400.0f, 1.0f}, std::pair{600.0f, 0.0f}}) {
    TestScene s(32, 32);
    s.input.zBufferOn = true;
    s.input.zBuffer = depth.view;
    s.input.settings.zMapBlack = 1000;
    s.input.settings.zMapWhite = 0;
    s.add(16, 16, spriteDepth, 8);  // on the axis: at the centre at any depth
    const fl::RenderBuild b = s.build();
    std::vector<float> out(size_t(b.frame.outPitch) * 32, -1.0f);
    flhost::ThreadedParallelFor pf(2);
    fl::renderCPU(b, nullptr, nullptr, depth.pixels.data(), out.data(), std::ref(pf));
    EXPECT_EQ(out[size_t(16 * 32 + 16) * 4 + 3], alpha) << spriteDepth;
  }
}

// A scene of Texture particles reading slot 0, blurred by depth of field when `dof` is set.
void textured(TestScene& s, bool slot, bool dof) {
  s.system().particle.particleType = 3;  // Texture
  s.add(8, 8, 1000, 6);
  s.input.textures = {{5, 3, 0.6f, {}}, {2, 2, 1.0f, {}}, {1, 1, 1.0f, {}}};
  s.input.particleTextureSlot = {slot ? 0 : -1};
  if (dof) {
    s.input.settings.cameraDof = true;
    s.input.settings.blurAmount = 100;
    fl::Camera& c = s.input.cameras[0];
    c.dofOn = true, c.focusDistance = 200, c.aperture = 40, c.blurLevel = 1;
  }
}

TEST(FrameTextures, LayoutSwitchesAndLimits) {
  struct {
    bool slot, dof;
    int texOn;
    bool mips;
    int texW, texH;
  } cases[] = {
      {true, false, 1, false, 5, 6},
      {true, true, 1, true, 6, 9},
      {false, true, 0, false, 5, 6},  // sizes but no Texture particle reads one: laid out, off
      {false, false, 0, false, 5, 6},
  };
  for (const auto& c : cases) {
    TestScene s(16, 16);
    textured(s, c.slot, c.dof);
    const fl::RenderBuild b = s.build();
    EXPECT_EQ(b.frame.texOn, c.texOn) << c.slot << c.dof;
    EXPECT_EQ(b.textureMips, c.mips) << c.slot << c.dof;
    EXPECT_EQ(b.frame.nTex, 3);
    EXPECT_EQ(b.frame.texW, c.texW) << c.slot << c.dof;
    EXPECT_EQ(b.frame.texH, c.texH) << c.slot << c.dof;
    EXPECT_EQ(b.frame.texY0[2], 5);
  }
  // The image must fit the 32-bit offsets: 4 x 15 x 15 floats pass a limit of 900, 16 x 16 do not.
  TestScene s(4, 4);
  textured(s, true, false);
  fl::RenderLimits limits;
  limits.maxWords = 900;
  s.input.textures = {{15, 15, 1, {}}};
  EXPECT_NO_THROW(s.build(limits));
  s.input.textures = {{16, 16, 1, {}}};
  EXPECT_THROW(s.build(limits), std::length_error);
  // The refusal names the first texture that does not fit: 15 x 15 and 2 x 2 stack to 15 x 17,
  // 1020 floats.
  s.input.textures = {{15, 15, 1, {}}, {2, 2, 1, {}}};
  try {
    s.build(limits);
    ADD_FAILURE() << "built";
  } catch (const std::length_error& e) {
    EXPECT_EQ(std::string(e.what()), "render build: texture image beyond 32-bit offsets from texture 1 (2 x 2)");
  }
  // No Texture particle reads it: the image is neither packed nor read, and the frame builds.
  TestScene unread(4, 4);
  textured(unread, false, false);
  unread.input.textures = {{16, 16, 1, {}}};
  fl::RenderBuild b;
  ASSERT_NO_THROW(b = unread.build(limits));
  EXPECT_EQ(b.frame.texOn, 0);
  EXPECT_EQ(b.frame.texW, 16);
  EXPECT_GT(b.frame.nItems, 0) << "the card is drawn, plain";
  // One 30000 x 2236 texture and eight 2236 x 30000 ones with mips wrap the offsets at any limit.
  TestScene big(16, 16);
  textured(big, true, true);
  big.input.textures.assign(9, fl::TextureInfo{2236, 30000, 1, {}});
  big.input.textures[0] = {30000, 2236, 1, {}};
  EXPECT_THROW(big.build(), std::length_error);
}

}  // namespace
