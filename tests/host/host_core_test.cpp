// The host's own bookkeeping: refusals, live counts and handle checks.
#include <gtest/gtest.h>

#include <cstring>

#include "aegp_utility.h"
#include "host/host.h"

namespace {

// Takes one reference to the suite that the caller must release once before leaks() can come out
// empty. The check is EXPECT_EQ because gtest's ASSERT macros work only in functions returning
// void.
const AEGP_MemorySuite1* memorySuite(host::Host& h) {
  const void* p = nullptr;
  EXPECT_EQ(h.basicSuite()->AcquireSuite(kAEGPMemorySuite, 1, &p), kSPNoError);
  return static_cast<const AEGP_MemorySuite1*>(p);
}

TEST(HostCore, OneHostAtATime) {
  host::Host h;
  // The throw has to come while h is still in scope; the statement inside the macro tries to
  // construct the second host.
  EXPECT_THROW(host::Host second, std::logic_error);
}

TEST(HostCore, NthRefusalHitsOnlyThatAcquire) {
  host::Host h;
  // The last argument counts acquires from 1, so 3 refuses the one at i = 2 and the fourth goes
  // through again.
  h.faults.refuseSuite(kAEGPMemorySuite, 1, 3);
  const void* p = nullptr;
  std::vector<SPErr> results;
  for (int i = 0; i < 4; ++i) {
    results.push_back(h.basicSuite()->AcquireSuite(kAEGPMemorySuite, 1, &p));
    // Only a granted acquire is paid back. A release after the refused one would match nothing,
    // and leaks() would report it at the end.
    if (results.back() == kSPNoError) h.basicSuite()->ReleaseSuite(kAEGPMemorySuite, 1);
  }
  EXPECT_EQ(results, (std::vector<SPErr>{kSPNoError, kSPNoError, kSPSuiteNotFoundError, kSPNoError}));
  EXPECT_EQ(h.leaks(), "");
}

// Over a long render the log keeps only the latest calls, in order, and says how many it let go.
TEST(HostCore, CallLogKeepsTheLatestCallsWithinItsCapacity) {
  host::Host h;
  const std::size_t extra = 5;
  // With an even kCapacity this logs kCapacity + 10 entries, so exactly 10, or 2 * extra, are
  // dropped. An odd capacity would round down in the division and break that sum.
  for (std::size_t i = 0; i < host::CallLog::kCapacity / 2 + extra; ++i) {  // two calls each
    const void* p = nullptr;
    h.basicSuite()->AcquireSuite(kAEGPMemorySuite, 1, &p);
    h.basicSuite()->ReleaseSuite(kAEGPMemorySuite, 1);
  }
  const std::vector<std::string> calls = h.calls.entries();
  ASSERT_EQ(calls.size(), host::CallLog::kCapacity);
  EXPECT_EQ(h.calls.dropped(), int64_t(2 * extra));
  // Whole acquire and release pairs were dropped, so the oldest entry kept is an acquire. rfind
  // with position 0 tests for a prefix.
  EXPECT_EQ(calls.front().rfind("acquire", 0), 0u);
  EXPECT_EQ(calls.back().rfind("release", 0), 0u);
  // count() covers only the entries still kept, half of which are releases.
  EXPECT_EQ(h.calls.count("release"), int(host::CallLog::kCapacity / 2));
  h.calls.clear();
  // Clearing resets the tally of dropped calls as well as the entries.
  EXPECT_EQ(h.calls.dropped(), 0);
  EXPECT_TRUE(h.calls.entries().empty());
  EXPECT_EQ(h.leaks(), "");
}

TEST(HostCore, CallLogCapacityCanBeSetForATestThatMakesManyCalls) {
  host::CallLog log;
  for (int i = 0; i < 5; ++i) log.add("call " + std::to_string(i));
  log.setCapacity(2);  // the three oldest go at once
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"call 3", "call 4"}));
  EXPECT_EQ(log.dropped(), 3);
  log.setCapacity(0);  // counts as 1
  log.add("call 5");
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"call 5"}));
  EXPECT_EQ(log.capacity(), 1u);
}

// However often the full log has wrapped, it reads oldest first, and a capacity set then keeps
// the newest entries in their order.
TEST(HostCore, CallLogKeepsItsOrderAfterWrappingAndResizing) {
  host::CallLog log;
  log.setCapacity(3);
  for (int i = 0; i < 7; ++i) log.add("call " + std::to_string(i));
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"call 4", "call 5", "call 6"}));
  EXPECT_EQ(log.dropped(), 4);
  // Shrinking drops "call 4" and adds it to the running total, which goes from 4 to 5.
  log.setCapacity(2);
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"call 5", "call 6"}));
  EXPECT_EQ(log.dropped(), 5);
  log.setCapacity(4);
  // Two kept entries and three new ones make five for four places, so "call 5" goes and the total
  // reaches 6.
  for (int i = 7; i < 10; ++i) log.add("call " + std::to_string(i));
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"call 6", "call 7", "call 8", "call 9"}));
  EXPECT_EQ(log.dropped(), 6);
  EXPECT_EQ(log.count("call 8"), 1);
  EXPECT_EQ(log.count("call 5"), 0);
}

