// flarion-host draw, run as a user would, on the example scenes of the README.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/exr_image.h"
#include "e2e/png_image.h"
#include "support/support.h"

namespace {

std::string drawExample(const std::string& name) { return fltest::sourcePath("examples/draw/" + name); }

// Straight RGBA bytes of a PNG, red first.
std::vector<int> pixels(const std::string& path, int& w, int& h) {
  std::vector<int> out;
  for (const uint32_t p : fltest::readImage(path, w, h))
    for (int shift : {16, 8, 0, 24}) out.push_back(int((p >> shift) & 0xFF));  // premultiplied
  return out;
}

TEST(FlarionHostDraw, ExampleScenesMatchTheirReferences) {
  fltest::TempDir dir;
  for (const std::string device : {"", " --gpu opencl"})
    for (const char* name :
         {"bokeh", "motion", "clouds-shadows", "zdepth", "shadows", "cards", "instances", "instances-zdepth",
          "replica-faces", "lit-spheres", "hdri", "layers", "textures", "volume", "masks", "shadows-ao",
          "shadows-ao-maps", "shadows-ao-occlusion", "shadows-ao-shadows"}) {
      SCOPED_TRACE(device);
      std::string out;
      const std::string png = dir.file(std::string(name) + ".png");
      ASSERT_EQ(fltest::runCommand(
                    fltest::hostTool() + " draw " + drawExample(std::string(name) + ".json") + " " + png + device, out),
                0)
          << out;
      int w, h;
      fltest::readImage(png, w, h);
      ASSERT_EQ(w, 320);
      ASSERT_EQ(h, 180);
      const fltest::ImageDiff d = fltest::diffImages(png, fltest::fixturePath(std::string("draw/") + name + ".png"));
      EXPECT_TRUE(d.withinTolerance()) << name << ": " << d.beyond2 << " values off by more than 2, worst " << d.worst;
      EXPECT_GT(d.lit, size_t(w * h) / 50) << name << ": nearly empty";
    }
}

// The float image holds what the 8-bit one rounds: premultiplied red, green, blue, alpha.
TEST(FlarionHostDraw, FloatImageAsOpenEXR) {
  fltest::TempDir dir;
  std::string out;
  ASSERT_EQ(
      fltest::runCommand(fltest::hostTool() + " draw " + drawExample("motion.json") + " " + dir.file("m.exr"), out), 0)
      << out;
  ASSERT_EQ(
      fltest::runCommand(fltest::hostTool() + " draw " + drawExample("motion.json") + " " + dir.file("m.png"), out), 0)
      << out;
  int w = 0, h = 0;
  const std::vector<float> rgba = fltest::readExr(dir.file("m.exr"), w, h);
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 180);
  int pw, ph;
  const std::vector<int> png = pixels(dir.file("m.png"), pw, ph);
  ASSERT_EQ(png.size(), rgba.size());
  for (size_t i = 0; i < rgba.size(); ++i) ASSERT_NEAR(rgba[i] * 255.0f, float(png[i]), 1.0f) << i;
}

