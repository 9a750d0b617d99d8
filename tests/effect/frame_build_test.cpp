// The frame build: cameras per motion sample, the direct and the step-wise road, the particles of
// hand-made births reaching the render build the same on any number of threads, the frame's own
// Emitter births counted by hand, and stops and out-of-memory passing through with everything
// the build made released.
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <vector>

#include "effect/frame_build.h"
#include "effect/time_base.h"
#include "sim/sim_fixture.h"
#include "sim/state_cache.h"
#include "sim/workers.h"
#include "support/scene_builder.h"
#include "tables/emitter_table.h"
#include "tables/particle_table.h"

namespace {

struct FrameBuild : ::testing::Test {
  fltest::SceneBuilder b = simtest::oneSystem();
  simtest::HandEmitter emitter;
  fl::RenderRequest request;
  fl::LayerImage layer;
  void SetUp() override {
    emitter.perFrame = 200;  // enough births for the particle workers to start
    request.time = 1.0;
    request.frameDuration = 1.0 / 30.0;
    request.outputWidth = 320, request.outputHeight = 180;
    request.compSize[0] = 320, request.compSize[1] = 180;
    request.settings.motionBlurOn = false;
    layer.width = 320, layer.height = 180;
  }
  fl::Snapshot& scene() {
    fl::Snapshot& s = b.snapshot->systems.empty() ? b.finish() : *b.snapshot;
    request.systems = s.systems;
    return s;
  }
};

TEST_F(FrameBuild, OneCameraPerSampleAskedAtTheRawTime) {
  // 180 degrees at phase -90 over three samples: 1 - d/4, 1, 1 + d/4 (d = 1/30), remapped to
  // twice the time; the cameras are asked at the raw times all the same.
  request.settings.motionBlurOn = true;
  request.settings.shutterAngle = 180;
  request.settings.shutterPhase = -90;
  request.settings.samplesPerFrame = 3;
  request.settings.timeRemapOn = true;
  request.timeMap = [](double t) { return 2 * t; };
  std::vector<double> asked;
  request.cameraAt = [&](double t) {
    asked.push_back(t);
    fl::Camera c = fl::defaultCamera(320, 180);
    c.zoom = float(t);
    return c;
  };
  fl::FrameParticles particles;
  const fl::MotionSamples samples = fl::makeMotionSamples(
      1.0, fl::makeTimeBase(request.settings, request.frameDuration), request.settings, request.timeMap);
  const fl::RenderInput in = fl::makeRenderInput(request, particles, samples);
  const double d = 1.0 / 30.0;
  ASSERT_EQ(asked.size(), 3u);
  const double expected[3] = {1 - d / 4, 1, 1 + d / 4};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(asked[std::size_t(i)], expected[i], 1e-12);
    EXPECT_EQ(in.cameras[std::size_t(i)].zoom, float(asked[std::size_t(i)]));
  }
  // A Model turns by the samples' simulation times: the remapped ones.
  ASSERT_EQ(in.simTimes.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(in.simTimes[std::size_t(i)], 2 * expected[i], 1e-12);
  EXPECT_EQ(in.sampleCount, 3);
  EXPECT_EQ(in.referenceIndex, 1);
  EXPECT_EQ(in.particles, &particles);

  // Without a camera function: the comp's default camera, a 50 mm lens on 36 mm film.
  request.cameraAt = nullptr;
  request.compSize[0] = 720, request.compSize[1] = 480;
  const fl::RenderInput plain = fl::makeRenderInput(request, particles, samples);
  ASSERT_EQ(plain.cameras.size(), 3u);
  const float zoom = 720.0f * 50.0f / 36.0f;
  for (const fl::Camera& c : plain.cameras) {
    EXPECT_FLOAT_EQ(c.zoom, 1000.0f);
    EXPECT_FLOAT_EQ(c.zoom, zoom);
    EXPECT_EQ((std::vector<float>{c.position[0], c.position[1], c.position[2]}),
              (std::vector<float>{360.0f, 240.0f, -c.zoom}));
    EXPECT_EQ((std::vector<float>(c.rotation, c.rotation + 9)), (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(c.frameWidth, 720.0f);
    EXPECT_FALSE(c.dofOn);
  }
}

TEST_F(FrameBuild, TheRequestReachesTheRenderInput) {
  request.textures = {{64, 32, 0.5f, {}}};
  request.particleTextureSlot = {0};
  request.obstructionOn = true;
  request.obstructionMatrix[9] = 7;
  request.downsample[0] = 2;
  request.origin[1] = -3;
  request.masks.resize(2);
  fl::FrameParticles particles;
  const fl::RenderInput in = fl::makeRenderInput(request, particles, fl::MotionSamples{});
  ASSERT_EQ(in.textures.size(), 1u);
  EXPECT_EQ(in.textures[0].height, 32);
  EXPECT_EQ(in.particleTextureSlot, std::vector<int32_t>{0});
  EXPECT_TRUE(in.obstructionOn);
  EXPECT_EQ(in.obstructionMatrix[9], 7.0f);
  EXPECT_EQ(in.dsx, 2.0f);
  EXPECT_EQ(in.offY, -3.0f);
  EXPECT_EQ(in.masks.size(), 2u);
  EXPECT_EQ((std::vector<int32_t>{in.outW, in.outH}), (std::vector<int32_t>{320, 180}));
}

TEST_F(FrameBuild, ParticlesReachTheBuildTheSameOnAnyThreadCountAndWithGravityAsked) {
  fl::Snapshot& s = scene();
  std::vector<uint32_t> first;
  for (unsigned threads : {1u, 2u, 8u}) {
    fl::ThreadOptions o;
    o.hardwareThreads = [threads] { return threads; };
    fl::ScopedThreadOptions scoped(o);
    fl::RenderBuild build;
    fl::buildFrame(s, request, layer, build, emitter.emission());
    EXPECT_GT(build.itemCount, 100);
    if (first.empty()) first = build.arena;
    EXPECT_EQ(build.arena, first) << threads << " threads";
  }
  // Gravity asked for with the Simulation on takes the step-wise road: another frame, and the
  // states stepped to it cached under the instance's key.
  request.settings.simulation = 0;
  request.settings.gravity = 9.81;
  request.settings.collisions = true;
  request.instanceKey = "c1_l1_e0";
  fl::SimStateCache::instance().forget(request.instanceKey);
  fl::RenderBuild build;
  fl::buildFrame(s, request, layer, build, emitter.emission());
  EXPECT_GT(build.itemCount, 100);
  EXPECT_NE(build.arena, first);
  EXPECT_FALSE(fl::SimStateCache::instance().currentStates(request.instanceKey).empty());
  fl::SimStateCache::instance().forget(request.instanceKey);
}

TEST_F(FrameBuild, StopsAndOutOfMemoryPassThrough) {
  fl::Snapshot& s = scene();
  {
    request.aborted = [] { return true; };
    fl::RenderBuild build;
    EXPECT_THROW(fl::buildFrame(s, request, layer, build, emitter.emission()), fl::Aborted);
  }
  {
    request.aborted = nullptr;
    fl::Emission emission = emitter.emission();
    const auto row = emission.emitterRow;
    int frames = 0;
    emission.emitterRow = [&](const fl::SystemWiring& wiring, fl::EmitterBirths& out) {
      row(wiring, out);
      const auto emit = out.emitFrame;
      out.emitFrame = [&frames, emit](int64_t frame, std::vector<fl::Spawn>& spawns) {
        if (++frames == 20) throw std::bad_alloc();
        emit(frame, spawns);
      };
    };
    fl::RenderBuild build;
    EXPECT_THROW(fl::buildFrame(s, request, layer, build, emission), std::bad_alloc);
    EXPECT_EQ(frames, 20);
  }
}

TEST_F(FrameBuild, TheFramesOwnEmitterBirthsReachTheBuild) {
  // "Particles Per Second" 300 at 30 frames a second: 10 births a frame, frame f's at
  // (f + (k + 0.5) / 10) / 30. At time 1 (frame 30) frames 0 to 29 have been born, frame 30's
  // not yet. Standing still (speed 0) at the layer's middle, every living particle is one item.
  // Life 2 s keeps all 300; life 0.5 s keeps those born after 0.5 s: frames 15 to 29, 150.
  // Looping (50 s by default) the frames before 0 are the loop's last ones, so 2 s of births
  // live at any time: 600.
  using fl::paramIndex;
  fl::NodeSnapshot& emitterNode = b.node(fl::NodeKind::Emitter, 0);
  fl::NodeSnapshot& particleNode = b.node(fl::NodeKind::Particle, 0);
  fltest::setStill(emitterNode, paramIndex(fl::EmitterParam::ParticlesPerSecond), {300});
  fltest::setStill(emitterNode, paramIndex(fl::EmitterParam::Speed), {0});
  struct Case {
    double life, time;
    bool loop;
    int64_t items;
  } cases[] = {{2, 1.0, false, 300}, {0.5, 1.0, false, 150}, {2, 0.5, false, 150},
               {2, 0.0, false, 0},   {2, 0.0, true, 600},    {0.5, 1.0, true, 150}};
  for (const Case& c : cases) {
    fltest::setStill(particleNode, paramIndex(fl::ParticleParam::Life), {c.life});
    fl::Snapshot& s = scene();
    request.time = c.time;
    request.settings.loopOn = c.loop;
    int64_t polls = 0;
    request.aborted = [&polls] { return ++polls, false; };
    fl::RenderBuild build;
    fl::buildFrame(s, request, layer, build);
    EXPECT_EQ(build.itemCount, c.items) << "life " << c.life << " at " << c.time << " loop " << c.loop;
    EXPECT_GT(polls, 0) << "the particle computation asks whether to stop";
  }
  // Stopped at the first question: nothing of the build's own is left behind (asan).
  request.aborted = [] { return true; };
  fl::RenderBuild build;
  EXPECT_THROW(fl::buildFrame(scene(), request, layer, build), fl::Aborted);
}

}  // namespace

namespace {

// An Emitter-fed row stepped and an Auxiliary-fed row computed directly after it, with what the
// stepped row left of the budget.
TEST_F(FrameBuild, AuxiliaryRowsFollowTheSteppedOnesWithTheBudgetLeft) {
  b.add(fl::NodeKind::Auxiliary, 3, 2);
  b.add(fl::NodeKind::Particle, 4, 3);
  fl::Snapshot& s = scene();
  ASSERT_EQ(s.systems.size(), 2u);
  ASSERT_LT(s.systems[0].auxiliary, 0);
  ASSERT_GE(s.systems[1].auxiliary, 0);
  fl::Emission emission = emitter.emission();
  emission.auxiliaryRow = [](int64_t, const fl::SystemWiring&, fl::AuxiliaryBirths& out) {
    out.seed = 9;
    out.span = 1;
    fl::setCurveConstant(out.speedCurve, 1);
    fl::buildCurveIntegral(out.speedIntegral, out.speedCurve);
    out.emit = [](double, double t1, std::vector<fl::Spawn>& to) {
      for (uint32_t k = 0; k < 50; ++k) {
        fl::Spawn sp;
        sp.id = k;
        sp.birthTime = t1 - 0.5;
        sp.life = 1;
        sp.size = 4;
        sp.opacity = 100;
        to.push_back(sp);
      }
    };
  };
  request.settings.simulation = 0;
  request.settings.gravity = 100;
  request.instanceKey = "aux-after-stepped";
  const fl::TimeBase timeBase = fl::makeTimeBase(request.settings, request.frameDuration);
  const fl::MotionSamples samples = fl::makeMotionSamples(request.time, timeBase, request.settings, request.timeMap);
  const auto run = [&](int64_t budget, fl::FrameRoad& road) {
    request.particleBudget = budget;
    fl::SimStateCache::instance().forget(request.instanceKey);
    fl::FrameParticles out;
    fl::buildFrameParticles(s, request, timeBase, samples, fl::LayerContext{320, 180}, emission, out, &road);
    simtest::expectValidFrame(out);
    return out;
  };
  fl::FrameRoad road;
  const fl::FrameParticles all = run(4000000, road);
  EXPECT_TRUE(road.stepped);
  EXPECT_EQ(road.origin, fl::StepOrigin::Start);
  EXPECT_EQ(road.originFrame + road.framesStepped, 30);
  ASSERT_EQ(all.systems.size(), 2u);
  EXPECT_EQ(all.systems[0].rowIndex, 0);
  EXPECT_EQ(all.systems[1].rowIndex, 1);
  EXPECT_EQ(all.systems[1].emitterIndex, -1);
  EXPECT_EQ(all.systems[1].particles.size(), 50u);
  const int64_t stepped = int64_t(all.systems[0].particles.size());
  ASSERT_GT(stepped, 1000);

  const fl::FrameParticles some = run(stepped + 10, road);
  ASSERT_EQ(some.systems.size(), 2u);
  EXPECT_EQ(some.systems[1].particles.size(), 10u) << "what the stepped row left";
  // The state itself holds no more than the budget, so the stepped row may leave a little.
  for (const int64_t budget : {stepped / 2, int64_t(100)}) {
    const fl::FrameParticles small = run(budget, road);
    const int64_t used = int64_t(small.systems[0].particles.size());
    ASSERT_LE(used, budget);
    if (used == budget) {
      EXPECT_EQ(small.systems.size(), 1u) << "a spent budget computes no Auxiliary row";
    } else {
      ASSERT_EQ(small.systems.size(), 2u);
      EXPECT_EQ(int64_t(small.systems[1].particles.size()), std::min<int64_t>(50, budget - used));
    }
  }
  fl::SimStateCache::instance().forget(request.instanceKey);
}

}  // namespace
