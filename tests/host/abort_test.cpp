// The abort callback of PF_InData: asked from many threads at once, answering as a test sets it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/effect.h"
#include "host/host.h"
#include "support/support.h"

namespace {

// Members are destroyed in reverse order, so the effect goes before the module and the host it was
// made from. Keep it declared last.
struct Abort : ::testing::Test {
  host::Host h;
  std::unique_ptr<host::Module> module;
  std::unique_ptr<host::Effect> effect;
  void SetUp() override {
    std::string error;
    module = host::Module::load(fltest::pluginPath("Flarion"), error);
    ASSERT_TRUE(module) << error;
    effect = std::make_unique<host::Effect>(h, *module);
  }
  // Goes through the function pointer in PF_InData, the way a plug-in would ask.
  PF_Err ask() {
    PF_InData& in = effect->inData();
    return in.inter.abort(in.effect_ref);
  }
};

TEST_F(Abort, FromTheNthCall) {
  EXPECT_EQ(ask(), PF_Err_NONE);
  // The count includes the question already asked above, so the next one is the second and still
  // passes.
  h.abort.fromCall(3);
  EXPECT_EQ(ask(), PF_Err_NONE);
  EXPECT_EQ(ask(), PF_Interrupt_CANCEL);  // the third question
  EXPECT_EQ(ask(), PF_Interrupt_CANCEL);
  h.abort.reset();
  EXPECT_EQ(ask(), PF_Err_NONE);
  // reset also cleared the count, leaving only the question just asked.
  EXPECT_EQ(h.abort.calls(), 1);
}

TEST_F(Abort, ManyThreadsAndAFlag) {
  std::atomic<bool> stop{false};
  std::atomic<int64_t> cancels{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      // Four threads asking 2000 times each give the 8000 calls expected at the end as a minimum.
      for (int k = 0; k < 2000; ++k) cancels += ask() == PF_Interrupt_CANCEL;
      while (!stop) cancels += ask() == PF_Interrupt_CANCEL ? 1 : 0;
    });
  h.abort.raise();
  while (cancels.load() == 0) std::this_thread::yield();
  // Set only after a cancel was seen; otherwise the threads might all finish before the flag
  // reached them.
  stop = true;
  for (auto& t : threads) t.join();
  EXPECT_GE(h.abort.calls(), 8000);
  EXPECT_EQ(ask(), PF_Interrupt_CANCEL);
}

}  // namespace