TEST(FlarionHostDraw, ReportsABadScene) {
  fltest::TempDir dir;
  for (const auto& [gpu, says] : {std::pair{" --gpu cuda", "flarion-host draw: --gpu \"cuda\": expected opencl"},
                                  std::pair{" --gpu", "flarion-host draw: --gpu needs a value"}}) {
    std::string out;
    EXPECT_EQ(
        fltest::runCommand(
            fltest::hostTool() + " draw " + drawExample("motion.json") + " " + dir.file("o.png") + gpu + " 2>&1", out),
        2);
    EXPECT_NE(out.find(says), std::string::npos) << out;
  }
  fltest::writeText(dir.file("s.json"),
                    R"({ "width": 8, "height": 8, "systems": [ { "particles": [ { "size": 4 } ] } ] })");
  std::string out;
  EXPECT_EQ(
      fltest::runCommand(fltest::hostTool() + " draw " + dir.file("s.json") + " " + dir.file("o.png") + " 2>&1", out),
      1);
  EXPECT_NE(out.find("scene.systems[0].particles[0]: needs \"position\" or \"positions\""), std::string::npos) << out;
  fltest::writeText(dir.file("t.json"), R"({ "width": 8, "height": 8, "settings": { "gian": 25 } })");
  EXPECT_EQ(
      fltest::runCommand(fltest::hostTool() + " draw " + dir.file("t.json") + " " + dir.file("o.png") + " 2>&1", out),
      1);
  EXPECT_NE(out.find("scene.settings: unknown key \"gian\""), std::string::npos) << out;

  // Sizes, counts, indices and seeds are whole numbers in their range, never cut or wrapped.
  const struct {
    const char* scene;
    const char* error;
  } wrong[] = {
      {R"({ "width": 100.5, "height": 8 })", "scene.width: expected a whole number from 1 to 16384"},
      {R"({ "width": 8, "height": 1e20 })", "scene.height: expected a whole number from 1 to 16384"},
      {R"({ "width": 8 })", "scene: needs \"width\" and \"height\""},
      {R"({ "width": 8, "height": 8, "samples": 2.5 })", "scene.samples: expected a whole number from 1 to 64"},
      {R"({ "width": 8, "height": 8, "reference": -1 })", "scene.reference: expected a whole number from 0 to 63"},
      {R"({ "width": 8, "height": 8, "systems": [ { "seed": 1e30 } ] })",
       "scene.systems[0].seed: expected a whole number from -2147483648 to 4294967295"},
      {R"({ "width": 8, "height": 8, "systems": [ { "orient": { "upAxis": 3 } } ] })",
       "scene.systems[0].orient.upAxis: choice out of range"},
      {R"({ "width": 8, "height": 8, "systems": [ { "orient": { "to": "Sky" } } ] })",
       "scene.systems[0].orient.to: unknown choice \"Sky\""},
      {R"({ "width": 8, "height": 8, "systems": [ { "orient": { "rotationOverLife": "FL-CURVE 7" } } ] })",
       "scene.systems[0].orient.rotationOverLife: expected a curve's text form"},
      {R"({ "width": 8, "height": 8, "systems": [ { "orient": { "spin": 1 } } ] })",
       "scene.systems[0].orient: unknown key \"spin\""},
      {R"({ "width": 8, "height": 8, "samples": 2, "systems": [ { "transforms": [[1, 0, 0, 0, 1, 0, 0, 0, 1]] } ] })",
       "scene.systems[0].transforms: needs one matrix per motion sample"},
      {R"({ "width": 8, "height": 8, "systems": [ { "particles": [ { "position": [1, 1, 1], "frame": [1, 0, 0] } ] } ] })",
       "scene.systems[0].particles[0].frame: expected 9 numbers"},
      {R"({ "width": 8, "height": 8, "systems": [ { "particles": [ { "position": [1, 1, 1], "life": -1 } ] } ] })",
       "scene.systems[0].particles[0].life: must not be negative"},
      {R"({ "width": 8, "height": 8, "samples": 2, "systems": [ { "faces": [ { "corners": [[0, 0, 0], [1, 0, 0],
         [0, 1, 0]], "positions": [[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 0]] } ] } ] })",
       "scene.systems[0].faces[0].positions: needs three corners a motion sample"},
      {R"({ "width": 8, "height": 8, "systems": [ { "model": { "primitive": "Torus" } } ] })",
       "scene.systems[0].model.primitive: unknown choice \"Torus\""},
      {R"({ "width": 8, "height": 8, "masks": [ { "points": [[0, 0], [4, 0], [4, 4]], "mode": 8 } ] })",
       "scene.masks[0].mode: expected a whole number from 0 to 7"},
      {R"({ "width": 8, "height": 8, "masks": [ {}, { "opacity": 1.5 } ] })",
       "scene.masks[1].opacity: expected a number from 0 to 1"},
      {R"({ "width": 8, "height": 8, "masks": [ { "points": [[0, 0, 0]] } ] })",
       "scene.masks[0].points[0]: expected 2 numbers"},
      {R"({ "width": 8, "height": 8, "settings": { "volumeQuality": -5 } })",
       "scene.settings.volumeQuality: expected a number from 0 to 100"},
      {R"({ "width": 8, "height": 8, "settings": { "volumeQuality": 100.5 } })",
       "scene.settings.volumeQuality: expected a number from 0 to 100"},
      // Read as strictly as project files: each refused with its place.
      {R"({ "width": 8, "height": 8, "width": 9 })", "scene.width: given twice in one object"},
      {R"({ "width": 8, "height": 8, "systems": null })", "scene.systems: expected a list of particle systems"},
      {R"({ "width": 8, "height": 8, "camera": null })", "scene.camera: expected an object"},
      {R"({ "width": 8, "height": 8, "systems": [ { "particles": null } ] })",
       "scene.systems[0].particles: expected a list of particles"},
      {R"({ "width": 8, "height": 8, "systems": [ { "cloud": null } ] })",
       "scene.systems[0].cloud: expected an object"},
      {R"({ "width": 8, "height": 8, "systems": [ { "particles": [ { "position": [1, 2, 3], "size": 1, "size": 2 } ] } ] })",
       "scene.systems[0].particles[0].size: given twice in one object"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{ \"width\": 8, \"height\": 8 }", "scene: not a JSON text"},
      {"{ \"width\": 8, \xEF\xBB\xBF\"height\": 8 }", "scene: not a JSON text"},
  };
  for (const auto& c : wrong) {
    fltest::writeText(dir.file("w.json"), c.scene);
    EXPECT_EQ(
        fltest::runCommand(fltest::hostTool() + " draw " + dir.file("w.json") + " " + dir.file("o.png") + " 2>&1", out),
        1)
        << c.scene;
    EXPECT_NE(out.find(c.error), std::string::npos) << out;
  }
}

