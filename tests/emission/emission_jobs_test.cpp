// The reconstruction of source particles on threads: the same bytes on any thread count, when
// worker threads start and how many, and stops: an abort request, an allocation failure on a
// worker and a thread that cannot start, each after every thread has joined, keeping what was
// appended before.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "aux_scene.h"
#include "emission/emission_jobs.h"
#include "scene/aborted.h"
#include "sim/workers.h"
#include "tables/force_table.h"
#include "tables/turbulence_table.h"

// This binary's operator new: armed, the next allocation made on a thread other than the test's
// own fails. The memory comes from the operator new it replaces, which the usual delete frees.
namespace {
std::atomic<bool> failWorkerAllocation{false};
std::thread::id testThread;
}  // namespace

void* operator new(std::size_t n) {
  if (failWorkerAllocation.load(std::memory_order_relaxed) && std::this_thread::get_id() != testThread &&
      failWorkerAllocation.exchange(false))
    throw std::bad_alloc();
  using NewFn = void* (*)(std::size_t);
  static const NewFn next = reinterpret_cast<NewFn>(dlsym(RTLD_NEXT, "_Znwm"));
  if (!next) std::abort();
  return next(n);
}

namespace {

using auxtest::AuxScene;
using auxtest::source;
using fl::AuxiliaryParam;
using fl::NodeKind;

// Sources a second apart in birth, each emitting 50 a second over its 2 s life: 100 events each,
// moved by gravity, drag (integrated) and turbulence, with size and colour inherited.
struct Busy {
  AuxScene s;
  std::vector<fl::Spawn> sources;
  std::atomic<int32_t> starts{0};

  explicit Busy(int32_t count, uint8_t follow = 0) {
    const int32_t force = s.b.add(NodeKind::Force, 5);
    fltest::setStill(s.b.node(NodeKind::Force, force), fl::paramIndex(fl::ForceParam::Gravity), {30});
    fltest::setStill(s.b.node(NodeKind::Force, force), fl::paramIndex(fl::ForceParam::AirDensity), {20});
    const int32_t turbulence = s.b.add(NodeKind::Turbulence, 6);
    fltest::setStill(s.b.node(NodeKind::Turbulence, turbulence), fl::paramIndex(fl::TurbulenceParam::ScaleOffset),
                     {50});
    s.set(AuxiliaryParam::ParticlesPerSecond, {50});
    s.set(AuxiliaryParam::InheritSize, {50});
    s.set(AuxiliaryParam::InheritColor, {50});
    for (int32_t i = 0; i < count; ++i) {
      fl::Spawn p = source(uint32_t(i), -0.05 * i, 2, {float(i), 2.0f * float(i), 0}, {10, 0, 0});
      p.velocity = {0, -20, 5};
      p.size = 10;
      p.opacity = 100;
      p.follow = i == count - 1 ? follow : 0;
      sources.push_back(p);
    }
  }
  fl::ThreadOptions threads(unsigned n, int32_t failingStart = -1) {
    fl::ThreadOptions o;
    o.hardwareThreads = [n] { return n; };
    o.start = [this, failingStart](std::function<void()> body) {
      if (starts.fetch_add(1) == failingStart)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      return std::thread(std::move(body));
    };
    return o;
  }
  std::vector<fl::Spawn> run(unsigned threadCount) {
    const fl::ScopedThreadOptions scoped(threads(threadCount));
    const auto g = s.graph();
    std::vector<fl::Spawn> out;
    g->emitFromSources(g->system(AuxScene::kAuxRow), -10, 10, sources,
                       std::vector<int32_t>(sources.size(), AuxScene::kSourceRow), out);
    return out;
  }
};

bool sameBytes(const std::vector<fl::Spawn>& a, const std::vector<fl::Spawn>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(fl::Spawn)) == 0;
}

