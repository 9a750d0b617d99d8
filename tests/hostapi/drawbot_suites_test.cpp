// The drawing set-up of custom UIs against the headless host's DRAWBOT suites.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "hostapi/drawbot_suites.h"
#include "host/custom_ui.h"
#include "host/effect.h"
#include "host/host.h"
#include "support/support.h"

namespace {

// Each test gets its own host, so faults, logged calls and live counts never carry over from one
// test to the next. The host's basic suite is the only field SetUp fills in the zeroed PF_InData;
// a test that needs the UI callback or an effect reference sets it itself.
struct Drawing : ::testing::Test {
  host::Host host;
  PF_InData in{};
  host::Canvas canvas{40, 20, 2.0, 0, 0, 0};
  void SetUp() override { in.pica_basicP = host.basicSuite(); }

  // The calls of the log that start with `prefix`, in order.
  std::vector<std::string> calls(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& e : host.calls.entries())
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
  }
};

TEST_F(Drawing, VersionTwoGivesTheScreenScale) {
  {
    host::EventContext context(&canvas);
    fl::DrawbotSuites db(&in, context.handle(), 2);
    EXPECT_EQ(db.valid, 1);
    EXPECT_NE(db.supplierRef, nullptr);
    EXPECT_NE(db.surfaceRef, nullptr);
    EXPECT_EQ(db.uiScale, 2.0f);
    // The four still held are Draw, Supplier, Surface and Path, the same four the log must show
    // being released once the block ends.
    EXPECT_EQ(host.counts.live("suite"), 4);  // the custom UI suite is back already
  }
  // Released in reverse: Path, Surface, Supplier, Draw.
  const std::vector<std::string> expected{"release DRAWBOT Path Suite 1", "release DRAWBOT Surface Suite 2",
                                          "release DRAWBOT Supplier Suite 1", "release DRAWBOT Draw Suite 1"};
  // Read after the block has closed, because the releases are logged only when db is destroyed.
  auto releases = calls("release DRAWBOT");
  EXPECT_EQ(releases, expected);
  EXPECT_EQ(host.leaks(), "");
}

TEST_F(Drawing, VersionOneNeverAsksTheScale) {
  host::EventContext context(&canvas);
  fl::DrawbotSuites db(&in, context.handle(), 1);
  EXPECT_EQ(db.valid, 1);
  EXPECT_EQ(db.uiScale, 1.0f);
  // The canvas has a scale of 2.0, so the 1.0 above is the default and not an answer from the
  // host.
  EXPECT_EQ(host.calls.count("DRAWBOT GetTransformToScreenScale"), 0);
  // The requested version also picks the surface suite: 1 here, 2 in the test above.
  EXPECT_EQ(host.calls.count("acquire DRAWBOT Surface Suite 1"), 1);
}

// The bound is strict: 0.25 falls back to 1.0 while 0.3 is used as it is. Infinity would pass a
// plain "greater than" test, so it must be turned down separately; NaN fails every ordered
// comparison.
TEST_F(Drawing, OnlyAFiniteScaleAboveAQuarterIsUsed) {
  struct Case {
    float answer;
    float used;
  } cases[] = {{2.0f, 2.0f},
               {0.25f, 1.0f},
               {0.3f, 0.3f},
               {0.0f, 1.0f},
               {-2.0f, 1.0f},
               {std::numeric_limits<float>::infinity(), 1.0f},
               {std::numeric_limits<float>::quiet_NaN(), 1.0f},
               {1.5f, 1.5f}};
  for (const Case& c : cases) {
    // Set before db is built, since the constructor is what asks the host for the scale.
    host.ui.reportedScale = c.answer;
    host::EventContext context(&canvas);
    fl::DrawbotSuites db(&in, context.handle(), 2);
    EXPECT_EQ(db.valid, 1);
    EXPECT_EQ(db.uiScale, c.used) << c.answer;
  }
}