// A model file that does not load is drawn as a cube, and the reason is printed.
TEST(FlarionHostDraw, AModelThatDoesNotLoadIsACube) {
  fltest::TempDir dir;
  std::string out;
  for (const char* file : {"missing.obj", "cube.obj"}) {
    const std::string scene =
        R"j({ "width": 64, "height": 64, "settings": { "fogOn": false, "clipMinDistance": 0, "clipMinFade": 0 }, "systems": [
      { "type": "Model", "model": { "source": "File (OBJ)", "file": "FILE" },
        "particles": [ { "position": [32, 32, 0], "size": 20 } ] } ] })j";
    fltest::writeText(dir.file("m.json"),
                      scene.substr(0, scene.find("FILE")) + file + scene.substr(scene.find("FILE") + 4));
    if (std::string(file) == "cube.obj")
      fltest::writeText(dir.file("cube.obj"), "v -1 -1 0\nv 1 -1 0\nv -1 1 0\nf 1 2 3\n");
    ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " draw " + dir.file("m.json") + " " +
                                     dir.file(std::string(file) + ".png") + " 2>&1",
                                 out),
              0)
        << out;
    int w, h;
    const std::vector<int> px = pixels(dir.file(std::string(file) + ".png"), w, h);
    const int centre = 4 * (32 * w + 27), corner = 4 * (32 * w + 37);  // the triangle leaves (37, 32) out
    EXPECT_EQ(px[size_t(centre) + 3], 255) << file;
    if (std::string(file) == "missing.obj") {
      EXPECT_NE(out.find("scene.systems[0].model.file"), std::string::npos) << out;
      EXPECT_NE(out.find("drawn as a cube"), std::string::npos) << out;
      EXPECT_EQ(px[size_t(corner) + 3], 255);
    } else {
      EXPECT_EQ(out.find("drawn as a cube"), std::string::npos) << out;
      EXPECT_EQ(px[size_t(corner) + 3], 0);
    }
  }
}

// Hostile scenes end in a refusal with the place, quickly and in little memory: nesting is
// bounded before the reader recurses, a particle has at most one position per motion sample,
// and a huge key is named by its start and length.
TEST(FlarionHostDraw, RefusesHostileScenes) {
  fltest::TempDir dir;
  const auto refusal = [&](const std::string& scene) {
    fltest::writeText(dir.file("h.json"), scene);
    std::string out;
    EXPECT_EQ(
        fltest::runCommand(fltest::hostTool() + " draw " + dir.file("h.json") + " " + dir.file("o.png") + " 2>&1", out),
        1);
    return out;
  };
  const std::string deep(100000, '[');
  for (const char* key : {"camera", "systems"}) {
    const std::string out = refusal(std::string(R"({ "width": 8, "height": 8, ")") + key + "\": " + deep);
    std::string place = std::string("scene.") + key;  // the root and 63 lists open
    for (int level = 1; level < 64; ++level) place += "[0]";
    EXPECT_NE(out.find(place + ": nested deeper than 64 levels"), std::string::npos) << out.substr(0, 400);
  }
  std::string positions;
  for (int k = 0; k < 65; ++k) positions += std::string(k ? ", " : "") + "[0, 0, 0]";
  EXPECT_NE(refusal(R"({ "width": 8, "height": 8, "systems": [ { "particles": [ { "positions": [)" + positions +
                    "] } ] } ] }")
                .find("scene.systems[0].particles[0].positions: more than 64 positions, one per motion sample"),
            std::string::npos);
  std::string masks;
  for (int k = 0; k < 1025; ++k) masks += std::string(k ? ", " : "") + "{}";
  EXPECT_NE(refusal(R"({ "width": 8, "height": 8, "masks": [)" + masks + "] }").find("scene.masks: more than 1024 masks"),
            std::string::npos);
  const std::string out = refusal(R"({ "width": 8, "height": 8, ")" + std::string(1 << 20, 'k') + R"(": 1 })");
  EXPECT_NE(out.find("scene: unknown key \"" + std::string(64, 'k') + "...(a key of 1048576 bytes)\""),
            std::string::npos)
      << out.substr(0, 400);
  EXPECT_LT(out.size(), 400u);
}

