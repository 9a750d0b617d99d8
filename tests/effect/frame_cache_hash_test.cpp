/*
 * Pins down which parts of a snapshot move the frame hash and which leave it alone. One filled
 * scene is the common start: its hash is compared with a fixed number, then single changes are
 * applied to it and the hash must either stay or move. Each change gets a freshly filled snapshot,
 * so no case sees what another did. The content value is held constant except in one check, so a
 * difference between two hashes comes from the snapshots. A value newly mixed into the hash needs
 * a case among the changes that count, and moves the fixed number as well.
 */
#include "effect/frame_cache_hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// The fixed number in Golden holds for this content value only; changing it means working out that
// number again.
constexpr uint64_t kContent = 0x0123456789abcdefull;

// Gives both sides of a comparison the same content value, so unequal results can come only from
// the snapshots.
uint64_t hashOf(const fl::Snapshot& s) { return fl::frameCacheHash(s, kContent); }

// The inputs of the golden; the value was worked out by a short script from the mixing rules.
void goldenScene(fl::Snapshot& s) {
  // Time and value differ on purpose: swapping the pair (1.0, 2.5) to (2.5, 1.0) must give another
  // hash, which two equal numbers could not show.
  s.remapTimes = {1.0};
  s.remapValues = {2.5};
  s.cameras = {fl::defaultCamera(1920, 1080)};
  s.textureSlotsUsed = {-1};
  // Two entries, because a later case writes index 1 and turns its -1 into 0.
  s.particleTextureSlot = {0, -1};
  fl::Mask m;
  // Three points, since the cases index up to points[2]. Moving the last y from 20 to 21 must
  // change the hash, while moving a z from 7 to 99 must not.
  m.points = {{0, 0, 7}, {10, 0, 7}, {10, 20, 7}};
  m.mode = 2;
  m.inverted = true;
  m.opacity = 0.5f;
  // The two feathers differ so that swapping them to (4, 3) is a real change and tests their
  // order.
  m.feather = {3, 4};
  m.expansion = -1.5f;
  s.masks = {m};
  s.cacheFileBase = "/tmp/FL_k";
}

// Guards the mixing itself: the other tests compare hashes with one another and would still pass
// if the order of the fields or the mixing steps changed throughout. Settings that the scene
// leaves alone enter with their defaults, so a new default for a mixed setting moves this number
// too.
TEST(FrameCacheHash, Golden) {
  fl::Snapshot s;
  goldenScene(s);
  EXPECT_EQ(hashOf(s), 0x31569142bf041b08ull);
  // The content value must count as well: one more than before, with the same scene, gives another
  // hash.
  EXPECT_NE(fl::frameCacheHash(s, kContent + 1), hashOf(s));
}