TEST(HostCore, UnmatchedReleaseIsCounted) {
  host::Host h;
  // This host never granted the suite, so the release has nothing to match: it returns an error
  // and is also counted.
  EXPECT_NE(h.basicSuite()->ReleaseSuite(kAEGPUtilitySuite, 13), kSPNoError);
  EXPECT_EQ(h.leaks(), "unmatched-release=1");
}

TEST(HostCore, MemoryHandlesAreCheckedAndCounted) {
  host::Host h;
  const AEGP_MemorySuite1* mem = memorySuite(h);
  AEGP_MemHandle m = nullptr;
  ASSERT_EQ(mem->AEGP_NewMemHandle(1, "test", 16, AEGP_MemFlag_CLEAR, &m), A_Err_NONE);
  EXPECT_EQ(h.counts.live("memhandle"), 1);
  void* p = nullptr;
  ASSERT_EQ(mem->AEGP_LockMemHandle(m, &p), A_Err_NONE);
  // Six bytes take in the terminating zero, which the string comparison after the resize relies
  // on.
  std::memcpy(p, "hello", 6);
  // The suite entry is the reference memorySuite() took; the other two are the new handle and its
  // lock.
  EXPECT_EQ(h.leaks(), "memhandle=1 suite=1 locks=1");
  EXPECT_NE(mem->AEGP_ResizeMemHandle("grow", 64, m), A_Err_NONE);  // locked
  ASSERT_EQ(mem->AEGP_UnlockMemHandle(m), A_Err_NONE);
  EXPECT_NE(mem->AEGP_UnlockMemHandle(m), A_Err_NONE);  // not locked any more
  ASSERT_EQ(mem->AEGP_ResizeMemHandle("grow", 64, m), A_Err_NONE);
  AEGP_MemSize size = 0;
  ASSERT_EQ(mem->AEGP_GetMemHandleSize(m, &size), A_Err_NONE);
  EXPECT_EQ(size, 64u);
  // The pointer is fetched again because a resize may move the bytes; finding "hello" there shows
  // that growing from 16 to 64 kept the contents.
  ASSERT_EQ(mem->AEGP_LockMemHandle(m, &p), A_Err_NONE);
  EXPECT_STREQ(static_cast<char*>(p), "hello");
  mem->AEGP_UnlockMemHandle(m);
  EXPECT_EQ(mem->AEGP_FreeMemHandle(m), A_Err_NONE);
  EXPECT_NE(mem->AEGP_FreeMemHandle(m), A_Err_NONE);  // a double free is refused, not a crash
  // Gives back the reference from memorySuite(), without which leaks() would still list the suite.
  h.basicSuite()->ReleaseSuite(kAEGPMemorySuite, 1);
  EXPECT_EQ(h.leaks(), "");
}

TEST(HostCore, EffectHandles) {
  host::Host h;
  PF_UtilCallbacks* u = h.utils();
  PF_Handle ph = u->host_new_handle(8);
  ASSERT_TRUE(ph);
  EXPECT_EQ(*reinterpret_cast<void**>(ph), u->host_lock_handle(ph));  // a handle dereferences to its bytes
  u->host_unlock_handle(ph);
  // The handle is passed by address, so the host may replace it; the calls below use whatever ph
  // then holds.
  EXPECT_EQ(u->host_resize_handle(32, &ph), PF_Err_NONE);
  EXPECT_EQ(u->host_get_handle_size(ph), 32u);
  u->host_dispose_handle(ph);
  EXPECT_EQ(h.leaks(), "");
  h.faults.failCall("host_new_handle", PF_Err_OUT_OF_MEMORY);
  // The function returns a handle and no error code, so the injected failure shows as null.
  EXPECT_EQ(u->host_new_handle(8), nullptr);
}

TEST(HostCore, SprintfIsBoundedByTheMessageArea) {
  host::Host h;
  PF_OutData out{};
  const std::string longText(1000, 'z');
  // The callback is given no buffer size, so the host has to cut the 1000 characters itself and
  // still end the text with a zero.
  h.utils()->ansi.sprintf(out.return_msg, "%s", longText.c_str());
  EXPECT_EQ(std::strlen(out.return_msg), std::size_t(PF_MAX_EFFECT_MSG_LEN));
}

TEST(HostCore, ScriptEngineValuesAndErrors) {
  host::Host h;
  struct {
    const char* script;
    bool ok;
    const char* text;
  } cases[] = {
      {"1 + 2", true, "3"},
      {"({a: 1})", true, "[object Object]"},
      {"undefined", true, "undefined"},
      {"null", true, "null"},
      {"'\xE2\x82\xAC'", true, "\xE2\x82\xAC"},
      {"throw 'plain'", false, "plain"},
      {"syntax error here", false, "SyntaxError"},
  };
  for (const auto& c : cases) {
    // One host runs every script in turn, so the syntax error is also a run that follows a thrown
    // exception.
    const host::ScriptOutcome o = h.scripts.run(c.script);
    EXPECT_EQ(o.ok, c.ok) << c.script;
    // The expected text is looked for in the result of a script that succeeds and in the error of
    // one that fails. It is a substring match, so a longer message passes too.
    EXPECT_NE((c.ok ? o.result : o.error).find(c.text), std::string::npos) << c.script << ": " << o.error;
  }
}

}  // namespace