// A byte-order mark before the scene is skipped: the same picture as without it.
TEST(FlarionHostDraw, SkipsAByteOrderMark) {
  fltest::TempDir dir;
  fltest::writeText(dir.file("bom.json"), "\xEF\xBB\xBF" + fltest::readText(drawExample("motion.json")));
  std::string out;
  ASSERT_EQ(fltest::runCommand(
                fltest::hostTool() + " draw " + drawExample("motion.json") + " " + dir.file("a.png") + " 2>&1", out),
            0)
      << out;
  ASSERT_EQ(
      fltest::runCommand(fltest::hostTool() + " draw " + dir.file("bom.json") + " " + dir.file("b.png") + " 2>&1", out),
      0)
      << out;
  EXPECT_EQ(fltest::readText(dir.file("a.png")), fltest::readText(dir.file("b.png")));
}

}  // namespace

namespace {

// A PNG that is only a signature and a header claiming w x h pixels (the decoder does not check
// the header's checksum).
std::string pngHeaderOnly(uint32_t w, uint32_t h) {
  std::string s = "\x89PNG\r\n\x1A\n";
  auto be32 = [&s](uint32_t v) {
    for (int shift : {24, 16, 8, 0}) s += char((v >> shift) & 0xFF);
  };
  be32(13);
  s += "IHDR";
  be32(w);
  be32(h);
  s += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA
  be32(0);
  return s;
}

}  // namespace

// The lights, the HDRI and the lighting settings of a scene are read as strictly as the rest:
// each setting within its parameter's range, at most 256 lights, an HDRI that is there, is a
// picture and is not larger than footage may be.
TEST(FlarionHostDraw, RefusesBadLightingInput) {
  fltest::TempDir dir;
  fltest::writeText(dir.file("corrupt.png"), "\x89PNG\r\n\x1A\n this is no picture");
  fltest::writeText(dir.file("huge.png"), pngHeaderOnly(10000, 10000));
  std::string many;
  for (int i = 0; i < 257; ++i) many += std::string(i ? ", " : "") + "{}";
  const struct {
    std::string scene;
    const char* error;
  } wrong[] = {
      {R"({ "width": 8, "height": 8, "settings": { "rtShadowSamples": 0 } })",
       "scene.settings.rtShadowSamples: expected a number from 1 to 64"},
      {R"({ "width": 8, "height": 8, "settings": { "rtShadowSamples": 64.5 } })",
       "scene.settings.rtShadowSamples: expected a number from 1 to 64"},
      {R"({ "width": 8, "height": 8, "settings": { "shadowThreshold": 100.01 } })",
       "scene.settings.shadowThreshold: expected a number from 0 to 100"},
      {R"({ "width": 8, "height": 8, "settings": { "shadowSoftness": -1 } })",
       "scene.settings.shadowSoftness: expected a number from 0 to 100"},
      {R"({ "width": 8, "height": 8, "settings": { "aoRadius": -1 } })",
       "scene.settings.aoRadius: expected a number from 0 to 10000"},
      {R"({ "width": 8, "height": 8, "settings": { "aoGamma": 1001 } })",
       "scene.settings.aoGamma: expected a number from 0 to 1000"},
      {R"({ "width": 8, "height": 8, "settings": { "sssRadius": 20000 } })",
       "scene.settings.sssRadius: expected a number from 0 to 10000"},
      {R"({ "width": 8, "height": 8, "settings": { "shadowType": "Soft" } })",
       "scene.settings.shadowType: unknown choice \"Soft\""},
      {R"({ "width": 8, "height": 8, "settings": { "aoType": 3 } })", "scene.settings.aoType: choice out of range"},
      {R"({ "width": 8, "height": 8, "settings": { "hdriColor": [1, 1] } })",
       "scene.settings.hdriColor: expected 3 numbers"},
      {R"({ "width": 8, "height": 8, "lights": [ )" + many + " ] }", "scene.lights: more than 256 lights"},
      {R"({ "width": 8, "height": 8, "lights": {} })", "scene.lights: expected a list of lights"},
      {R"({ "width": 8, "height": 8, "lights": [ { "type": "Sun" } ] })",
       "scene.lights[0].type: unknown choice \"Sun\""},
      {R"({ "width": 8, "height": 8, "lights": [ {}, { "falloff": 3 } ] })",
       "scene.lights[1].falloff: choice out of range"},
      {R"({ "width": 8, "height": 8, "lights": [ { "intensity": 1e39 } ] })",
       "scene.lights[0].intensity: beyond the range of a float"},
      {R"({ "width": 8, "height": 8, "lights": [ { "castsShadows": 1 } ] })",
       "scene.lights[0].castsShadows: expected true or false"},
      {R"({ "width": 8, "height": 8, "lights": [ { "glow": 1 } ] })", "scene.lights[0]: unknown key \"glow\""},
      {R"({ "width": 8, "height": 8, "hdri": 3 })", "scene.hdri: expected a file name"},
      {R"({ "width": 8, "height": 8, "hdri": "missing.png" })", "scene.hdri: cannot read"},
      {R"({ "width": 8, "height": 8, "hdri": "corrupt.png" })", "scene.hdri: cannot read"},
      {R"({ "width": 8, "height": 8, "hdri": "huge.png" })", "scene.hdri: \""},
      {R"({ "width": 8, "height": 8, "hdri": "." })", "scene.hdri: cannot read"},
  };
  std::string out;
  for (const auto& c : wrong) {
    fltest::writeText(dir.file("w.json"), c.scene);
    EXPECT_EQ(
        fltest::runCommand(fltest::hostTool() + " draw " + dir.file("w.json") + " " + dir.file("o.png") + " 2>&1", out),
        1)
        << c.scene.substr(0, 200);
    EXPECT_NE(out.find(c.error), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(dir.file("o.png")));
  }
  fltest::writeText(dir.file("w.json"), R"({ "width": 8, "height": 8, "hdri": "huge.png" })");
  fltest::runCommand(fltest::hostTool() + " draw " + dir.file("w.json") + " " + dir.file("o.png") + " 2>&1", out);
  EXPECT_NE(out.find("is too large (10000 x 10000"), std::string::npos) << out;
}

