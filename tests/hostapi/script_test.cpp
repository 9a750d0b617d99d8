// The script runner in a real module, executed by the host's script engine.
#include <gtest/gtest.h>

#include <cstring>

#include "host/effect.h"
#include "host/host.h"
#include "modules/fixture_effect.h"
#include "support/hosted_module.h"
#include "support/support.h"

namespace {

// Runs scripts through a loaded fixture module and checks the value text, the error text, the log
// and the handles left open. A test sends a kRunScript request with PF_Cmd_COMPLETELY_GENERAL and
// reads the answer from that same request, while faults set on the host make suites or calls fail.
// The effect is built in SetUp from the base class's host and module.
struct ScriptFixture : ::testing::Test, fltest::HostedModule {
  std::unique_ptr<host::Effect> effect;

  ScriptFixture() : HostedModule(fltest::testPluginPath("FixtureEffect"), true) {}
  void SetUp() override {
    effect = std::make_unique<host::Effect>(host, *module);
  }

  // A failing script still gives PF_Err_NONE; its failure shows in ok and error. The request keeps
  // only a pointer to the script's characters, so text must not be read from the returned copy.
  fixture::Request run(const std::string& script, bool wantResult = true) {
    fixture::Request r;
    r.op = fixture::kRunScript;
    r.text = script.c_str();
    r.wantResult = wantResult;
    EXPECT_EQ(effect->call(PF_Cmd_COMPLETELY_GENERAL, &r), PF_Err_NONE);
    return r;
  }

  std::vector<std::string> logLines() { return fltest::readLines(dir.file("Flarion.log")); }
};

TEST_F(ScriptFixture, ReturnsTheValueAsText) {
  auto r = run("var a = [1, 2]; a.push(3); a.join('-') + ' \xC3\xA9';");
  EXPECT_TRUE(r.ok);
  EXPECT_STREQ(r.result, "1-2-3 \xC3\xA9");
  EXPECT_STREQ(r.error, "");
  EXPECT_TRUE(logLines().empty());
  EXPECT_EQ(host.leaks(), "");
}

TEST_F(ScriptFixture, ThrowingScriptGivesItsErrorAndOneLogLine) {
  auto r = run("throw new Error('no comp selected');");
  EXPECT_FALSE(r.ok);
  EXPECT_STREQ(r.error, "Error: no comp selected");
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("script failed (1): Error: no comp selected"), std::string::npos) << lines[0];
  EXPECT_EQ(host.leaks(), "");
}

TEST_F(ScriptFixture, NullOutputsStillFreeTheHandles) {
  EXPECT_TRUE(run("42", false).ok);
  EXPECT_FALSE(run("undefinedName + 1", false).ok);
  // Two runs, two frees: the host's memory handles have to be freed even when there is no string
  // to copy their text into.
  EXPECT_EQ(host.calls.count("AEGP_FreeMemHandle"), 2);
  EXPECT_EQ(host.leaks(), "");
}

TEST_F(ScriptFixture, ContextsDoNotLeakBetweenScripts) {
  EXPECT_TRUE(run("var leftover = 7; leftover;").ok);
  // typeof gives "undefined" for an unknown name instead of throwing, so the script succeeds and
  // its result shows that the variable is gone.
  auto r = run("typeof leftover;");
  EXPECT_STREQ(r.result, "undefined");
}

TEST_F(ScriptFixture, MissingSuitesAreReported) {
  for (const char* suite : {kAEGPUtilitySuite, kAEGPMemorySuite}) {
    // Drops the refusal of the round before, so just one suite is missing at a time.
    host.faults.clear();
    host.faults.refuseSuite(suite);
    auto r = run("1");
    EXPECT_FALSE(r.ok);
    EXPECT_STREQ(r.error, "scripting suites unavailable");
    EXPECT_EQ(host.leaks(), "") << suite;
  }
  EXPECT_TRUE(logLines().empty());
}

TEST_F(ScriptFixture, RefusedCallAndUnlockableHandles) {
  host.faults.failCall("AEGP_ExecuteScript", A_Err_GENERIC, 1);
  auto r = run("1");
  EXPECT_FALSE(r.ok);
  EXPECT_STREQ(r.error, "");
  ASSERT_EQ(logLines().size(), 1u);
  EXPECT_NE(logLines()[0].find("script failed (1): "), std::string::npos);

  // The script itself succeeds here and only its text can't be read, hence ok with an empty
  // result.
  host.faults.failCall("AEGP_LockMemHandle", A_Err_GENERIC);
  r = run("'hidden'");
  EXPECT_TRUE(r.ok);
  EXPECT_STREQ(r.result, "");
  EXPECT_EQ(host.leaks(), "");
}

// The result string is written only when a result text came back; the error string always
// receives the error text, empty or not.
TEST_F(ScriptFixture, CallersStringsWithoutTexts) {
  auto runWith = [&](const char* script, const char* before) {
    fixture::Request r;
    r.op = fixture::kRunScript;
    r.text = script;
    // A known text beforehand tells a string left alone from one overwritten with nothing.
    std::strcpy(r.result, before);
    std::strcpy(r.error, before);
    EXPECT_EQ(effect->call(PF_Cmd_COMPLETELY_GENERAL, &r), PF_Err_NONE);
    return r;
  };
  host.faults.failCall("AEGP_ExecuteScript", A_Err_GENERIC, 1);
  auto r = runWith("1", "earlier");
  EXPECT_FALSE(r.ok);
  EXPECT_STREQ(r.result, "earlier");
  EXPECT_STREQ(r.error, "");

  host.faults.clear();
  host.faults.failCall("AEGP_LockMemHandle", A_Err_GENERIC);
  r = runWith("'hidden'", "earlier");
  EXPECT_TRUE(r.ok);
  EXPECT_STREQ(r.result, "earlier");
  EXPECT_STREQ(r.error, "");

  host.faults.clear();
  r = runWith("'fresh'", "earlier");
  EXPECT_TRUE(r.ok);
  EXPECT_STREQ(r.result, "fresh");
  EXPECT_STREQ(r.error, "");
  EXPECT_EQ(host.leaks(), "");
}

}  // namespace
