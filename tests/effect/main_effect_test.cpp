// The main effect deliverable as the host sees it: registration entry, property list and
// the commands answered so far.
#include <gtest/gtest.h>

#include <cstring>

#include "host/effect.h"
#include "host/host.h"
#include "host/module.h"
#include "support/support.h"

namespace {

// Each test gets its own host and its own loaded copy of the module object, and drives the effect
// by sending single commands and reading the output record. The module is declared after the host,
// so it is destroyed first. A failed load is fatal in SetUp, which keeps the test body from
// running, so the bodies use module without a null check.
struct MainEffect : ::testing::Test {
  host::Host host;
  std::unique_ptr<host::Module> module;
  void SetUp() override {
    std::string error;
    module = host::Module::load(fltest::pluginPath("Flarion"), error);
    ASSERT_TRUE(module) << error;
  }
};

TEST_F(MainEffect, RegistrationEntryArguments) {
  const host::Registration& r = module->registration();
  EXPECT_EQ(r.calls, 1);
  EXPECT_EQ(r.name, "Flarion");
  EXPECT_EQ(r.matchName, "VXFL Flarion");
  EXPECT_EQ(r.category, "Veltrix");
  EXPECT_EQ(r.entryName, "EffectMain");
  // Stored little-endian this is 54 4B 46 65, the bytes the property list test expects under
  // "kind".
  EXPECT_EQ(uint32_t(r.kind), 0x65464B54u);
  EXPECT_EQ(r.apiMajor, 13);
  EXPECT_EQ(r.apiMinor, 28);
  EXPECT_EQ(r.reservedInfo, 8);
  EXPECT_EQ(r.supportUrl.rfind("https://", 0), 0u);
}

// Every property in order, with values written out from the published layout.
TEST_F(MainEffect, PropertyList) {
  const auto& props = module->pipl().properties;
  const char* keys[] = {"kind", "name", "catg", "8664", "ePVR", "eSVR", "eVER",
                        "eINF", "eGLO", "eGL2", "eMNA", "aeFL", "eURL"};
  ASSERT_EQ(props.size(), 13u);
  for (std::size_t i = 0; i < 13; ++i) {
    EXPECT_EQ(host::fourCCText(props[i].key), keys[i]);
    EXPECT_EQ(host::fourCCText(props[i].vendor), "8BIM");
    EXPECT_EQ(props[i].id, 0u);
  }
  const host::Pipl& p = module->pipl();
  EXPECT_EQ(p.find("kind")->data, (std::vector<uint8_t>{0x54, 0x4B, 0x46, 0x65}));
  // A length byte comes first, then the seven characters, with no terminator.
  EXPECT_EQ(p.find("name")->data, (std::vector<uint8_t>{7, 'F', 'l', 'a', 'r', 'i', 'o', 'n'}));
  EXPECT_EQ(p.find("catg")->text(), "Veltrix");
  EXPECT_EQ(p.find("8664")->text(), "EffectMain");
  EXPECT_EQ(p.find("ePVR")->data, (std::vector<uint8_t>{2, 0, 0, 0}));
  // Two little-endian 16-bit numbers, 13 and 28, matching apiMajor and apiMinor of the
  // registration entry.
  EXPECT_EQ(p.find("eSVR")->data, (std::vector<uint8_t>{13, 0, 28, 0}));
  // The major version starts at bit 19 and the minor at bit 15: 524288 for 1, 491520 for 15 and
  // 1537 in the low bits add up to 1017345.
  EXPECT_EQ(p.find("eVER")->u32(), 0x000F8601u);
  EXPECT_EQ(p.find("eVER")->u32(), 1017345u);
  EXPECT_EQ(p.find("eINF")->data, (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(p.find("eGLO")->u32(), 0x06008006u);
  EXPECT_EQ(p.find("eGL2")->u32(), 0x0A2A140Eu);
  EXPECT_EQ(p.find("eMNA")->text(), "VXFL Flarion");
  EXPECT_EQ(p.find("aeFL")->u32(), 8u);
  EXPECT_EQ(p.find("eURL")->text(), module->registration().supportUrl);
}

TEST_F(MainEffect, GlobalSetupMatchesThePropertyList) {
  host::Effect e(host, *module);
  ASSERT_EQ(e.call(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
  // After Effects compares the flags from set-up with those in the property list, so both must
  // change together.
  EXPECT_EQ(uint32_t(e.outFlags()), module->pipl().find("eGLO")->u32());
  EXPECT_EQ(uint32_t(e.outFlags2()), module->pipl().find("eGL2")->u32());
  EXPECT_EQ(e.version(), 1017345u);
  EXPECT_STREQ(e.out().return_msg, "");
  ASSERT_EQ(host.registrations().size(), 1u);
  EXPECT_EQ(host.registrations()[0].name, "Flarion");
  EXPECT_EQ(host.leaks(), "");
}

TEST_F(MainEffect, GlobalSetupInAnotherHostSaysWhatItNeeds) {
  host::Effect e(host, *module);
  e.inData().appl_id = PF_APPL_ID_PREMIERE;
  ASSERT_EQ(e.call(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
  EXPECT_STREQ(e.out().return_msg, "Flarion needs After Effects.");
  // The refusal is a message, not an error code: the usual flags stay and one bit is added to have
  // the text shown.
  EXPECT_EQ(e.out().out_flags, 0x06008006 | PF_OutFlag_DISPLAY_ERROR_MESSAGE);
  EXPECT_EQ(e.out().out_flags2, 0x0A2A140E);
}

TEST_F(MainEffect, About) {
  host::Effect e(host, *module);
  ASSERT_EQ(e.call(PF_Cmd_ABOUT), PF_Err_NONE);
  // The carriage return is part of the prefix, so a longer version number would not match.
  EXPECT_EQ(e.message().rfind("Flarion 1.15.0\r", 0), 0u);
  EXPECT_NE(e.message().find(module->registration().supportUrl), std::string::npos);
  EXPECT_EQ(e.out().out_flags, 0);
}

TEST_F(MainEffect, UnhandledCommandsChangeNothing) {
  host::Effect e(host, *module);
  for (PF_Cmd cmd : {3, 6, 7, 8, 10, 11, 12, 34, 99, 1000}) {
    EXPECT_EQ(e.call(cmd), PF_Err_NONE) << cmd;
    PF_OutData zero{};
    // The whole output record is compared byte by byte, so any flag or message text set by one of
    // these commands fails the test.
    EXPECT_EQ(std::memcmp(&e.out(), &zero, sizeof zero), 0) << cmd;
  }
}

}  // namespace