// Lights at the edges of their ranges light the picture without a value that is not finite, on
// the CPU and on the OpenCL device.
TEST(FlarionHostDraw, ExtremeLightsRenderFinitePixels) {
  fltest::TempDir dir;
  fltest::writeText(dir.file("x.json"), R"({ "width": 48, "height": 32,
    "settings": { "fogOn": false, "clipMinDistance": 0, "clipMinFade": 0, "hdriOn": true, "hdriRotateY": 1e6 },
    "hdri": ")" + drawExample("sky.png") + R"(",
    "lights": [
      { "type": "Spot", "position": [12, 16, -100], "coneAngle": -10, "coneFeather": 500, "intensity": 1e6 },
      { "type": "Spot", "position": [36, 16, -100], "coneAngle": 500, "coneFeather": 500, "radius": 0, "falloff": 2 },
      { "type": "Point", "position": [24, 16, 0], "radius": 0, "falloff": 1, "falloffDistance": 0, "intensity": 1e6 },
      { "type": "Parallel", "direction": [0, 0, 0], "intensity": -5 } ],
    "systems": [ { "type": "Feathered Sphere", "feather": 500, "particles": [
      { "position": [12, 16, 0], "size": 20 }, { "position": [24, 16, 0], "size": 20 },
      { "position": [36, 16, 0], "size": 20 } ] } ] })");
  for (const std::string device : {"", " --gpu opencl"}) {
    std::string out;
    ASSERT_EQ(fltest::runCommand(
                  fltest::hostTool() + " draw " + dir.file("x.json") + " " + dir.file("x.exr") + device + " 2>&1", out),
              0)
        << out;
    int w = 0, h = 0;
    const std::vector<float> rgba = fltest::readExr(dir.file("x.exr"), w, h);
    ASSERT_EQ(rgba.size(), size_t(48 * 32 * 4));
    size_t lit = 0;
    for (float v : rgba) {
      ASSERT_TRUE(std::isfinite(v)) << device;
      lit += v > 0;
    }
    EXPECT_GT(lit, 100u) << device;
  }
}

// Colour beyond white (additive light) is written as white at its coverage: the 8-bit picture
// keeps the colour's order of channels instead of wrapping a byte above its alpha.
TEST(FlarionHostDraw, LightBeyondWhiteIsWhiteAtItsCoverage) {
  fltest::TempDir dir;
  fltest::writeText(dir.file("add.json"), R"({ "width": 32, "height": 32,
    "settings": { "fogOn": false, "clipMinDistance": 0, "clipMinFade": 0 },
    "systems": [ { "type": "Circle", "blend": "Additive", "feather": 100, "particles": [
      { "position": [16, 16, 0], "size": 24, "color": [1, 0.6, 0.3] },
      { "position": [16, 16, 0], "size": 24, "color": [1, 0.6, 0.3] },
      { "position": [16, 16, 0], "size": 24, "color": [1, 0.6, 0.3] },
      { "position": [16, 16, 0], "size": 24, "color": [1, 0.6, 0.3] } ] } ] })");
  std::string out;
  ASSERT_EQ(fltest::runCommand(
                fltest::hostTool() + " draw " + dir.file("add.json") + " " + dir.file("add.png") + " 2>&1", out),
            0)
      << out;
  int w, h;
  const std::vector<int> px = pixels(dir.file("add.png"), w, h);
  size_t soft = 0;
  for (size_t i = 0; i < px.size(); i += 4) {
    const int r = px[i], g = px[i + 1], b = px[i + 2], a = px[i + 3];
    EXPECT_TRUE(r >= g && g >= b && r <= a) << i / 4 << ": " << r << " " << g << " " << b << " " << a;
    soft += a > 0 && a < 200 && r == a;  // red beyond white at the feathered edge
  }
  EXPECT_GT(soft, 20u);
}

