// The layer inputs of draw scenes: PNG and JPEG files beside the scene decoded into straight BGRA
// floats, described in the render input as the main effect describes its layers, and every image
// that cannot be used refused with its place and what is wrong.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "render/render_build.h"
#include "support/support.h"
#include "tools/draw-scene/draw_scene.h"

namespace {

// A 2 x 1 PNG, 8 bits RGBA: (255, 0, 0, 255) and (0, 128, 255, 64).
const unsigned char kTwoPixels[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf4, 0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00, 0x11, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x9f, 0xa1, 0xe1, 0xbf, 0x03, 0x00, 0x10, 0xba, 0x03,
    0xbe, 0x47, 0x96, 0x20, 0xa0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
// The header of a 20000 x 10 PNG and an empty image stream.
const unsigned char kWide[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49,
                               0x48, 0x44, 0x52, 0x00, 0x00, 0x4e, 0x20, 0x00, 0x00, 0x00, 0x0a, 0x08, 0x06,
                               0x00, 0x00, 0x00, 0x51, 0x73, 0x6e, 0x4d, 0x00, 0x00, 0x00, 0x08, 0x49, 0x44,
                               0x41, 0x54, 0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01, 0x48, 0x06, 0x89,
                               0xd2, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

std::string bytes(const unsigned char* b, size_t n) { return std::string(reinterpret_cast<const char*>(b), n); }

std::string scene(const std::string& layers) {
  return R"({ "width": 8, "height": 8, "settings": { "clipMinDistance": 0, "clipMinFade": 0 }, "systems": [ { "type": "Texture", "texture": 1,
    "particles": [ { "position": [4, 4, 0], "size": 4 } ] } ], )" +
         layers + " }";
}

// Why a draw refuses a scene with these layers, its images in `dir`, as `flarion-host draw` takes
// it: read, built, its textures packed; "drawn" when nothing refuses it.
std::string refusal(const std::string& text, const fltest::TempDir& dir) {
  try {
    const auto s = flhost::parseDrawScene(text, dir.path());
    fl::RenderBuild b;
    fl::buildRender(s->input, b);
    flhost::packSceneTextures(s->layers, b);
    return "drawn";
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(DrawSceneLayers, ImagesAreReadBesideTheScene) {
  fltest::TempDir dir;
  fltest::writeText(dir.file("two.png"), bytes(kTwoPixels, sizeof kTwoPixels));
  const auto s = flhost::parseDrawScene(scene(R"("textures": ["two.png", "two.png"], "zBuffer": "two.png",
               "obstruction": { "image": "two.png", "matrix": [1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 6, 7], "scale": 2 })"),
                                        dir.path());
  const fl::RenderInput& in = s->input;
  ASSERT_EQ(in.textures.size(), 2u);
  EXPECT_EQ(in.textures[1].width, 2);
  EXPECT_EQ(in.textures[1].height, 1);
  EXPECT_EQ(in.textures[1].aspect, 0.5f);
  EXPECT_EQ(in.particleTextureSlot, std::vector<int32_t>{1});
  ASSERT_TRUE(in.zBufferOn && in.obstructionOn);
  EXPECT_EQ(in.obstruction.scale, 2.0f);
  EXPECT_EQ(in.obstruction.stride, 8);
  EXPECT_EQ(in.obstructionMatrix[9], 5.0f);
  EXPECT_EQ(in.obstructionMatrix[11], 7.0f);
  // The build lays both textures out for the Texture particle.
  fl::RenderBuild b;
  fl::buildRender(in, b);
  EXPECT_EQ(b.frame.texOn, 1);
  EXPECT_EQ(b.frame.nTex, 2);
  EXPECT_EQ(b.frame.obsOn, 1);
  EXPECT_EQ(b.frame.zbOn, 1);
  const flhost::PackedTextures packed = flhost::packSceneTextures(s->layers, b);
  ASSERT_EQ(packed.width, 2);
  ASSERT_EQ(packed.height, 2);
  // Straight BGRA: red, then (0, 128, 255) at alpha 64; each texture in its rows of the packed image.
  const float want[8] = {0, 0, 1, 1, 1, 128 / 255.f, 0, 64 / 255.f};
  for (int i = 0; i < 8; ++i) {
    EXPECT_FLOAT_EQ(in.zBuffer.pixels[i], want[i]) << i;
    EXPECT_FLOAT_EQ(packed.pixels()[i], want[i]) << i;
    EXPECT_FLOAT_EQ(packed.pixels()[8 + i], want[i]) << i;
  }
}

TEST(DrawSceneLayers, RefusesImagesItCannotUse) {
  fltest::TempDir dir;
  const std::string corrupt = bytes(kTwoPixels, 48);  // cut inside the compressed stream
  fltest::writeText(dir.file("corrupt.png"), corrupt);
  fltest::writeText(dir.file("wide.png"), bytes(kWide, sizeof kWide));
  fltest::writeText(dir.file("text.png"), "not an image");
  fltest::writeText(dir.file("two.png"), bytes(kTwoPixels, sizeof kTwoPixels));
  fltest::writeText(dir.file("overlong.jpg"), fltest::jpegOfAnOverlongHuffmanTable());
  fltest::writeText(dir.file("palette.png"),
                    fltest::kPngSignature +
                        fltest::pngChunk(std::string("IHDR\0\0\0\x02\0\0\0\x01\x08\x03\0\0\0", 17)) +
                        fltest::pngChunk("IEND"));
  const struct {
    std::string layers, error;
  } cases[] = {
      // A file that cannot be opened, with the system's reason: missing, or under a file.
      {R"("zBuffer": "missing.png")", "scene.zBuffer: missing.png: cannot open (No such file or directory)"},
      {R"("textures": ["two.png/inner.png"])", "scene.textures[0]: two.png/inner.png: cannot open (Not a directory)"},
      // A JPEG whose Huffman table lists more codes than a table holds; a palette picture without
      // its palette.
      {R"("zBuffer": "overlong.jpg")", "scene.zBuffer: overlong.jpg: corrupt image (Bogus Huffman table definition)"},
      {R"("textures": ["two.png", "overlong.jpg"])",
       "scene.textures[1]: overlong.jpg: corrupt image (Bogus Huffman table definition)"},
      {R"("textures": ["palette.png"])",
       "scene.textures[0]: palette.png: a palette PNG without its palette (no PLTE before its image data)"},
      {R"("zBuffer": ".")", "scene.zBuffer: .: not a regular file"},
      {R"("textures": ["two.png", "corrupt.png"])", "scene.textures[1]: corrupt.png: corrupt image ("},
      {R"("textures": ["text.png"])", "scene.textures[0]: text.png: no PNG or JPEG header found"},
      {R"("textures": ["wide.png"])", "scene.textures[0]: wide.png: 20000 x 10 pixels, more than 16384 a side"},
      {R"("textures": ["two.png"])", "scene.systems[0].texture: no such entry in \"textures\""},
      {R"("textures": "two.png")", "scene.textures: expected a list of PNG or JPEG file names"},
      {R"("textures": ["two.png", "two.png", "two.png", "two.png", "two.png", "two.png", "two.png", "two.png",
          "two.png", "two.png"])",
       "scene.textures: more than 9 textures"},
      {R"("obstruction": null)", "scene.obstruction: expected an object"},
      {R"("obstruction": { "image": "two.png" })", "scene.obstruction: needs \"matrix\""},
      {R"("obstruction": { "image": "two.png", "matrix": [1, 0, 0] })",
       "scene.obstruction.matrix: expected 12 numbers"},
      {R"("obstruction": { "image": "two.png", "matrix": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0], "scale": 0 })",
       "scene.obstruction.scale: must be above 0"},
      {R"("obstruction": { "image": "two.png", "matrix": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0], "tint": 1 })",
       "scene.obstruction: unknown key \"tint\""},
      {R"("obstruction": { "image": "corrupt.png", "matrix": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0] })",
       "scene.obstruction.image: corrupt.png: corrupt image ("},
      {R"("zBuffer": 3)", "scene.zBuffer: expected a PNG or JPEG file name"},
  };
  for (const auto& c : cases) {
    const std::string why = refusal(scene(c.layers), dir);
    EXPECT_NE(why.find(c.error), std::string::npos) << why;
  }
}

