// The render's parallel-for: thread counts shared among renders, each index once, the host's
// abort callback asked only by the calling thread, and the thread that cannot start or the item
// that throws leaving the host running.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "effect/parallel_for.h"
#include "host/effect.h"
#include "host/host.h"
#include "host/module.h"
#include "sim/workers.h"
#include "support/support.h"

namespace {

// The tests run the parallel-for with a made-up number of hardware threads and a counted way of
// starting them, so the expected thread counts do not depend on the machine. The pool reaches the
// host's abort callback through the effect's input record, and started is reset by a test that
// needs several counts.
struct ParallelFor : ::testing::Test {
  host::Host h;
  std::unique_ptr<host::Module> module;
  std::unique_ptr<host::Effect> effect;
  std::atomic<int32_t> started{0};
  void SetUp() override {
    std::string error;
    module = host::Module::load(fltest::pluginPath("Flarion"), error);
    ASSERT_TRUE(module) << error;
    effect = std::make_unique<host::Effect>(h, *module);
  }
  // The render count is a global that outlives the fixture, so a value left by one test would
  // change the thread counts of the next.
  void TearDown() override { fl::rendersInFlight = 0; }
  // Hardware threads as given, every started thread counted; the nth start (from 1) fails.
  fl::ThreadOptions options(unsigned hardware, int failAt = 0) {
    fl::ThreadOptions o;
    o.hardwareThreads = [hardware] { return hardware; };
    o.start = [this, failAt](std::function<void()> f) {
      // A refused start is not counted, so later attempts would fail too. With failAt 2 the first
      // thread starts and started stays at 1.
      if (failAt > 0 && started.load() + 1 == failAt) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      ++started;
      return std::thread(std::move(f));
    };
    return o;
  }
};

TEST_F(ParallelFor, ThreadsSharedAmongRenders) {
  struct Case {
    unsigned hardware;
    // The counts fit hardware divided by renders, rounded down, then at least 1 and at most n: 16
    // over 3 gives 5, 8 over 5 gives 1, and 16 is cut to 3 for three items. Zero hardware threads
    // or zero renders count as one.
    int32_t inFlight, n, threads;
  } cases[] = {{16, 1, 3, 3}, {8, 5, 100, 1}, {0, 1, 10, 1}, {16, 0, 100, 16}, {16, 3, 100, 5}, {16, 1, 0, 0}};
  for (const Case& c : cases) {
    started = 0;
    fl::ScopedThreadOptions scoped(options(c.hardware));
    fl::rendersInFlight = c.inFlight;
    fl::Pool pool;
    pool.in = &effect->inData();
    std::atomic<int32_t> ran{0};
    pool.make()(c.n, [&](int32_t) { ++ran; });
    EXPECT_EQ(ran.load(), c.n);
    // The caller works on items too, so one thread fewer than the total is started.
    EXPECT_EQ(c.n ? started.load() + 1 : 0, c.threads) << c.hardware << " " << c.inFlight << " " << c.n;
  }
}

TEST_F(ParallelFor, EveryIndexOnceUnderContention) {
  fl::ScopedThreadOptions scoped(options(8));
  fl::Pool pool;
  pool.in = &effect->inData();
  std::vector<std::atomic<int32_t>> seen(2000);
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int64_t> byCaller{0};
  const fl::ParallelFor pf = pool.make();
  for (int round = 0; round < 3; ++round)
    pf(2000, [&](int32_t i) {
      ++seen[std::size_t(i)];
      if (std::this_thread::get_id() == caller) ++byCaller;
      // Makes the items long enough for the threads to overlap.
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    });
  for (const auto& s : seen) ASSERT_EQ(s.load(), 3);
  // Seven threads beside the caller, started anew in each of three rounds.
  EXPECT_EQ(started.load(), 21);
  // The caller alone asks the host, once after each of its items.
  EXPECT_EQ(h.abort.calls(), byCaller.load());
  EXPECT_GT(byCaller.load(), 0);
  EXPECT_EQ(h.abort.askers(), std::set<std::thread::id>{caller});
  EXPECT_FALSE(pool.aborted);
}

TEST_F(ParallelFor, StopAfterTheCallersFirstItem) {
  for (unsigned hardware : {1u, 4u}) {
    h.abort.reset();
    // The host reports an abort from its first answer on.
    h.abort.fromCall(1);
    fl::ScopedThreadOptions scoped(options(hardware));
    fl::Pool pool;
    pool.in = &effect->inData();
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int32_t> ran{0}, ranByCaller{0};
    const fl::ParallelFor pf = pool.make();
    pf(10000, [&](int32_t) {
      ++ran;
      if (std::this_thread::get_id() == caller) ++ranByCaller;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    });
    EXPECT_TRUE(pool.aborted);
    EXPECT_EQ(ranByCaller.load(), 1);
    EXPECT_EQ(h.abort.calls(), 1);
    if (hardware == 1) {
      EXPECT_EQ(ran.load(), 1);
    }
    // Helpers may have finished several items before they see the stop, so only an upper bound can
    // be tested.
    EXPECT_LT(ran.load(), 10000);
    // Later calls of the same render run nothing.
    const int32_t before = ran.load();
    // The stop is kept in the pool, not in the single call.
    pf(100, [&](int32_t) { ++ran; });
    EXPECT_EQ(ran.load(), before);
    EXPECT_EQ(h.abort.askers(), std::set<std::thread::id>{caller});
  }
}

TEST_F(ParallelFor, AThreadThatCannotStartLeavesItsItemsToTheOthers) {
  fl::ScopedThreadOptions scoped(options(4, 2));
  fl::Pool pool;
  pool.in = &effect->inData();
  std::vector<std::atomic<int32_t>> seen(500);
  pool.make()(500, [&](int32_t i) { ++seen[std::size_t(i)]; });
  for (const auto& s : seen) ASSERT_EQ(s.load(), 1);
  // Three helpers were wanted; one started, and it shares the 500 items with the caller.
  EXPECT_EQ(started.load(), 1);
  EXPECT_FALSE(pool.aborted);
}

TEST_F(ParallelFor, AThrowingItemStopsTheRestAndReachesTheCaller) {
  fl::ScopedThreadOptions scoped(options(4));
  fl::Pool pool;
  pool.in = &effect->inData();
  const fl::ParallelFor pf = pool.make();
  std::atomic<int32_t> ran{0};
  // The item may fail on a helper thread, where an escaping exception would end the process; it
  // must surface from the call instead.
  EXPECT_THROW(pf(100000,
                  [&](int32_t i) {
                    ++ran;
                    if (i == 5) throw std::runtime_error("item");
                    std::this_thread::sleep_for(std::chrono::microseconds(10));
                  }),
               std::runtime_error);
  // A throw sets the same mark as an abort, so the call below runs no item.
  EXPECT_TRUE(pool.aborted);
  EXPECT_LT(ran.load(), 100000);
  const int32_t before = ran.load();
  pf(10, [&](int32_t) { ++ran; });
  EXPECT_EQ(ran.load(), before);
}

}  // namespace