// Texture layers are sized from their files' headers before any is read whole or decoded, each
// refusal in a few megabytes rather than the gigabytes the files and their pixels would take:
// - nine textures of 2^26 pixels (the most one image may have; eight already make more floats
//   than the packed image's 32-bit offsets address) are refused at once, the first that does not
//   fit named; also when the file is 200 MB long (a PNG whose header is followed by zeros),
//   of which only the start is read;
// - six fit the packed image alone but not with the mip levels a Texture card blurred by depth
//   of field reads: the render build refuses the frame, naming the texture, and no texture has
//   been decoded yet.
TEST(FlarionHostDraw, TexturesThatCannotBePackedAreRefusedBeforeDecoding) {
  fltest::TempDir dir;
  const uint8_t orange[4] = {200, 120, 40, 255};
  fltest::writeSolidPng(dir.file("big.png"), 8192, 8192, orange);
  fltest::writeText(dir.file("long.png"), fltest::pngHeaderOnly(8192, 8192));
  std::filesystem::resize_file(dir.file("long.png"), std::uintmax_t(200) << 20);  // a hole: no disk taken
  const auto names = [](const std::string& file, int n) {
    std::string list;
    for (int k = 0; k < n; ++k) list += std::string(k ? ", " : "") + "\"" + file + "\"";
    return list;
  };
  const struct {
    std::string name, scene, error;
  } cases[] = {
      {"nine", R"({"width": 320, "height": 180, "textures": [)" + names("big.png", 9) + R"(],
         "systems": [{"type": "Texture", "texture": 8, "particles": [{"position": [160, 90, 0], "size": 60}]}]})",
       "draw: scene.textures[7]: big.png: 8192 x 8192 pixels take the packed texture image to 2147483648 floats, "
       "more than its 32-bit offsets address (2147483647)"},
      {"nine-long", R"({"width": 320, "height": 180, "textures": [)" + names("long.png", 9) + R"(],
         "systems": [{"type": "Texture", "texture": 8, "particles": [{"position": [160, 90, 0], "size": 60}]}]})",
       "draw: scene.textures[7]: long.png: 8192 x 8192 pixels take the packed texture image to 2147483648 floats"},
      {"six-blurred",
       R"({"width": 64, "height": 64, "camera": {"dof": true, "focusDistance": 100, "aperture": 50},
         "textures": [)" +
           names("big.png", 6) + R"(],
         "systems": [{"type": "Texture", "texture": 5, "particles": [{"position": [32, 32, 0], "size": 30}]}]})",
       "draw: render build: texture image beyond 32-bit offsets from texture 5 (8192 x 8192 with mip levels)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fltest::writeText(dir.file(c.name + ".json"), c.scene);
    std::string out;
    long peakKiB = 0;
    EXPECT_EQ(
        fltest::runCommandMeasured(
            fltest::hostTool() + " draw " + dir.file(c.name + ".json") + " " + dir.file(c.name + ".png"), out, peakKiB),
        1);
    EXPECT_NE(out.find(c.error), std::string::npos) << out;
    EXPECT_LT(peakKiB, 500 * 1024) << "images read or decoded before their sizes were checked";
    EXPECT_FALSE(std::filesystem::exists(dir.file(c.name + ".png")));
  }
}

// The peak resident memory of drawing `scene` (written as NAME.json) into NAME.png, which must
// succeed.
long drawPeakKiB(const fltest::TempDir& dir, const std::string& name, const std::string& scene) {
  fltest::writeText(dir.file(name + ".json"), scene);
  long peakKiB = 0;
  std::string out;
  EXPECT_EQ(fltest::runCommandMeasured(
                fltest::hostTool() + " draw " + dir.file(name + ".json") + " " + dir.file(name + ".png"), out, peakKiB),
            0)
      << out;
  return peakKiB;
}