TEST(EmissionJobs, SameBytesOnAnyThreadCount) {
  Busy busy(64);
  const std::vector<fl::Spawn> one = busy.run(1);
  ASSERT_GE(one.size(), 2048u);
  EXPECT_EQ(busy.starts.load(), 0);
  EXPECT_TRUE(sameBytes(busy.run(1), one)) << "a replay";
  for (unsigned n : {2u, 3u, 7u, 8u, 16u, 64u}) {
    busy.starts = 0;
    EXPECT_TRUE(sameBytes(busy.run(n), one)) << n;
    EXPECT_EQ(busy.starts.load(), int32_t(std::min(n, 16u)) - 1) << n;
  }
  // The sources moved at all: turbulence and inherited size differ between new particles.
  EXPECT_NE(one.front().size, one.back().size);

  // The calling thread's road (taken when a source follows its emitter) gives the other sources'
  // particles the same bytes as the threads do without that source.
  Busy following(64, 2), without(63);
  const std::vector<fl::Spawn> caller = following.run(8), threaded = without.run(8);
  EXPECT_EQ(following.starts.load(), 0);
  EXPECT_EQ(without.starts.load(), 7);
  ASSERT_GT(caller.size(), threaded.size());
  EXPECT_EQ(std::memcmp(caller.data(), threaded.data(), threaded.size() * sizeof(fl::Spawn)), 0);
}

TEST(EmissionJobs, WhenWorkersStart) {
  const struct {
    int32_t sources;
    uint8_t follow;
    int32_t starts;
  } cases[] = {
      {64, 0, 7},
      {64, 2, 0},  // a source following its emitter reads the scene: the calling thread only
      {31, 0, 0},  // fewer than 32 sources
      {16, 0, 0},  // 1,600 events, fewer than 2,048
  };
  for (const auto& c : cases) {
    Busy busy(c.sources, c.follow);
    busy.run(8);
    EXPECT_EQ(busy.starts.load(), c.starts) << c.sources << " " << int(c.follow);
  }
}

TEST(EmissionJobs, AbortOnTheNthPoll) {
  // Polls: one in the events, before each claim of 16 and each source of a claim, one in the births.
  for (int32_t n : {1, 2, 3, 5, 7}) {
    for (unsigned threads : {1u, 8u}) {
      Busy busy(64);
      std::atomic<int32_t> calls{0};
      const fl::ScopedThreadOptions scoped(busy.threads(threads));
      const auto g = busy.s.graph(0, [&] { return calls.fetch_add(1) + 1 >= n; });
      std::vector<fl::Spawn> out = {source(7777, 0, 1)};
      EXPECT_THROW(g->emitFromSources(g->system(AuxScene::kAuxRow), -10, 10, busy.sources,
                                      std::vector<int32_t>(busy.sources.size(), AuxScene::kSourceRow), out),
                   fl::Aborted)
          << n << " " << threads;
      EXPECT_GE(calls.load(), n);
      ASSERT_FALSE(out.empty());
      EXPECT_EQ(out[0].id, 7777u);
    }
  }
}

TEST(EmissionJobs, AllocationFailureOnAWorker) {
  Busy busy(64);
  testThread = std::this_thread::get_id();
  std::vector<fl::Spawn> out = {source(7777, 0, 1)};
  const fl::ScopedThreadOptions scoped(busy.threads(8));
  const auto g = busy.s.graph();
  fl::EmissionSystem& a = g->system(AuxScene::kAuxRow);
  g->system(AuxScene::kSourceRow);
  failWorkerAllocation = true;
  EXPECT_THROW(g->emitFromSources(a, -10, 10, busy.sources,
                                  std::vector<int32_t>(busy.sources.size(), AuxScene::kSourceRow), out),
               std::bad_alloc);
  failWorkerAllocation = false;
  EXPECT_EQ(busy.starts.load(), 7);
  ASSERT_EQ(out.size(), 1u);  // what was there stays
  EXPECT_EQ(out[0].id, 7777u);
}

TEST(EmissionJobs, AThreadThatCannotStartLeavesItsShareToTheOthers) {
  Busy busy(64);
  const std::vector<fl::Spawn> one = busy.run(1);
  for (int32_t failing : {0, 3}) {
    busy.starts = 0;
    const fl::ScopedThreadOptions scoped(busy.threads(8, failing));
    const auto g = busy.s.graph();
    std::vector<fl::Spawn> out;
    g->emitFromSources(g->system(AuxScene::kAuxRow), -10, 10, busy.sources,
                       std::vector<int32_t>(busy.sources.size(), AuxScene::kSourceRow), out);
    EXPECT_TRUE(sameBytes(out, one)) << failing;
    EXPECT_EQ(busy.starts.load(), failing + 1) << "no start after the failed one";
  }
}

}  // namespace
