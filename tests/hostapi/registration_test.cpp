// Registration, messages and the about text, through a real module in the headless host.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "host/effect.h"
#include "host/host.h"
#include "modules/fixture_effect.h"
#include "support/hosted_module.h"
#include "support/support.h"

namespace {

struct FixtureModule : fltest::HostedModule {
  FixtureModule() : HostedModule(fltest::testPluginPath("FixtureEffect"), true) {}
};

// Asks the module for its plugin id through a general command; the module writes the answer into
// the request. An id of 0 means it is not registered, and the command itself still succeeds.
int32_t askId(host::Effect& e) {
  fixture::Request r;
  r.op = fixture::kPluginId;
  EXPECT_EQ(e.call(PF_Cmd_COMPLETELY_GENERAL, &r), PF_Err_NONE);
  return r.pluginId;
}

// Registration belongs to the module and not to an effect instance: eight instances asking at once
// must share one registration and one id.
TEST(Registration, EightThreadsRegisterOnce) {
  FixtureModule f;
  std::vector<int32_t> ids(8);
  std::vector<std::thread> threads;
  std::vector<std::unique_ptr<host::Effect>> effects;
  for (int i = 0; i < 8; ++i) effects.push_back(std::make_unique<host::Effect>(f.host, *f.module));
  // i is captured by value because the loop goes on changing it. Each thread writes its own
  // element of a vector sized beforehand, so the results need no lock.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { ids[i] = askId(*effects[i]); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(f.host.calls.count("AEGP_RegisterWithAEGP"), 1);
  ASSERT_EQ(f.host.registrations().size(), 1u);
  EXPECT_EQ(f.host.registrations()[0].name, "Fixture");
  for (int32_t id : ids) EXPECT_EQ(id, f.host.registrations()[0].id);
  EXPECT_EQ(f.host.leaks(), "");
}

TEST(Registration, MissingUtilitySuiteLeavesZeroAndRetries) {
  FixtureModule f;
  host::Effect e(f.host, *f.module);
  f.host.faults.refuseSuite(kAEGPUtilitySuite);
  EXPECT_EQ(e.call(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
  EXPECT_EQ(askId(e), 0);
  EXPECT_EQ(askId(e), 0);
  // Three is one attempt from global set-up plus one from each askId.
  EXPECT_EQ(f.host.calls.count("acquire AEGP Utility Suite"), 3);  // every call tries again
  f.host.faults.clear();
  EXPECT_GT(askId(e), 0);
  EXPECT_EQ(f.host.leaks(), "");
}

TEST(Registration, RefusedRegistrationIsRetried) {
  FixtureModule f;
  host::Effect e(f.host, *f.module);
  // Only the first call fails. The second askId registers, and the third gets the stored id
  // without another call, hence a count of 2.
  f.host.faults.failCall("AEGP_RegisterWithAEGP", A_Err_GENERIC, 1);
  EXPECT_EQ(askId(e), 0);
  const int32_t id = askId(e);
  EXPECT_GT(id, 0);
  EXPECT_EQ(askId(e), id);
  EXPECT_EQ(f.host.calls.count("AEGP_RegisterWithAEGP"), 2);
  EXPECT_EQ(f.host.leaks(), "");
}

// Flags and message are read after the call, since the module leaves both in the effect's output.
std::string showMessage(host::Effect& e, const std::string& text, int32_t& flags) {
  fixture::Request r;
  r.op = fixture::kShowMessage;
  r.text = text.c_str();
  EXPECT_EQ(e.call(PF_Cmd_COMPLETELY_GENERAL, &r), PF_Err_NONE);
  flags = e.out().out_flags;
  return e.message();
}

TEST(Registration, MessagesAreCutAt250BytesOnACharacterBoundary) {
  FixtureModule f;
  host::Effect e(f.host, *f.module);
  int32_t flags = 0;
  EXPECT_EQ(showMessage(e, std::string(300, 'm'), flags), std::string(250, 'm'));
  EXPECT_TRUE(flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE);
  // An empty text still raises the display flag; only the message is empty.
  EXPECT_EQ(showMessage(e, "", flags), "");
  EXPECT_TRUE(flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE);
  // 249 ASCII bytes then a two-byte character: the character would be split, so it goes.
  EXPECT_EQ(showMessage(e, std::string(249, 'a') + "\xC3\xA9tail", flags), std::string(249, 'a'));
  // 248 + two bytes ends exactly at 250 and is kept whole.
  EXPECT_EQ(showMessage(e, std::string(248, 'a') + "\xC3\xA9tail", flags), std::string(248, 'a') + "\xC3\xA9");
  // A percent sign is text, not a format.
  EXPECT_EQ(showMessage(e, "100% %s", flags), "100% %s");
}

// The match is anchored at the start, and the carriage return after the version proves nothing
// follows it on that line. Unlike showMessage, the about text sets no flag.
TEST(Registration, AboutNamesTheEffectAndVersion) {
  FixtureModule f;
  host::Effect e(f.host, *f.module);
  EXPECT_EQ(e.call(PF_Cmd_ABOUT), PF_Err_NONE);
  EXPECT_EQ(e.message().rfind("Fixture 1.15.0\r", 0), 0u) << e.message();
  EXPECT_EQ(e.out().out_flags, 0);
}

}  // namespace