// One texture of 4096 x 4096 on a 64 x 64 output: what the frame needs is the packed texture
// image, 4096 x 4096 floats x 4 (256 MiB). The texture is held decoded at its file's 8 bits (64
// MiB) and made floats only in its place in that image, never through a float copy of its own,
// so the draw takes well under one and a half packed images more than a draw without it.
TEST(FlarionHostDraw, ATextureTakesTheMemoryOfItsPlaceInThePackedImage) {
  fltest::TempDir dir;
  const uint8_t blue[4] = {40, 120, 200, 255};
  fltest::writeSolidPng(dir.file("t.png"), 4096, 4096, blue);
  const std::string particle = R"("particles": [{"position": [32, 32, 0], "size": 30}])";
  [[maybe_unused]] const long plainKiB =
      drawPeakKiB(dir, "plain", R"({"width": 64, "height": 64, "systems": [{"type": "Circle", )" + particle + "}]}");
  [[maybe_unused]] const long texturedKiB =
      drawPeakKiB(dir, "textured", R"({"width": 64, "height": 64, "textures": ["t.png"],
    "systems": [{"type": "Texture", "texture": 0, )" + particle + "}]}");
  // The card shows the texture's colour (premultiplied in the picture).
  int w = 0, h = 0;
  const std::vector<int> rgba = pixels(dir.file("textured.png"), w, h);
  ASSERT_EQ(w, 64);
  const std::size_t centre = (32 * 64 + 32) * 4;
  const int alpha = rgba[centre + 3];
  ASSERT_GT(alpha, 100);
  EXPECT_NEAR(rgba[centre + 0], 40 * alpha / 255.0, 1);
  EXPECT_NEAR(rgba[centre + 2], 200 * alpha / 255.0, 1);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // the sanitizers hold shadow memory
  EXPECT_LT(texturedKiB - plainKiB, 3 * 256 * 1024 / 2);
#endif
}

// An HDRI of 4096 x 4096 is one float image of 256 MiB, blue, green, red and alpha, made from the
// picture decoded at its file's 8 bits (64 MiB): the draw takes well under one and a half float
// images more than a draw without it (a float copy of the footage's on the way took two).
TEST(FlarionHostDraw, AnHdriIsOneFloatImage) {
  fltest::TempDir dir;
  const uint8_t sky[4] = {90, 140, 230, 255};
  fltest::writeSolidPng(dir.file("sky.png"), 4096, 4096, sky);
  const std::string rest = R"("settings": {"hdriOn": true, "fogOn": false, "clipMinDistance": 0},
    "lights": [{"type": "Ambient", "color": [1, 1, 1], "intensity": 0.05}],
    "systems": [{"type": "Feathered Sphere", "feather": 10, "particles": [{"position": [32, 32, 0], "size": 40,
    "color": [1, 1, 1]}]}]})";
  [[maybe_unused]] const long plainKiB = drawPeakKiB(dir, "plain", R"({"width": 64, "height": 64, )" + rest);
  [[maybe_unused]] const long litKiB =
      drawPeakKiB(dir, "lit", R"({"width": 64, "height": 64, "hdri": "sky.png", )" + rest);
  // The sky lights the sphere: its blue above its red.
  int w = 0, h = 0;
  const std::vector<int> rgba = pixels(dir.file("lit.png"), w, h);
  ASSERT_EQ(w, 64);
  const std::size_t centre = (32 * 64 + 32) * 4;
  EXPECT_GT(rgba[centre + 2], rgba[centre + 0]);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // the sanitizers hold shadow memory
  EXPECT_LT(litKiB - plainKiB, 3 * 256 * 1024 / 2);
#endif
}

// A picture whose image data goes on far past its rows (a 1 x 1 PNG whose data inflates to 64
// MiB) is inflated only as far as its one row, wherever a scene names it: drawn as the same
// picture without the rest draws, in no more memory.
TEST(FlarionHostDraw, ImageDataPastAPicturesRowsIsNotInflated) {
  fltest::TempDir dir;
  const uint8_t orange[3] = {200, 120, 40};
  fltest::writeText(dir.file("plain.png"), fltest::pngInflatingPastItsRow(orange, 4));
  fltest::writeText(dir.file("bomb.png"), fltest::pngInflatingPastItsRow(orange, std::size_t(64) << 20));
  const std::string sphere =
      R"({"type": "Feathered Sphere", "feather": 10, "particles": [{"position": [32, 32, 0], "size": 40}]})";
  const std::string card = R"({"type": "Texture", "texture": 0, "particles": [{"position": [32, 32, 0], "size": 40}]})";
  const struct {
    std::string name, layers, system;
  } cases[] = {
      {"hdri", R"("hdri": "IMAGE", "settings": {"hdriOn": true}, "lights": [{"type": "Ambient", "intensity": 0.1}])",
       sphere},
      {"zBuffer", R"("zBuffer": "IMAGE")", sphere},
      {"obstruction", R"("obstruction": {"image": "IMAGE", "matrix": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]})", sphere},
      {"texture", R"("textures": ["IMAGE"])", card},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    long peakKiB[2] = {};
    for (const char* image : {"plain", "bomb"}) {
      std::string layers = c.layers;
      layers.replace(layers.find("IMAGE"), 5, std::string(image) + ".png");
      const std::string scene = dir.file(c.name + "-" + image);
      fltest::writeText(scene + ".json",
                        R"({"width": 64, "height": 64, )" + layers + R"(, "systems": [)" + c.system + "]}");
      std::string out;
      ASSERT_EQ(fltest::runCommandMeasured(fltest::hostTool() + " draw " + scene + ".json " + scene + ".png", out,
                                           peakKiB[image[0] == 'b']),
                0)
          << out;
    }
    EXPECT_EQ(fltest::readText(dir.file(c.name + "-bomb.png")), fltest::readText(dir.file(c.name + "-plain.png")));
    EXPECT_LT(peakKiB[1] - peakKiB[0], 24 * 1024) << "the image data inflated past its rows";
  }
}