// Every file's size is read from its header before any image is decoded: textures that cannot
// be packed into one image the kernels address are refused with the first that does not fit
// named. The files announce 8192 x 8192 and hold no pixels, so a reader that decoded first would
// stop at the first one as corrupt.
TEST(DrawSceneLayers, TexturesThatCannotBePackedAreRefusedBeforeAnyIsDecoded) {
  fltest::TempDir dir;
  fltest::writeText(dir.file("big.png"), fltest::pngHeaderOnly(8192, 8192));
  fltest::writeText(dir.file("two.png"), bytes(kTwoPixels, sizeof kTwoPixels));
  const auto big = [](int n) {  // n entries naming big.png
    std::string list;
    for (int k = 0; k < n; ++k) list += std::string(k ? ", " : "") + "\"big.png\"";
    return list;
  };
  const struct {
    std::string layers, error;
  } cases[] = {
      // Eight of 2^26 pixels make 2^31 floats.
      {R"("textures": [)" + big(9) + "]",
       "scene.textures[7]: big.png: 8192 x 8192 pixels take the packed texture image to 2147483648 floats, more "
       "than its 32-bit offsets address (2147483647)"},
      // Before the obstruction and z-buffer images are decoded as well.
      {R"("zBuffer": "big.png", "obstruction": { "image": "big.png", "matrix": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0] },
          "textures": ["two.png", )" + big(8) + "]",
       "scene.textures[8]: big.png: 8192 x 8192 pixels take the packed texture image to 2147516416 floats"},
      // Seven fit: the headers pass, and the first image decoded is refused as what it is.
      {R"("textures": ["two.png", )" + big(7) + "]", "scene.textures[1]: big.png: corrupt image ("},
  };
  for (const auto& c : cases) {
    const std::string why = refusal(scene(c.layers), dir);
    EXPECT_NE(why.find(c.error), std::string::npos) << why;
  }
}

// Six textures of 8192 x 8192 fit the packed image alone (3 x 2^29 floats) but not with the mip
// levels a Texture card blurred by depth of field reads: the render build, which knows whether
// the levels are needed, refuses the frame with the texture named, and the textures are decoded
// only once it is packed. The files hold no pixels: a texture decoded first would be refused as
// corrupt.
TEST(DrawSceneLayers, TexturesDecodedOnlyWhenPackedAfterTheBuildHasLaidThemOut) {
  fltest::TempDir dir;
  fltest::writeText(dir.file("big.png"), fltest::pngHeaderOnly(8192, 8192));
  const std::string six = R"("big.png", "big.png", "big.png", "big.png", "big.png", "big.png")";
  const std::string blurred = R"({ "width": 64, "height": 64, "camera": { "dof": true, "focusDistance": 100,
    "aperture": 50 }, "textures": [)" + six + R"(], "systems": [ { "type": "Texture", "texture": 5,
    "particles": [ { "position": [32, 32, 0], "size": 30 } ] } ] })";
  EXPECT_EQ(refusal(blurred, dir),
            "render build: texture image beyond 32-bit offsets from texture 5 (8192 x 8192 with mip levels)");
}

}  // namespace