TEST_F(Drawing, FailedScaleQueryStillDraws) {
  // The query returns error 1. Scale is optional, so the references stay usable, valid remains 1
  // and uiScale keeps its default.
  host.faults.failCall("GetTransformToScreenScale", 1);
  host::EventContext context(&canvas);
  fl::DrawbotSuites db(&in, context.handle(), 2);
  EXPECT_EQ(db.valid, 1);
  EXPECT_EQ(db.uiScale, 1.0f);
}

// Each case takes away one thing the constructor depends on, at a different stage, so the suites
// acquired before the failure differ from case to case. All must end with valid 0, the default
// scale and nothing left acquired.
TEST_F(Drawing, InvalidWhenTheHostWithholdsSomething) {
  struct Case {
    const char* what;
    std::function<void(host::Host&)> arrange;
    bool withDrawing;
  } cases[] = {
      {"custom UI suite refused", [](host::Host& h) { h.faults.refuseSuite(kPFEffectCustomUISuite); }, true},
      {"path suite refused", [](host::Host& h) { h.faults.refuseSuite(kDRAWBOT_PathSuite); }, true},
      {"drawing reference refused", [](host::Host& h) { h.faults.failCall("PF_GetDrawingReference", 1); }, true},
      {"no surface", [](host::Host& h) { h.faults.failCall("GetSurface", 1); }, true},
      {"no supplier", [](host::Host& h) { h.faults.failCall("GetSupplier", 1); }, true},
      {"context of a click", [](host::Host&) {}, false},
  };
  for (const Case& c : cases) {
    // One host serves all the cases, so the previous fault has to go first; otherwise a later case
    // could fail for the wrong reason.
    host.faults.clear();
    c.arrange(host);
    {
      // A null canvas gives a context without anything to draw on, which is how the last case
      // fails with no fault set.
      host::EventContext context(c.withDrawing ? &canvas : nullptr);
      fl::DrawbotSuites db(&in, context.handle(), 2);
      EXPECT_EQ(db.valid, 0) << c.what;
      EXPECT_EQ(db.uiScale, 1.0f) << c.what;
    }
    // Whatever was acquired went back.
    EXPECT_EQ(host.leaks(), "") << c.what;
  }
}

// Without in_data there is no basic suite to acquire from, so even with a good context the suite
// members must test false.
TEST_F(Drawing, NullInDataHoldsNothing) {
  host::EventContext context(&canvas);
  fl::DrawbotSuites db(nullptr, context.handle(), 2);
  EXPECT_EQ(db.valid, 0);
  EXPECT_FALSE(db.draw);
  EXPECT_FALSE(db.surface);
}

// The channels are weighted, not averaged: green alone gives 0.587 and is light, while red and
// blue together give only 0.413 and are dark. The grey pair pins the limit to 0.55, as 36045 /
// 65535 is just above it and 36044 / 65535 just below.
TEST_F(Drawing, LightThemeByLuminance) {
  struct Case {
    uint16_t r, g, b;
    bool light;
  } cases[] = {
      {65535, 65535, 65535, true},  // white
      {32768, 32768, 32768, false},  // mid grey: luminance 0.5
      {36045, 36045, 36045, true},   // 0.55001: just above the line
      {36044, 36044, 36044, false},  // 0.54999
      {0, 65535, 0, true},           // green alone: 0.587
      {65535, 0, 65535, false},      // magenta: 0.413
      {0, 0, 0, false},
  };
  for (const Case& c : cases) {
    host.ui.background = PF_App_Color{c.r, c.g, c.b};
    EXPECT_EQ(fl::isLightTheme(&in), c.light) << c.r << " " << c.g << " " << c.b;
  }
  // White would count as light, so the false results below can only come from the failure paths: a
  // failed colour query, a refused suite and a null in_data all mean dark.
  host.ui.background = PF_App_Color{65535, 65535, 65535};
  host.faults.failCall("PF_AppGetBgColor", 1);
  EXPECT_FALSE(fl::isLightTheme(&in));
  host.faults.clear();
  host.faults.refuseSuite(kPFAppSuite);
  EXPECT_FALSE(fl::isLightTheme(&in));
  EXPECT_FALSE(fl::isLightTheme(nullptr));
  EXPECT_EQ(host.leaks(), "");
}

