/*
 * Loads plug-in modules through the host and checks what the caller sees. Effects from two modules
 * are set up in one shared host, which must list one registration for each, with different ids.
 * Loads that fail must return nothing and leave a reason in the caller's error string. The PiPL
 * decoder is fed short byte lists and must refuse those whose version, count or lengths disagree
 * with the bytes present.
 */
#include <gtest/gtest.h>

#include "host/effect.h"
#include "host/host.h"
#include "host/module.h"
#include "support/support.h"

namespace {

TEST(Module, TwoDeliverablesRegisterSeparately) {
  host::Host h;
  std::string error;
  auto main = host::Module::load(fltest::pluginPath("Flarion"), error);
  ASSERT_TRUE(main) << error;
  auto fixture = host::Module::load(fltest::testPluginPath("FixtureEffect"), error);
  ASSERT_TRUE(fixture) << error;
  // The host and both modules are declared before the effects, so the effects are destroyed first.
  host::Effect a(h, *main), b(h, *fixture);
  ASSERT_EQ(a.call(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
  ASSERT_EQ(b.call(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
  ASSERT_EQ(a.call(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);  // already registered: no second call
  const auto regs = h.registrations();
  ASSERT_EQ(regs.size(), 2u);
  EXPECT_EQ(regs[0].name, "Flarion");
  EXPECT_EQ(regs[1].name, "Fixture");
  EXPECT_NE(regs[0].id, regs[1].id);
  EXPECT_EQ(h.leaks(), "");
}

TEST(Module, LoadFailuresSayWhy) {
  host::Host h;
  fltest::TempDir dir;
  std::string error;
  EXPECT_FALSE(host::Module::load(dir.file("none.so"), error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
  fltest::writeText(dir.file("text.so"), "not an ELF file at all, just text");
  EXPECT_FALSE(host::Module::load(dir.file("text.so"), error));
  EXPECT_NE(error.find("not a 64-bit ELF"), std::string::npos);
}

TEST(Pipl, TruncatedOrInconsistentListsAreRefused) {
  std::string error;
  EXPECT_FALSE(host::decodePipl({}, error));
  EXPECT_FALSE(host::decodePipl({2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, error));  // version 2
  // One property announced, none present.
  EXPECT_FALSE(host::decodePipl({1, 0, 0, 0, 0, 0, 1, 0, 0, 0}, error));
  EXPECT_NE(error.find("cut short"), std::string::npos);
  // A property whose length runs past the end.
  const std::vector<uint8_t> b{1,   0,   0,   0,   0,   0, 1, 0, 0, 0, 'M',  'I',  'B', '8',
                               'd', 'n', 'i', 'k', 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  // The list ends right after the length field, so no data byte backs the length it claims.
  EXPECT_FALSE(host::decodePipl(b, error));
  EXPECT_NE(error.find("runs past the end"), std::string::npos);
  // Zero properties is a valid, empty list.
  auto empty = host::decodePipl({1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, error);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->properties.empty());
}

}  // namespace