// Texture files whose header lies more than a megabyte in (a JPEG whose frame header follows 20
// metadata segments of 64 KB, a palette PNG whose palette follows a 2 MB text chunk) are drawn:
// each card shows its texture's colour (premultiplied in the picture, within a few levels for
// the JPEG) in its texture's shape, 32 x 8, four times as wide as high.
TEST(FlarionHostDraw, TexturesWhoseHeaderLiesFarInAreDrawn) {
  fltest::TempDir dir;
  const uint8_t orange[3] = {200, 120, 40}, blue[3] = {40, 120, 200};
  fltest::writeText(dir.file("meta.jpg"), fltest::jpegAfterMetadata(32, 8, orange, 20));
  fltest::writeText(dir.file("text.png"), fltest::palettePngAfterText(32, 8, blue, std::size_t(2) << 20));
  fltest::writeText(dir.file("s.json"), R"({"width": 64, "height": 64, "textures": ["meta.jpg", "text.png"],
    "systems": [{"type": "Texture", "texture": 0, "particles": [{"position": [16, 16, 0], "size": 24}]},
                {"type": "Texture", "texture": 1, "particles": [{"position": [48, 48, 0], "size": 24}]}]})");
  std::string out;
  ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " draw " + dir.file("s.json") + " " + dir.file("s.png"), out), 0)
      << out;
  int w = 0, h = 0;
  const std::vector<int> rgba = pixels(dir.file("s.png"), w, h);
  ASSERT_EQ(w, 64);
  ASSERT_EQ(h, 64);
  const struct {
    int x0, y0;  // the quarter of the output the card lies in
    const uint8_t* rgb;
    double levels;
  } cards[] = {{0, 0, orange, 3}, {32, 32, blue, 1}};
  for (const auto& c : cards) {
    SCOPED_TRACE(c.x0);
    int left = 64, right = -1, top = 64, bottom = -1;
    for (int y = c.y0; y < c.y0 + 32; ++y)
      for (int x = c.x0; x < c.x0 + 32; ++x)
        if (rgba[std::size_t(y * 64 + x) * 4 + 3] > 127)
          left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    ASSERT_GE(right, left);
    const double wide = right - left + 1, high = bottom - top + 1;
    EXPECT_NEAR(wide / high, 4.0, 1.0) << wide << " x " << high;
    const std::size_t centre = std::size_t((c.y0 + 16) * 64 + c.x0 + 16) * 4;
    const int alpha = rgba[centre + 3];
    ASSERT_GT(alpha, 100);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(rgba[centre + std::size_t(k)], c.rgb[k] * alpha / 255.0, c.levels) << k;
  }
}

// JPEG skies the decoder cannot read soundly are refused with the file named, and no picture is
// written: one whose Huffman table lists 1,000 codes where a table holds 256 (it crashed the host),
// and one of 20,000 scans, each a pass over every block, refused at the 257th.
TEST(FlarionHostDraw, HostileJpegSkiesAreRefusedWithTheirFile) {
  fltest::TempDir dir;
  fltest::writeText(dir.file("overlong.jpg"), fltest::jpegOfAnOverlongHuffmanTable());
  fltest::writeText(dir.file("scans.jpg"), fltest::jpegOfManyScans(1024, 20000));
  const struct {
    const char* file;
    std::string why;
  } cases[] = {{"overlong.jpg", "Bogus Huffman table definition"}, {"scans.jpg", "more than 256 scans"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    fltest::writeText(dir.file("s.json"), std::string(R"({ "width": 32, "height": 18, "hdri": ")") + c.file +
                                              R"(", "settings": { "hdriOn": true } })");
    std::string out;
    EXPECT_EQ(
        fltest::runCommand(fltest::hostTool() + " draw " + dir.file("s.json") + " " + dir.file("s.png") + " 2>&1", out),
        1)
        << out;
    EXPECT_NE(out.find("scene.hdri: cannot read \"" + dir.file(c.file) + "\": " + c.why), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(dir.file("s.png")));
  }
}