// Builds a quiet NaN with chosen low bits. The bits are copied with memcpy because a numeric
// conversion from the integer would give a large ordinary number instead.
double nanWithPayload(uint64_t payload) {
  const uint64_t bits = 0x7FF8000000000000ull | payload;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

TEST(FrameCacheHash, ValuesThatMixAlikeAndApart) {
  fl::Snapshot a, b;
  // The two zeros differ in their sign bit but compare equal, so the hash must treat them as one
  // value; mixing the raw bits unchanged would split them.
  a.settings.remapTime = -0.0;
  b.settings.remapTime = 0.0;
  EXPECT_EQ(hashOf(a), hashOf(b));
  // NaNs are not folded together as the zeros are: payloads 1 and 2 differ only in their lowest
  // bits and must still hash apart.
  a.settings.remapTime = nanWithPayload(1);
  b.settings.remapTime = nanWithPayload(2);
  EXPECT_NE(hashOf(a), hashOf(b));
  // An empty cache file base still ends the stream with its 0xFF bytes: it differs from a text
  // of one byte 0xFF, which would collide were the terminator left out.
  fl::Snapshot empty, ff;
  ff.cacheFileBase = "\xFF";
  EXPECT_NE(hashOf(empty), hashOf(ff));
}

// Each change here touches a value that must not count under the conditions set up first. The lens
// values are ignored while depth of field is off, and the obstruction matrix while the obstruction
// is not checked out; the other test shows that both switches themselves count.
TEST(FrameCacheHash, WhatIsNotMixed) {
  fl::Snapshot base;
  goldenScene(base);
  base.cameras[0].dofOn = false;
  // The light layer index case writes lights[0], so one light has to exist.
  base.lights = {fl::Light{}};
  const uint64_t h = hashOf(base);
  const std::vector<std::pair<std::string, std::function<void(fl::Snapshot&)>>> changes = {
      {"lens with DOF off", [](fl::Snapshot& s) { s.cameras[0].aperture = 9, s.cameras[0].irisBlades = 6; }},
      {"obstruction not checked out",
       [](fl::Snapshot& s) { s.obstructionMatrix[0] = 3, s.obstructionTranslation[2] = 4; }},
      {"light layer index", [](fl::Snapshot& s) { s.lights[0].layerIndex = 5; }},
      {"mask point z", [](fl::Snapshot& s) { s.masks[0].points[1].z = 99; }},
      {"frame time and key", [](fl::Snapshot& s) { s.time = 4, s.frameDuration = 0.5, s.instanceKey = "other"; }},
      {"camera times and output",
       [](fl::Snapshot& s) { s.cameraTimes = {3}, s.outputRect[2] = 7, s.downsample[0] = 0.5f; }},
  };
  for (const auto& [name, change] : changes) {
    fl::Snapshot s;
    goldenScene(s);
    // Repeats the setup of the base exactly. Leaving out the light, for instance, would change the
    // hash by itself and fail every case whatever its change did.
    s.cameras[0].dofOn = false;
    s.lights = {fl::Light{}};
    change(s);
    EXPECT_EQ(hashOf(s), h) << name;
  }
}

// Each case must really alter its value: one that writes what the scene or the default already
// holds leaves the hash equal and fails. A changed default can therefore break a case here while
// the hash is still right.
TEST(FrameCacheHash, EveryMixedValueCounts) {
  using Change = std::function<void(fl::Snapshot&)>;
  // Turns a change to the settings into a change to the whole snapshot, so both kinds fit in one
  // table. The function is captured by value because the parameter is gone by the time the table
  // is run.
  auto settings = [](std::function<void(fl::MainSettings&)> f) {
    return Change([f](fl::Snapshot& s) { f(s.settings); });
  };
  const std::vector<std::pair<std::string, Change>> changes = {
      {"timeRemapOn", settings([](auto& m) { m.timeRemapOn = true; })},
      {"remapTime", settings([](auto& m) { m.remapTime = 1; })},
      {"quality", settings([](auto& m) { m.quality = 1; })},
      {"renderOutput", settings([](auto& m) { m.renderOutput = 1; })},
      {"loopOn", settings([](auto& m) { m.loopOn = false; })},
      {"loopStart", settings([](auto& m) { m.loopStart = 1; })},
      {"loopDuration", settings([](auto& m) { m.loopDuration = 1; })},
      {"hdriOn", settings([](auto& m) { m.hdriOn = true; })},
      {"hdriColor", settings([](auto& m) { m.hdriColor[2] = 1; })},
      {"hdriRotateX", settings([](auto& m) { m.hdriRotateX = 1; })},
      {"hdriRotateY", settings([](auto& m) { m.hdriRotateY = 1; })},
      {"hdriRotateZ", settings([](auto& m) { m.hdriRotateZ = 1; })},
      {"aoOn", settings([](auto& m) { m.aoOn = true; })},
      {"aoBlur", settings([](auto& m) { m.aoBlur = true; })},
      {"aoType", settings([](auto& m) { m.aoType = 0; })},
      {"aoRadius", settings([](auto& m) { m.aoRadius = 1; })},
      {"aoIntensity", settings([](auto& m) { m.aoIntensity = 1; })},
      {"aoGamma", settings([](auto& m) { m.aoGamma = 1; })},
      {"aoColor", settings([](auto& m) { m.aoColor[1] = 1; })},
      {"motionBlurOn", settings([](auto& m) { m.motionBlurOn = false; })},
      {"subframeSample", settings([](auto& m) { m.subframeSample = false; })},
      {"shutterAngle", settings([](auto& m) { m.shutterAngle = 1; })},
      {"shutterPhase", settings([](auto& m) { m.shutterPhase = 1; })},
      {"samplesPerFrame", settings([](auto& m) { m.samplesPerFrame = 1; })},
      {"motionBlurGain", settings([](auto& m) { m.motionBlurGain = 1; })},
      {"cameraDof", settings([](auto& m) { m.cameraDof = false; })},
      {"blurAmount", settings([](auto& m) { m.blurAmount = 1; })},
      {"clipToLayerMasks", settings([](auto& m) { m.clipToLayerMasks = false; })},
      {"shadowsOn", settings([](auto& m) { m.shadowsOn = false; })},
      {"shadowType", settings([](auto& m) { m.shadowType = 1; })},
      {"rtShadowSamples", settings([](auto& m) { m.rtShadowSamples = 1; })},
      {"shadowThreshold", settings([](auto& m) { m.shadowThreshold = 1; })},
      {"shadowSoftness", settings([](auto& m) { m.shadowSoftness = 1; })},
      {"volumeQuality", settings([](auto& m) { m.volumeQuality = 1; })},
      {"sssOn", settings([](auto& m) { m.sssOn = true; })},
      {"sssColor", settings([](auto& m) { m.sssColor[0] = 1; })},
      {"sssRadius", settings([](auto& m) { m.sssRadius = 1; })},
      {"fog2dShading", settings([](auto& m) { m.fog2dShading = false; })},
      {"fogOn", settings([](auto& m) { m.fogOn = false; })},
      {"fogOpacity", settings([](auto& m) { m.fogOpacity = 1; })},
      {"fogColor", settings([](auto& m) { m.fogColor[0] = 0; })},
      {"fogStart", settings([](auto& m) { m.fogStart = 1; })},
      {"fogEnd", settings([](auto& m) { m.fogEnd = 1; })},
      {"zMapBlack", settings([](auto& m) { m.zMapBlack = 1; })},
      {"zMapWhite", settings([](auto& m) { m.zMapWhite = 1; })},
      {"clipMinDistance", settings([](auto& m) { m.clipMinDistance = 1; })},
      {"clipMinFade", settings([](auto& m) { m.clipMinFade = 1; })},
      {"clipMaxDistance", settings([](auto& m) { m.clipMaxDistance = 1; })},
      {"clipMaxFade", settings([](auto& m) { m.clipMaxFade = 1; })},
      {"renderer2d", settings([](auto& m) { m.renderer2d = 1; })},
      {"volumeCache", settings([](auto& m) { m.volumeCache = 1; })},
      {"simulation", settings([](auto& m) { m.simulation = 1; })},
      {"simQuality", settings([](auto& m) { m.simQuality = 1; })},
      {"autoCache", settings([](auto& m) { m.autoCache = false; })},
      {"gravity", settings([](auto& m) { m.gravity = 1; })},
      {"collisions", settings([](auto& m) { m.collisions = true; })},
      {"worldScale", settings([](auto& m) { m.worldScale = 1; })},
      {"marginThreshold", settings([](auto& m) { m.marginThreshold = 1; })},
      {"cacheLimitGb", settings([](auto& m) { m.cacheLimitGb = 1; })},
      {"cacheParameters", settings([](auto& m) { m.cacheParameters = false; })},
      {"linkLayersExpression", settings([](auto& m) { m.linkLayersExpression = 2; })},
      // Neighbours of one type swapped: the order counts.
      {"hdri rotations swapped", settings([](auto& m) { m.hdriRotateX = 1, m.hdriRotateY = 0; })},
      {"fog start and end swapped", settings([](auto& m) { std::swap(m.fogStart, m.fogEnd); })},
      {"remap pair", [](fl::Snapshot& s) { s.remapValues[0] = 2.75; }},
      {"remap pair swapped", [](fl::Snapshot& s) { s.remapTimes[0] = 2.5, s.remapValues[0] = 1.0; }},
      {"camera zoom", [](fl::Snapshot& s) { s.cameras[0].zoom = 1; }},
      {"lens with DOF on", [](fl::Snapshot& s) { s.cameras[0].dofOn = true; }},
      {"light", [](fl::Snapshot& s) { s.lights.push_back(fl::Light{}); }},
      {"hdri checked out", [](fl::Snapshot& s) { s.hdriCheckedOut = true; }},
      {"z buffer checked out", [](fl::Snapshot& s) { s.zBufferCheckedOut = true; }},
      {"obstruction checked out", [](fl::Snapshot& s) { s.obstructionCheckedOut = true; }},
      {"texture slot", [](fl::Snapshot& s) { s.textureSlotsUsed[0] = 2; }},
      {"particle slot", [](fl::Snapshot& s) { s.particleTextureSlot[1] = 0; }},
      {"comp size", [](fl::Snapshot& s) { s.compSize[1] = 720; }},
      {"layer size", [](fl::Snapshot& s) { s.layerSize[0] = 720; }},
      {"mask mode", [](fl::Snapshot& s) { s.masks[0].mode = 3; }},
      {"mask linear feather", [](fl::Snapshot& s) { s.masks[0].linearFeather = true; }},
      {"mask point", [](fl::Snapshot& s) { s.masks[0].points[2].y = 21; }},
      {"mask feather swapped", [](fl::Snapshot& s) { std::swap(s.masks[0].feather.x, s.masks[0].feather.y); }},
      {"cache file base", [](fl::Snapshot& s) { s.cacheFileBase += "x"; }},
  };
  fl::Snapshot base;
  goldenScene(base);
  const uint64_t h = hashOf(base);
  for (const auto& [name, change] : changes) {
    // Starts again from the filled scene, so a value missing from the hash cannot be hidden by an
    // earlier change that did count.
    fl::Snapshot s;
    goldenScene(s);
    change(s);
    EXPECT_NE(hashOf(s), h) << name;
  }
  // With the obstruction checked out its matrix counts too.
  fl::Snapshot on, moved;
  goldenScene(on);
  goldenScene(moved);
  // Both snapshots get the flag, so the translation alone can set them apart. Comparing with the
  // base scene would prove only that the flag counts.
  on.obstructionCheckedOut = moved.obstructionCheckedOut = true;
  moved.obstructionTranslation[0] = 1;
  EXPECT_NE(hashOf(on), hashOf(moved));
}

}  // namespace
