// The main effect's settings read at a time from the real module's parameters in the host:
// record defaults for refused checkouts, the popup, checkbox, NaN, colour and angle rules,
// and keyframed values at the asked time.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "host/effect_instance.h"
#include "host/effect_values.h"
#include "host/host.h"
#include "host/module.h"
#include "host/project_file.h"
#include "scene/main_settings.h"
#include "support/hosted_module.h"
#include "support/support.h"

namespace {

// Time units in one second: seconds x kScale must fit an int32_t, which it does up to about 894 s.
// The latest time asked for here, 7 s, is 16,800,000 units.
constexpr uint32_t kScale = 2400000;
// One step is 100000 / 2400000 = 1/24 s.
constexpr int32_t kStep = 100000;

// Hosts the real module and keeps one unbound effect instance for the tests that set parameter
// values by hand. The lower-case setUp is not the framework's hook: a test calls it itself, before
// set or read, so that it can choose which parameters the host refuses.
struct Settings : ::testing::Test, fltest::HostedModule {
  // Made from the base's host and module, so it has to go before them; as a member of the derived
  // struct it does.
  std::unique_ptr<host::Effect> effect;

  Settings() : HostedModule(fltest::pluginPath("Flarion")) {}
  void TearDown() override {
    // The effect goes first, so whatever it still holds is given back before the leaks are listed.
    effect.reset();
    EXPECT_EQ(host.leaks(), "");
  }
  // Runs the two setup commands on a fresh effect. The predicate sees each parameter definition
  // and returns the error the host should answer with. Calling this again replaces the effect, so
  // values set earlier are lost.
  void setUp(std::function<PF_Err(const PF_ParamDef&)> refuse = nullptr) {
    effect = std::make_unique<host::Effect>(host, *module);
    ASSERT_EQ(effect->call(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
    effect->params().refuse = refuse;
    ASSERT_EQ(effect->call(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
    // The refusal applies only while the parameters are being added; later calls meet a host that
    // accepts everything again.
    effect->params().refuse = nullptr;
  }
  // Reads the whole record at the given time, and also checks on behalf of each caller that no
  // parameter is left checked out, even where a checkout was refused.
  fl::MainSettings read(double seconds = 0) {
    fl::MainSettings s;
    s.quality = -99;  // everything is reset first
    fl::readMainSettings(&effect->inData(), int32_t(std::lround(seconds * kScale)), kStep, kScale, &s);
    EXPECT_EQ(host.counts.live("checkout"), 0);
    return s;
  }
  // Sets one parameter's value while it has no keyframes.
  void set(int index, const std::function<void(PF_ParamDefUnion&)>& change) {
    // Starts from a copy of the current value, so a change that writes one union member leaves the
    // rest of the value as the host had it.
    PF_ParamDefUnion v = effect->params().at(index).value;
    change(v);
    ASSERT_EQ(effect->params().setValue(index, v), PF_Err_NONE);
  }
};

TEST_F(Settings, RefusedCheckoutsGiveTheRecordDefaults) {
  setUp();
  // Without a call number the fault hits every checkout, not just one.
  host.faults.failCall("checkout_param", PF_Err_INTERNAL_STRUCT_DAMAGED);
  const fl::MainSettings s = read();
  // A refusal does not cut the reading short: all 59 parameters are still asked for. A refused
  // checkout must not be checked in, hence the count of 0 below.
  EXPECT_EQ(host.calls.count("checkout_param"), 59);
  EXPECT_EQ(host.calls.count("checkin_param"), 0);
  EXPECT_FALSE(s.timeRemapOn);
  EXPECT_EQ(s.remapTime, 0);
  EXPECT_EQ(s.quality, 3);
  EXPECT_EQ(s.renderOutput, 0);
  EXPECT_TRUE(s.loopOn);
  EXPECT_EQ(s.loopStart, 0);
  EXPECT_EQ(s.loopDuration, 50);
  EXPECT_FALSE(s.hdriOn);
  EXPECT_EQ(s.hdriColor[0] + s.hdriColor[1] + s.hdriColor[2], 0.0f);
  EXPECT_EQ(s.hdriRotateX + s.hdriRotateY + s.hdriRotateZ, 0);
  EXPECT_FALSE(s.aoOn);
  EXPECT_FALSE(s.aoBlur);
  EXPECT_EQ(s.aoType, 1);
  EXPECT_EQ(s.aoRadius, 50);
  EXPECT_EQ(s.aoIntensity, 50);
  EXPECT_EQ(s.aoGamma, 50);
  EXPECT_TRUE(s.cameraDof);
  EXPECT_EQ(s.blurAmount, 100);
  EXPECT_TRUE(s.clipToLayerMasks);
  EXPECT_TRUE(s.motionBlurOn);
  EXPECT_TRUE(s.subframeSample);
  EXPECT_EQ(s.shutterAngle, 180);
  EXPECT_EQ(s.shutterPhase, 0);
  EXPECT_EQ(s.samplesPerFrame, 10);
  EXPECT_EQ(s.motionBlurGain, 0);
  EXPECT_TRUE(s.shadowsOn);
  EXPECT_EQ(s.shadowType, 0);
  EXPECT_EQ(s.rtShadowSamples, 5);
  EXPECT_EQ(s.shadowThreshold, 100);
  EXPECT_EQ(s.shadowSoftness, 100);
  EXPECT_EQ(s.volumeQuality, 100);
  EXPECT_FALSE(s.sssOn);
  EXPECT_EQ(s.sssRadius, 100);
  EXPECT_TRUE(s.fog2dShading);
  EXPECT_TRUE(s.fogOn);
  EXPECT_EQ(s.fogOpacity, 50);
  EXPECT_EQ(s.fogColor[0], 1.0f);
  EXPECT_EQ(s.fogColor[1], 1.0f);
  EXPECT_EQ(s.fogColor[2], 1.0f);
  EXPECT_EQ(s.fogStart, 100);
  EXPECT_EQ(s.fogEnd, 15000);
  EXPECT_EQ(s.zMapBlack, 15000);
  EXPECT_EQ(s.zMapWhite, 0);
  EXPECT_EQ(s.clipMinDistance, 50);
  EXPECT_EQ(s.clipMinFade, 50);
  EXPECT_EQ(s.clipMaxDistance, 10000);
  EXPECT_EQ(s.clipMaxFade, 50);
  EXPECT_EQ(s.renderer2d, 0);
  EXPECT_EQ(s.volumeCache, 0);
  EXPECT_EQ(s.simulation, 0);
  EXPECT_EQ(s.simQuality, 2);
  EXPECT_TRUE(s.autoCache);
  EXPECT_EQ(s.gravity, 0);
  EXPECT_EQ(s.worldScale, 50);
  EXPECT_EQ(s.marginThreshold, 50);
  EXPECT_FALSE(s.collisions);
  // Compared exactly with the double 0.2, so the value must not pass through a float on the way:
  // 0.2f is a different number.
  EXPECT_EQ(s.cacheLimitGb, 0.2);
  EXPECT_TRUE(s.cacheParameters);
  EXPECT_EQ(s.linkLayersExpression, 1);
}

// A new instance: the parameters' own defaults, which differ from the record's in six places.
TEST_F(Settings, ParameterDefaults) {
  setUp();
  const fl::MainSettings s = read();
  EXPECT_EQ(host.calls.count("checkout_param"), 59);
  // Each checkout that succeeds is paired with one checkin.
  EXPECT_EQ(host.calls.count("checkin_param"), 59);
  // From here to the simulation line are the six settings that differ: five are on in the record
  // and off in a new instance, and simulation goes from 0 to 1. The lines after it are a sample of
  // those that agree.
  EXPECT_FALSE(s.loopOn);
  EXPECT_FALSE(s.motionBlurOn);
  EXPECT_FALSE(s.shadowsOn);
  EXPECT_FALSE(s.fog2dShading);
  EXPECT_FALSE(s.fogOn);
  EXPECT_EQ(s.simulation, 1);
  EXPECT_EQ(s.quality, 3);
  EXPECT_EQ(s.aoType, 1);
  EXPECT_EQ(s.simQuality, 2);
  EXPECT_TRUE(s.clipToLayerMasks);
  EXPECT_TRUE(s.subframeSample);
  EXPECT_EQ(s.fogColor[1], 1.0f);
  EXPECT_EQ(s.cacheLimitGb, 0.2);
  EXPECT_EQ(s.samplesPerFrame, 10);
}

// Changes one parameter per case, reads the full record and checks the one field that parameter
// feeds.
TEST_F(Settings, ConversionRules) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Each helper returns a change that writes one union member, so a case must pick the helper that
  // matches the type of the parameter at its index.
  auto popup = [](int v) { return [v](PF_ParamDefUnion& u) { u.pd.value = v; }; };
  auto slider = [](double v) { return [v](PF_ParamDefUnion& u) { u.fs_d.value = v; }; };
  auto box = [](int v) { return [v](PF_ParamDefUnion& u) { u.bd.value = v; }; };
  // Angles are 16.16 fixed point: 5898240 / 65536 = 90 and -2981888 / 65536 = -45.5.
  auto angle = [](int32_t fixed) { return [fixed](PF_ParamDefUnion& u) { u.ad.value = fixed; }; };
  auto colour = [](uint8_t r, uint8_t g, uint8_t b) {
    // PF_Pixel puts alpha first. The 7 is an odd alpha that would show up in a wrong result if the
    // channels were read one place off.
    return [=](PF_ParamDefUnion& u) { u.cd.value = PF_Pixel{7, r, g, b}; };
  };
  using Check = std::function<void(const fl::MainSettings&)>;
  struct Case {
    const char* what;
    int index;
    std::function<void(PF_ParamDefUnion&)> change;
    Check check;
  };
  // Popups count from 1 and the record from 0, with the result held to the valid choices: Quality
  // 2 gives 1, 7 gives 4, and both 0 and -5 give 0. Volume Cache ignores its popup, so 4 still
  // gives 0. Sliders that are NaN or infinite fall back to the record's default, while finite ones
  // pass unchanged.
  const Case cases[] = {
      {"Quality 7 is Extreme", 7, popup(7), [](auto& s) { EXPECT_EQ(s.quality, 4); }},
      {"Quality 0 is Draft", 7, popup(0), [](auto& s) { EXPECT_EQ(s.quality, 0); }},
      {"Quality -5 is Draft", 7, popup(-5), [](auto& s) { EXPECT_EQ(s.quality, 0); }},
      {"Quality 2 is Low", 7, popup(2), [](auto& s) { EXPECT_EQ(s.quality, 1); }},
      {"Render Output 5 is Volumetric", 8, popup(5), [](auto& s) { EXPECT_EQ(s.renderOutput, 4); }},
      {"Simulation 2 is Off", 87, popup(2), [](auto& s) { EXPECT_EQ(s.simulation, 1); }},
      {"Simulation 1 is On", 87, popup(1), [](auto& s) { EXPECT_EQ(s.simulation, 0); }},
      {"2D Renderer 2 is CPU", 83, popup(2), [](auto& s) { EXPECT_EQ(s.renderer2d, 1); }},
      {"Shadow Type 3 is Shadow Mapping", 46, popup(3), [](auto& s) { EXPECT_EQ(s.shadowType, 1); }},
      {"Volume Cache is always Off", 84, popup(4), [](auto& s) { EXPECT_EQ(s.volumeCache, 0); }},
      {"Sim Quality 4 is Extreme", 88, popup(4), [](auto& s) { EXPECT_EQ(s.simQuality, 3); }},
      {"AO Type 3 is HBAO", 26, popup(3), [](auto& s) { EXPECT_EQ(s.aoType, 2); }},
      {"NaN samples give 10", 37, slider(kNaN), [](auto& s) { EXPECT_EQ(s.samplesPerFrame, 10); }},
      {"infinite shutter angle gives 180", 35, slider(kInf), [](auto& s) { EXPECT_EQ(s.shutterAngle, 180); }},
      {"NaN time gives 0", 4, slider(-kNaN), [](auto& s) { EXPECT_EQ(s.remapTime, 0); }},
      {"a number is kept as it is", 98, slider(1.25), [](auto& s) { EXPECT_EQ(s.cacheLimitGb, 1.25); }},
      {"a checkbox on", 33, box(1), [](auto& s) { EXPECT_TRUE(s.motionBlurOn); }},
      {"Clip to Layer Masks off", 9, box(0), [](auto& s) { EXPECT_FALSE(s.clipToLayerMasks); }},
      {"Rotate X 90 degrees", 19, angle(5898240), [](auto& s) { EXPECT_EQ(s.hdriRotateX, 90.0); }},
      {"Rotate Z -45.5 degrees", 21, angle(-2981888), [](auto& s) { EXPECT_EQ(s.hdriRotateZ, -45.5); }},
      {"HDRI colour bytes over 255", 18, colour(255, 128, 0),
       [](auto& s) {
         EXPECT_EQ(s.hdriColor[0], 1.0f);
         EXPECT_EQ(s.hdriColor[1], 128.0f / 255.0f);
         EXPECT_EQ(s.hdriColor[2], 0.0f);
       }},
      {"fog colour", 63, colour(51, 102, 204),
       [](auto& s) {
         // 51, 102 and 204 over 255 are exactly one, two and four fifths, so the float quotients
         // equal these literals without a tolerance.
         EXPECT_EQ(s.fogColor[0], 0.2f);
         EXPECT_EQ(s.fogColor[1], 0.4f);
         EXPECT_EQ(s.fogColor[2], 0.8f);
       }},
      {"Gravity is never read", 90, slider(9.81), [](auto& s) { EXPECT_EQ(s.gravity, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new effect for each case, so the value changed by one case cannot reach the next.
    setUp();
    set(c.index, c.change);
    c.check(read());
  }
}

// A colour parameter the host refused is an invisible checkbox: the colour keeps its default.
TEST_F(Settings, ColourOfAnotherTypeKeepsItsDefault) {
  // Only colour parameters are turned down. The module's parameter setup must still succeed, as
  // setUp asserts.
  setUp([](const PF_ParamDef& d) {
    return d.param_type == PF_Param_COLOR ? PF_Err_UNRECOGNIZED_PARAM_TYPE : PF_Err_NONE;
  });
  for (int i : {18, 30, 56, 63}) ASSERT_EQ(effect->params().at(i).def.param_type, PF_Param_CHECKBOX);
  set(63, [](PF_ParamDefUnion& u) { u.bd.value = 0; });
  set(18, [](PF_ParamDefUnion& u) { u.bd.value = 1; });
  const fl::MainSettings s = read();
  // The checkbox values are the opposite of the defaults: 1 where the HDRI colour defaults to 0,
  // and 0 where the fog colour defaults to 1. A checkbox misread as a colour would therefore be
  // noticed.
  EXPECT_EQ(s.hdriColor[0], 0.0f);
  EXPECT_EQ(s.aoColor[1], 0.0f);
  EXPECT_EQ(s.sssColor[2], 0.0f);
  EXPECT_EQ(s.fogColor[0], 1.0f);
  EXPECT_EQ(s.fogColor[2], 1.0f);
}

// Reads go in a fixed order (3, 4, 7, ...): refusing only the third checkout leaves Quality
// at its record default while the rest is read.
TEST_F(Settings, OneRefusedCheckout) {
  setUp();
  set(7, [](PF_ParamDefUnion& u) { u.pd.value = 1; });
  set(4, [](PF_ParamDefUnion& u) { u.fs_d.value = 7.5; });
  // The last argument picks the call that fails, here the third, which is the one for index 7.
  host.faults.failCall("checkout_param", PF_Err_OUT_OF_MEMORY, 3);
  const fl::MainSettings s = read();
  // Had the popup's 1 been read, this would be 0.
  EXPECT_EQ(s.quality, 3);
  EXPECT_EQ(s.remapTime, 7.5);
  // 59 checkouts less the refused one.
  EXPECT_EQ(host.calls.count("checkin_param"), 58);
}

// paramValueAt returns a parameter as a plain number without the record's conversions, and returns
// its last argument when there is no usable number.
TEST_F(Settings, ParamValueAt) {
  setUp();
  set(7, [](PF_ParamDefUnion& u) { u.pd.value = 5; });
  set(20, [](PF_ParamDefUnion& u) { u.ad.value = 30 << 16; });
  PF_InData* in = &effect->inData();
  // The same popup value comes out as 4 in the record, which counts from 0.
  EXPECT_EQ(fl::paramValueAt(in, 7, 0, kStep, kScale, -1), 5);        // 1-based
  EXPECT_EQ(fl::paramValueAt(in, 20, 0, kStep, kScale, -1), 30);
  EXPECT_EQ(fl::paramValueAt(in, 34, 0, kStep, kScale, -1), 1);       // a checkbox
  EXPECT_EQ(fl::paramValueAt(in, 13, 0, kStep, kScale, -1), 50);
  // A type without a single number gives the fallback, yet its checkout succeeded and must still
  // be checked in; the counts at the end of the test cover that.
  EXPECT_EQ(fl::paramValueAt(in, 17, 0, kStep, kScale, -1), -1);      // a layer
  EXPECT_EQ(fl::paramValueAt(in, 18, 0, kStep, kScale, -1), -1);      // a colour
  EXPECT_EQ(fl::paramValueAt(in, 102, 0, kStep, kScale, -1), -1);     // a text
  EXPECT_EQ(fl::paramValueAt(in, 500, 0, kStep, kScale, -1), -1);     // no such parameter
  set(4, [](PF_ParamDefUnion& u) { u.fs_d.value = std::numeric_limits<double>::quiet_NaN(); });
  // A fallback other than -1 shows that the caller's own value is returned.
  EXPECT_EQ(fl::paramValueAt(in, 4, 0, kStep, kScale, 3.5), 3.5);
  EXPECT_EQ(host.counts.live("checkout"), 0);
  EXPECT_EQ(host.calls.count("checkout_param"), host.calls.count("checkin_param") + 1);  // index 500 was refused
}

// An instance on a layer of a project reads its effect's streams at the asked time.
TEST_F(Settings, KeyframedValuesAtTheAskedTime) {
  // The params list starts at index 1, so the noData entries matter: they keep the others in
  // place. The fourth entry is the remap time (4), the seventh Quality (7), the thirteenth the
  // loop duration (13) and the last two the HDRI colour (18) and Rotate X (19).
  const std::string json = R"({"version": 1, "items": [
    {"id": 1, "type": "comp", "width": 640, "height": 360, "frameRate": 25, "duration": 10, "layers": [
      {"id": 4, "name": "fx", "effects": [{"matchName": "VXFL Flarion", "params": [
        {"type": "noData"}, {"type": "noData"}, {"type": "oneD", "value": 1},
        {"type": "oneD", "keys": [{"time": 0, "value": 0}, {"time": 2, "value": 10}]},
        {"type": "noData"}, {"type": "noData"},
        {"type": "oneD", "keys": [{"time": 0, "value": 1}, {"time": 1, "value": 5}, {"time": 3, "value": 3}]},
        {"type": "oneD", "value": 2}, {"type": "oneD", "value": 0}, {"type": "noData"},
        {"type": "oneD", "value": 1}, {"type": "oneD", "value": -4},
        {"type": "oneD", "keys": [{"time": 0, "value": 10}, {"time": 4, "value": 20, "interp": "hold"},
                                  {"time": 6, "value": 30}]},
        {"type": "noData"}, {"type": "noData"}, {"type": "oneD", "value": 1}, {"type": "layerId", "value": 4},
        {"type": "color", "keys": [{"time": 0, "value": [0, 0, 0, 1]}, {"time": 2, "value": [1, 0.5, 1, 1]}]},
        {"type": "oneD", "keys": [{"time": 0, "value": 0}, {"time": 2, "value": 90}]}
      ]}]}]}]})";
  host.project = host::parseProject(json, host::installedEffects());
  std::string error;
  // Binds to comp 1, layer 4 and the first effect on it, so the project has to be in the host
  // already.
  auto instance = host::EffectInstance::bind(host, *module, 1, 4, 0, error);
  ASSERT_TRUE(instance) << error;
  ASSERT_EQ(instance->effect().call(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
  ASSERT_EQ(instance->effect().call(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
  // Comes after PARAMS_SETUP, which declares the parameters these stream values belong to.
  ASSERT_EQ(host::loadEffectValues(*instance), PF_Err_NONE);
  // The same call as the fixture's read, but on the bound instance; the fixture's own effect stays
  // empty in this test.
  auto at = [&](double seconds) {
    fl::MainSettings s;
    fl::readMainSettings(&instance->effect().inData(), int32_t(std::lround(seconds * kScale)), kStep, kScale, &s);
    return s;
  };
  // Expected values at time t. Loop duration runs 10 to 20 over 4 s, so 0.5 s gives 11.25; the key
  // at 4 s holds, so 5 s still gives 20 and 7 s gives 30. Quality holds popup 1 until 1 s, then 5
  // until 3 s, then 3, which read as 0, 4 and 2. Green at 0.5 s is 0.125 x 255 = 31.875, which
  // reads 32.
  struct Case {
    double t;
    double remap;
    int quality;
    double loopDuration;
    float red, green;
    double rotateX;
  };
  // Between keys: linear for numbers, angles and colours (bytes rounded: red 0.25 x 255 = 63.75
  // reads 64), held for popups.
  for (const Case& c : {Case{0, 0, 0, 10, 0, 0, 0}, Case{0.5, 2.5, 0, 11.25, 64 / 255.f, 32 / 255.f, 22.5},
                        Case{1, 5, 4, 12.5, 128 / 255.f, 64 / 255.f, 45}, Case{2, 10, 4, 15, 1, 128 / 255.f, 90},
                        Case{2.999, 10, 4, 17.4975, 1, 128 / 255.f, 90}, Case{3, 10, 2, 17.5, 1, 128 / 255.f, 90},
                        Case{5, 10, 2, 20, 1, 128 / 255.f, 90}, Case{7, 10, 2, 30, 1, 128 / 255.f, 90}}) {
    SCOPED_TRACE(c.t);
    const fl::MainSettings s = at(c.t);
    EXPECT_TRUE(s.timeRemapOn);
    EXPECT_DOUBLE_EQ(s.remapTime, c.remap);
    EXPECT_EQ(s.quality, c.quality);
    EXPECT_EQ(s.renderOutput, 1);
    EXPECT_FALSE(s.clipToLayerMasks);
    EXPECT_TRUE(s.loopOn);
    EXPECT_EQ(s.loopStart, -4);
    EXPECT_DOUBLE_EQ(s.loopDuration, c.loopDuration);
    EXPECT_EQ(s.hdriColor[0], c.red);
    EXPECT_EQ(s.hdriColor[1], c.green);
    EXPECT_EQ(s.hdriRotateX, c.rotateX);
  }
  // Checked once for all eight reads, since the lambda does not check it.
  EXPECT_EQ(host.counts.live("checkout"), 0);
  // TearDown resets only the fixture's own effect, so this instance is released here, ahead of the
  // leak check.
  instance.reset();
}

}  // namespace