TEST_F(Drawing, RegisterCustomUIAsksForTheEffectControls) {
  fltest::TempDir dir;
  // Points the log at the temporary directory, so the test can read Flarion.log there and sees no
  // lines from elsewhere.
  fltest::ScopedEnv env("TMPDIR", dir.path());
  in.inter.register_ui = host::registerUiCallback;
  int marker = 0;
  in.effect_ref = &marker;
  EXPECT_EQ(fl::registerCustomUI(&in), PF_Err_NONE);
  const auto regs = host.ui.registrations();
  ASSERT_EQ(regs.size(), 1u);
  EXPECT_EQ(regs[0].effectRef, &marker);
  // Zeroed before events is set, because memcmp looks at the whole struct: any other field the
  // code fills in makes the comparison fail.
  PF_CustomUIInfo expected{};
  expected.events = 4;
  EXPECT_EQ(std::memcmp(&regs[0].info, &expected, sizeof expected), 0);
  // A successful registration writes nothing to the log.
  EXPECT_TRUE(fltest::readText(dir.file("Flarion.log")).empty());
}

TEST_F(Drawing, RefusedRegistrationIsLoggedAndIgnored) {
  fltest::TempDir dir;
  fltest::ScopedEnv env("TMPDIR", dir.path());
  in.inter.register_ui = host::registerUiCallback;
  host.faults.failCall("register_ui", 7);
  EXPECT_EQ(fl::registerCustomUI(&in), PF_Err_NONE);
  // The fault is still set, but with no callback to call it cannot be reached, so the second line
  // carries 515 instead of 7.
  in.inter.register_ui = nullptr;  // a host without the callback: logged, not called
  EXPECT_EQ(fl::registerCustomUI(&in), PF_Err_NONE);
  const auto lines = fltest::readLines(dir.file("Flarion.log"));
  ASSERT_EQ(lines.size(), 2u);
  // The first 20 characters of a log line are a prefix that is not compared.
  EXPECT_EQ(lines[0].substr(20), "register_ui failed: 7 (continuing without custom UI)");
  EXPECT_EQ(lines[1].substr(20), "register_ui failed: 515 (continuing without custom UI)");
  EXPECT_TRUE(host.ui.registrations().empty());
}

// Through a module: parameter set-up goes on when the host refuses the custom UI.
TEST(CustomUIRegistration, EffectGoesOnWhenRefused) {
  host::Host h;
  fltest::TempDir dir;
  fltest::ScopedEnv env("TMPDIR", dir.path());
  std::string error;
  auto module = host::Module::load(fltest::freshCopy(fltest::testPluginPath("FixtureEffect"), dir, "F.so"), error);
  ASSERT_TRUE(module) << error;
  host::Effect e(h, *module);
  ASSERT_EQ(e.call(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
  // Set only after global set-up has succeeded, so the refusal hits parameter set-up alone.
  h.faults.failCall("register_ui", 42);
  EXPECT_EQ(e.call(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
  EXPECT_EQ(e.out().num_params, 1);
  // The host logs the attempt even though it refuses it, which shows that the module did ask.
  EXPECT_EQ(h.calls.count("register_ui events=4"), 1);
  EXPECT_TRUE(h.ui.registrations().empty());
  const auto lines = fltest::readLines(dir.file("Flarion.log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(20), "register_ui failed: 42 (continuing without custom UI)");
  // And the effect still answers.
  EXPECT_EQ(e.call(PF_Cmd_ABOUT), PF_Err_NONE);
  EXPECT_EQ(e.message().rfind("Fixture 1.15.0", 0), 0u);
  h.faults.clear();
  EXPECT_EQ(e.call(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
  // Exactly one entry: the refused attempt left none behind, and the second set-up registers
  // normally.
  ASSERT_EQ(h.ui.registrations().size(), 1u);
  EXPECT_EQ(h.ui.registrations()[0].info.events, PF_CustomEFlag_EFFECT);
}

}  // namespace
