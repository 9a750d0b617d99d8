// The roads' working memory kept per instance: a frame builds the same with it as without, leaves
// its lists with its instance, and "Clear State" (forget) gives an instance's memory back, also
// one in use at the time; the pool keeps a bounded number of memories.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "effect/frame_build.h"
#include "effect/road_memory_pool.h"
#include "sim/sim_fixture.h"
#include "support/scene_builder.h"

namespace {

// One pool serves the whole process, so a memory kept in one test would still be there in the
// next; each test therefore names keys of its own.
fl::RoadMemoryPool& pool() { return fl::RoadMemoryPool::instance(); }

// Empties the pool of the keys used here.
void forgetAll(const std::vector<std::string>& keys) {
  for (const std::string& k : keys) pool().forget(k);
}

TEST(RoadMemoryPool, AnInstancesFramesBuildTheSameWithItsKeptMemory) {
  fltest::SceneBuilder b = simtest::oneSystem();
  fltest::setStill(b.node(fl::NodeKind::Force, b.add(fl::NodeKind::Force, 10)),
                   fl::paramIndex(fl::ForceParam::Gravity), {20});
  fl::Snapshot& s = b.finish();
  simtest::HandEmitter emitter;
  emitter.perFrame = 300;
  fl::RenderRequest request;
  request.frameDuration = 1.0 / 30.0;
  request.outputWidth = request.compSize[0] = 320;
  request.outputHeight = request.compSize[1] = 180;
  request.settings.motionBlurOn = false;
  request.systems = s.systems;
  fl::LayerImage layer;
  layer.width = 320, layer.height = 180;
  // Writes into the shared request, so it serves one frame at a time; the threaded test below
  // copies its request instead.
  const auto arena = [&](double time, const std::string& key) {
    request.time = time;
    request.instanceKey = key;
    fl::RenderBuild build;
    fl::buildFrame(s, request, layer, build, emitter.emission());
    return build.arena;
  };
  // The times jump forward and back and come round to 1.0 again, so a frame meets lists left by an
  // earlier time as well as by a later one. Anything left over that leaked into a build would
  // change its arena.
  const std::vector<double> times{1.0, 2.0, 0.5, 1.0};
  std::vector<std::vector<uint32_t>> alone;  // each under a key of its own, from fresh memory
  for (size_t i = 0; i < times.size(); ++i) alone.push_back(arena(times[i], "alone" + std::to_string(i)));
  forgetAll({"alone0", "alone1", "alone2", "alone3", "inst"});
  for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(arena(times[i], "inst"), alone[i]) << i;

  // Taking moves the memory out of the pool, so the second take of the same key below finds
  // nothing kept and gets an empty memory.
  const std::unique_ptr<fl::RoadMemory> kept = pool().take("inst");
  ASSERT_EQ(kept->lists.size(), 1u);
  EXPECT_GT(kept->lists[0].size(), 1000u) << "the last frame's list, its particles left as room";
  EXPECT_EQ(pool().take("inst")->lists.size(), 0u) << "one frame in flight at a time: one memory";
}

// Frames of one instance rendered at once, with "Clear State" pressed meanwhile: each builds
// the same as alone.
TEST(RoadMemoryPool, FramesOfOneInstanceAtOnceBuildTheSameAsAlone) {
  fltest::SceneBuilder b = simtest::oneSystem();
  fltest::setStill(b.node(fl::NodeKind::Force, b.add(fl::NodeKind::Force, 10)),
                   fl::paramIndex(fl::ForceParam::Gravity), {20});
  fl::Snapshot& s = b.finish();
  simtest::HandEmitter emitter;
  emitter.perFrame = 200;
  const fl::Emission emission = emitter.emission();
  fl::RenderRequest base;
  base.frameDuration = 1.0 / 30.0;
  base.outputWidth = base.compSize[0] = 160;
  base.outputHeight = base.compSize[1] = 90;
  base.settings.motionBlurOn = false;
  base.systems = s.systems;
  fl::LayerImage layer;
  layer.width = 160, layer.height = 90;
  const auto arena = [&](double time, const std::string& key) {
    // Each call works on a copy, since four threads run this lambda at once; the snapshot, the
    // layer and the emission are shared between them.
    fl::RenderRequest request = base;
    request.time = time;
    request.instanceKey = key;
    fl::RenderBuild build;
    fl::buildFrame(s, request, layer, build, emission);
    return build.arena;
  };
  const std::vector<double> times{0.5, 1.0, 1.5, 2.0};
  std::vector<std::vector<uint32_t>> alone;
  for (size_t i = 0; i < times.size(); ++i) alone.push_back(arena(times[i], "parallel-alone" + std::to_string(i)));
  forgetAll({"parallel-alone0", "parallel-alone1", "parallel-alone2", "parallel-alone3"});
  std::atomic<int> wrong{0};
  std::vector<std::thread> renders;
  for (int r = 0; r < 4; ++r)
    renders.emplace_back([&, r] {
      for (int k = 0; k < 6; ++k) {
        // Thread r starts at the r-th time, so the threads tend to build different times side by
        // side: thread 1 takes 1.0, 1.5, 2.0, 0.5, 1.0, 1.5.
        const size_t i = size_t(r + k) % times.size();
        if (arena(times[i], "parallel") != alone[i]) ++wrong;
      }
    });
  std::thread purge([] {
    for (int k = 0; k < 20; ++k) pool().forget("parallel");
  });
  // The render threads hold references to this function's locals, so they are joined before the
  // count is read and before those locals go.
  for (std::thread& t : renders) t.join();
  purge.join();
  EXPECT_EQ(wrong.load(), 0);
  forgetAll({"parallel"});
}

TEST(RoadMemoryPool, ForgetGivesBackKeptMemoryAndMemoryInUse) {
  forgetAll({"a", "b"});
  const size_t before = pool().kept();
  {
    fl::RoadMemoryLease first("a");
    fl::RoadMemoryLease second("a");  // two frames of one instance at once
    // The sizes tell the two memories apart. Leases end in reverse order of declaration, so the 20
    // goes back first and the 10 last, and the last one is what the pool keeps.
    first.get()->spawns.resize(10);
    second.get()->spawns.resize(20);
  }
  EXPECT_EQ(pool().kept(), before + 1) << "an instance keeps one memory, however many frames were in flight";
  {
    fl::RoadMemoryLease next("a");
    EXPECT_EQ(next.get()->spawns.size(), 10u) << "the memory given last (the first lease's)";
  }
  pool().forget("a");
  EXPECT_EQ(pool().kept(), before);
  {
    // The forget comes while a's memory is out, so that memory is not kept when its lease ends;
    // b's lease is untouched and adds the one.
    fl::RoadMemoryLease inUse("a");
    fl::RoadMemoryLease other("b");
    pool().forget("a");  // pressed during the frame
  }
  EXPECT_EQ(pool().kept(), before + 1) << "only b's kept";
  {
    fl::RoadMemoryLease later("a");
  }
  EXPECT_EQ(pool().kept(), before + 2) << "a frame begun after the forget keeps its memory";
  {
    fl::RoadMemoryLease x("a"), y("a"), z("a");
  }
  EXPECT_EQ(pool().kept(), before + 2) << "still one for a";
  forgetAll({"a", "b"});
}

TEST(RoadMemoryPool, KeepsABoundedNumberLeastRecentlyGivenOutFirst) {
  std::vector<std::string> keys;
  // Three keys more than the pool holds. Each lease ends before the next begins, so the earliest
  // keys have to make room for the latest.
  for (size_t i = 0; i < fl::kKeptRoadMemories + 3; ++i) keys.push_back("bound" + std::to_string(i));
  for (const std::string& k : keys) {
    fl::RoadMemoryLease lease(k);
    lease.get()->spawns.resize(1);
  }
  EXPECT_EQ(pool().kept(), fl::kKeptRoadMemories);
  // A take of a key that is not kept still gives a memory, with no spawns; a kept one would show
  // the single spawn set above.
  EXPECT_TRUE(pool().take(keys[0])->spawns.empty()) << "the first given is gone";
  EXPECT_EQ(pool().take(keys.back())->spawns.size(), 1u);
  forgetAll(keys);
}

}  // namespace
