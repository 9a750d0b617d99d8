// Small render inputs for the render tests: a camera looking down +z at a comp of the output's
// size, so a particle at (x, y, z) lands on pixel (x, y) at depth z + 1000.
#pragma once
#include <cmath>
#include <cstring>

#include "render/render_build.h"

namespace fltest {

inline fl::Camera frontCamera(float compW, float compH) {
  fl::Camera c;
  std::memset(&c, 0, sizeof c);
  const float r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::memcpy(c.rotation, r, sizeof r);
  c.position[0] = compW / 2;
  c.position[1] = compH / 2;
  c.position[2] = -1000.0f;
  c.zoom = 1000.0f;
  c.irisAspect = 1.0f;
  return c;
}

// A Volumetric frame made by hand, w x h at full resolution seen by frontCamera; the grid's
// fields and the arena are the caller's.
inline fl::RenderBuild volumeFrame(int w, int h) {
  fl::RenderBuild b;
  FLFrame& f = b.frame;
  std::memset(&f, 0, sizeof f);
  f.outW = w, f.outH = h, f.outPitch = 4 * w;
  f.tilesX = (w + 15) / 16, f.tilesY = (h + 15) / 16;
  f.dsx = f.dsy = 1, f.compW = float(w), f.compH = float(h);
  f.camCount = 1;
  const fl::Camera c = frontCamera(float(w), float(h));
  std::memcpy(f.cam, c.rotation, sizeof c.rotation);
  std::memcpy(f.cam + 9, c.position, sizeof c.position);
  f.cam[12] = c.zoom;
  f.outMode = FL_OUT_VOLUME;
  f.volOn = 1;
  f.volDensityScale = 1;
  b.workFloats = 7 * uint64_t(w) * uint64_t(h);
  b.volumePass = true;
  return b;
}

struct TestScene {
  fl::FrameParticles particles;
  fl::RenderInput input;

  TestScene(int w, int h) {
    input.particles = &particles;
    input.outW = w;
    input.outH = h;
    input.compW = float(w);
    input.compH = float(h);
    input.cameras.push_back(frontCamera(float(w), float(h)));
    input.settings.clipMinDistance = 0;
    input.settings.clipMinFade = 0;
    input.settings.fogOn = false;
    particles.systems.emplace_back();
  }
  fl::ParticleSystem& system(size_t i = 0) { return particles.systems[i]; }
  // A particle at (x, y) and camera depth `depth`, `size` px across.
  fl::RenderParticle& add(float x, float y, float depth, float size, float opacity = 1.0f, size_t sys = 0) {
    fl::RenderParticle p;
    p.position[0] = x;
    p.position[1] = y;
    p.position[2] = depth - 1000.0f;
    p.size = size;
    p.opacity = opacity;
    p.seed = uint32_t(particles.systems[sys].particles.size() + 1);
    particles.systems[sys].particles.push_back(p);
    return particles.systems[sys].particles.back();
  }
  fl::RenderBuild build(const fl::RenderLimits& limits = {}) const {
    fl::RenderBuild b;
    fl::buildRender(input, b, limits);
    return b;
  }
};

inline const FLItem* items(const fl::RenderBuild& b) {
  return reinterpret_cast<const FLItem*>(b.arena.data() + b.frame.oItems);
}

// A floor (a Face 400 across in the plane y = 0; y points down) seen from 400 units away at 45
// degrees from above, zoom 150, on a 160 x 120 output, with a sphere at (50, -20, 0) and a
// cube at (110, -20, 0), each 40 across, resting on it; occlusion of the given type on, with
// R = 30 and 64 samples. `s` is a TestScene(160, 120).
inline void floorScene(TestScene& s, int aoType) {
  constexpr int kFace = 4, kModel = 5;
  s.input.settings.aoOn = true;
  s.input.settings.aoType = aoType;
  s.input.settings.aoRadius = 15;
  s.input.settings.quality = 3;
  fl::Camera& c = s.input.cameras[0];
  const float h = std::sqrt(0.5f), rot[9] = {1, 0, 0, 0, h, h, 0, -h, h};
  std::memcpy(c.rotation, rot, sizeof rot);
  c.position[0] = 80;
  c.position[1] = -400 * h;
  c.position[2] = -400 * h;
  c.zoom = 150;
  auto add = [&](size_t sys, float x, float y, float z, float size) -> fl::RenderParticle& {
    fl::RenderParticle& p = s.add(0, 0, 0, size, 1.0f, sys);
    p.position[0] = x, p.position[1] = y, p.position[2] = z;
    return p;
  };
  s.system(0).particle.particleType = kFace;
  fl::RenderParticle& floor = add(0, 80, 0, 0, 400);
  floor.rotation[0] = 90;
  floor.color[0] = 0.5f;
  s.particles.systems.resize(3);
  s.system(1).particle.particleType = kModel;
  s.system(1).particle.primitive = 0;  // sphere
  add(1, 50, -20, 0, 40);
  s.system(2).particle.particleType = kModel;
  s.system(2).particle.primitive = 1;  // cube
  add(2, 110, -20, 0, 40);
}

}  // namespace fltest
