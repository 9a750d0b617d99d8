/*
 * Checks that a scoped suite holds a host suite exactly as long as the object lives. The
 * constructor acquires through the basic suite in PF_InData, a failed acquire leaves the object
 * testing false, and the destructor gives back only what was acquired. The tests compare the
 * host's live count, call log and leak report after the scope has closed.
 */
#include <gtest/gtest.h>

#include "aegp_utility.h"
#include "hostapi/suites.h"
#include "host/host.h"

namespace {

TEST(ScopedSuite, AcquiresForItsScopeAndReleasesInReverse) {
  host::Host h;
  PF_InData in{};
  in.pica_basicP = h.basicSuite();
  {
    fl::ScopedSuite<AEGP_UtilitySuite13> u(&in, kAEGPUtilitySuite, kAEGPUtilitySuiteVersion13);
    fl::ScopedSuite<AEGP_MemorySuite1> m(&in, kAEGPMemorySuite, kAEGPMemorySuiteVersion1);
    EXPECT_TRUE(u);
    EXPECT_TRUE(m);
    EXPECT_NE(u->AEGP_RegisterWithAEGP, nullptr);
    EXPECT_EQ(h.counts.live("suite"), 2);
  }
  EXPECT_EQ(h.counts.live("suite"), 0);
  const auto calls = h.calls.entries();
  // Two acquires come first, so the releases are entries 2 and 3, the last object built going
  // first.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[2], "release AEGP Memory Suite 1");
  EXPECT_EQ(calls[3], "release AEGP Utility Suite 13");
}

TEST(ScopedSuite, RefusedOrUnreachableSuiteStaysNull) {
  host::Host h;
  PF_InData in{};
  in.pica_basicP = h.basicSuite();
  h.faults.refuseSuite(kAEGPMemorySuite, 1, 2);  // only the second acquire fails
  {
    fl::ScopedSuite<AEGP_MemorySuite1> first(&in, kAEGPMemorySuite, 1);
    fl::ScopedSuite<AEGP_MemorySuite1> second(&in, kAEGPMemorySuite, 1);
    fl::ScopedSuite<AEGP_MemorySuite1> wrongVersion(&in, kAEGPMemorySuite, 99);
    fl::ScopedSuite<AEGP_MemorySuite1> noInData(nullptr, kAEGPMemorySuite, 1);
    // Its basic suite pointer is null, which must be handled like a null in_data.
    PF_InData noBasic{};
    fl::ScopedSuite<AEGP_MemorySuite1> noBasicSuite(&noBasic, kAEGPMemorySuite, 1);
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_FALSE(wrongVersion);
    EXPECT_FALSE(noInData);
    EXPECT_FALSE(noBasicSuite);
  }
  EXPECT_EQ(h.leaks(), "");  // no release for what was never acquired
}

// Unwinding destroys m before the handler runs, so the suite is already back when the leaks are
// checked.
TEST(ScopedSuite, ReleasedWhenAnExceptionPasses) {
  host::Host h;
  PF_InData in{};
  in.pica_basicP = h.basicSuite();
  try {
    fl::ScopedSuite<AEGP_MemorySuite1> m(&in, kAEGPMemorySuite, 1);
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(h.leaks(), "");
}

}  // namespace
