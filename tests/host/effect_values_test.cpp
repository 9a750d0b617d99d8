// Effect parameter values in projects: every parameter type the tables use saved to a file
// and loaded again, arbitrary data through the effect's own flatten and unflatten, damaged
// stored data read as the row's default, bad values refused with the place named, checkout
// of keyframed values at any time, and expressions' values held to their parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "aegp_scene.h"
#include "host/arbitrary.h"
#include "host/base64.h"
#include "host/checkout.h"
#include "host/effect_instance.h"
#include "host/effect_values.h"
#include "host/project_file.h"
#include "support/params_module.h"

namespace {

constexpr int kSpeed = 2, kAngle = 4, kEnabled = 5, kMode = 6, kTint = 8, kCentre = 9, kSource = 10, kCurve = 13,
              kGradient = 14, kNotes = 16, kPath = 22, kFade = 25, kCachePath = 26;
constexpr uint32_t kScale = 2400000;
// The ends of 16.16 fixed point: 32767.9999847412109375 and -32768.
constexpr double kFixedTop = 2147483647, kFixedBottom = -2147483648.0;

const char* kProject = R"({"version": 1, "items": [
  {"id": 1, "type": "comp", "name": "C", "width": 320, "height": 200, "frameRate": 25, "duration": 8, "layers": [
    {"id": 3, "name": "other"},
    {"id": 9, "name": "fx", "effects": [{"matchName": "VXFL Params Fixture"}]}]}]})";

struct Values : fltest::ParamsModule {
  std::set<std::string> known = [] {
    auto k = host::installedEffects();
    k.insert("VXFL Params Fixture");
    return k;
  }();
  std::unique_ptr<host::EffectInstance> inst;

  Values() { host.project = host::parseProject(kProject, known); }
  ~Values() {
    inst.reset();
    EXPECT_EQ(host.leaks(), "");
  }
  // Binds a new instance to the fixture effect and loads its values from the project.
  PF_Err bindAndLoad() {
    inst.reset();
    std::string error;
    inst = host::EffectInstance::bind(host, *module, 1, 9, 0, error);
    EXPECT_TRUE(inst) << error;
    EXPECT_EQ(inst->effect().call(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
    EXPECT_EQ(inst->effect().call(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
    return host::loadEffectValues(*inst);
  }
  host::Effect& fx() { return inst->effect(); }
  host::Stream& stream(int index) { return host.project.items[0].comp.layers[1].effects[0].params.at(std::size_t(index - 1)); }
  PF_Handle scan(int index, const std::string& text) {
    PF_Handle h = nullptr;
    EXPECT_EQ(host::arb::scan(fx(), fx().params().at(index).def.u.arb_d.id, text, &h), PF_Err_NONE) << text;
    return h;
  }
  // Every arbitrary value and keyframe, as bytes.
  std::vector<std::vector<uint8_t>> arbitraryBytes() {
    std::vector<std::vector<uint8_t>> out;
    for (int i : {kCurve, kGradient, kNotes, kFade, kCachePath}) {
      out.push_back(bytes(fx().params().arbValue(i)));
      for (const host::ParamKey& k : fx().params().at(i).keys) out.push_back(bytes(k.value.arb_d.value));
    }
    return out;
  }
  PF_ParamDef checkout(int index, double seconds) {
    PF_ParamDef d{};
    EXPECT_EQ(host::checkoutParamCallback(fx().inData().effect_ref, index, int32_t(std::lround(seconds * kScale)),
                                          100000, kScale, &d),
              PF_Err_NONE);
    return d;
  }
  std::string printAt(int index, double seconds) {
    PF_ParamDef d = checkout(index, seconds);
    std::string text;
    EXPECT_EQ(host::arb::print(fx(), d.u.arb_d.id, d.u.arb_d.value, text), PF_Err_NONE);
    EXPECT_EQ(host::checkinParamCallback(fx().inData().effect_ref, &d), PF_Err_NONE);
    return text;
  }
  // Ordinary values and keyframes of every type, arbitrary data of every kind.
  void fill() {
    using host::Interp;
    stream(kSpeed).keys = {{0, {10}, Interp::Linear}, {2, {30}, Interp::Hold}, {4, {0.5}, Interp::Linear}};
    stream(kAngle).keys = {{0, {0}, Interp::Linear}, {1, {-90.5}, Interp::Linear}};
    stream(kEnabled).value = {0};
    stream(kMode).keys = {{0, {1}, Interp::Hold}, {3, {3}, Interp::Hold}};
    stream(kTint).keys = {{0, {0, 0, 0, 1}, Interp::Linear}, {2, {1, 0.2, 0.6, 1}, Interp::Linear}};
    stream(kCentre).value = {12.5, -3.25};
    stream(kSource).keys = {{0, {3}, Interp::Hold}, {1, {0}, Interp::Hold}, {2, {9}, Interp::Hold}};
    stream(kPath).value = {2};
    host::ParamStore& p = fx().params();
    p.setArbValue(kCurve, scan(kCurve, "FL-CURVE 1 0 3 0 0.100000001 0 0 0.5 0.333333343 1 -2.5 1 0.75 0 0"));
    p.setArbKey(kFade, 0.5, scan(kFade, "FL-CURVE 1 1 2 0 0 0 0 1 0 0 0"));
    p.setArbKey(kFade, 1.5, scan(kFade, "FL-CURVE 1 1 2 0 1 0 0 1 1 0 0"));
    p.setArbValue(kGradient, scan(kGradient, "FL-GRADIENT 1 0 3 0 0.1 0.2 0.3 0.4 1 0 0.5 1 0 1 0"));
    p.setArbKey(kGradient, 2.0, scan(kGradient, "FL-GRADIENT 1 1 2 0.25 1 1 1 0.75 0 0 0"));
    p.setArbValue(kNotes, scan(kNotes, "notes \xE2\x86\x92 \"quoted\"\nsecond line"));
    p.setArbValue(kCachePath, scan(kCachePath, "/tmp/cache\n3"));
  }
};

TEST(EffectValues, SavedAndLoadedByteForByte) {
  Values v;
  ASSERT_EQ(v.bindAndLoad(), PF_Err_NONE);
  // Loading completed the effect's streams with the parameters' defaults.
  ASSERT_EQ(v.host.project.items[0].comp.layers[1].effects[0].params.size(), 27u);
  EXPECT_EQ(v.stream(kSpeed).value[0], 50);
  EXPECT_EQ(v.stream(kSource).value[0], 9);  // "this layer"
  // The point's default (100.25, -20.5) percent of the layer, which without a source covers the 320 x 200 comp.
  EXPECT_DOUBLE_EQ(v.stream(kCentre).value[0], 320.8);
  EXPECT_DOUBLE_EQ(v.stream(kCentre).value[1], -41);
  EXPECT_EQ(v.stream(kCurve).type, host::StreamType::Arbitrary);
  EXPECT_EQ(v.stream(kCurve).data.size(), 528u);
  v.fill();
  ASSERT_EQ(host::storeEffectValues(*v.inst), PF_Err_NONE);
  const auto before = v.arbitraryBytes();
  const host::Project model = v.host.project;
  const std::string path = v.dir.file("p.json");
  host::saveProjectFile(v.host.project, path, v.known);
  EXPECT_NE(fltest::readText(path).find("\"type\": \"arbitrary\""), std::string::npos);

  v.inst.reset();
  EXPECT_EQ(v.host.counts.live("pfhandle"), 0);
  v.host.project = host::loadProjectFile(path, v.known);
  ASSERT_EQ(v.bindAndLoad(), PF_Err_NONE);
  EXPECT_EQ(v.arbitraryBytes(), before);
  EXPECT_EQ(v.host.project.items, model.items);
  EXPECT_EQ(v.strayHandles({&v.fx()}), 0);
  EXPECT_EQ(v.fx().params().handlesHeld(), 5 + 5 + 3);  // defaults, values, keyframes

  // Saving again gives the same text.
  ASSERT_EQ(host::storeEffectValues(*v.inst), PF_Err_NONE);
  EXPECT_EQ(host::projectJson(v.host.project), fltest::readText(path));
}

// Streams missing at the end are completed with the defaults: a new effect's for an effect
// without streams, the old-project value for an effect saved before those parameters existed.
TEST(EffectValues, MissingStreamsGetTheDefaults) {
  Values v;
  ASSERT_EQ(v.bindAndLoad(), PF_Err_NONE);
  EXPECT_EQ(v.stream(kEnabled).value[0], 1);
  auto& params = v.host.project.items[0].comp.layers[1].effects[0].params;
  params.resize(3);
  params[1].value[0] = 75;
  ASSERT_EQ(v.bindAndLoad(), PF_Err_NONE);
  ASSERT_EQ(params.size(), 27u);
  EXPECT_EQ(v.stream(kSpeed).value[0], 75);
  EXPECT_EQ(v.stream(kEnabled).value[0], 0);
  EXPECT_EQ(v.stream(kMode).value[0], 2);
  EXPECT_EQ(v.stream(kTint).value, (host::StreamValue{1, 128 / 255.0, 0, 1}));
  EXPECT_EQ(v.stream(11).value[0], 0);  // "Other": no layer
}

// Every type at times between and beyond keyframes, as the effect checks it out.
TEST(EffectValues, CheckoutAtAnyTime) {
  Values v;
  ASSERT_EQ(v.bindAndLoad(), PF_Err_NONE);
  v.fill();
  auto at = [&](int index, double t) {
    PF_ParamDef d = v.checkout(index, t);
    EXPECT_EQ(host::checkinParamCallback(v.fx().inData().effect_ref, &d), PF_Err_NONE);
    return d;
  };
  struct Speed { double t, value; };
  for (Speed c : {Speed{-1, 10}, {0, 10}, {1, 20}, {2, 30}, {3.9, 30}, {4, 0.5}, {9, 0.5}})
    EXPECT_EQ(at(kSpeed, c.t).u.fs_d.value, c.value) << c.t;
  EXPECT_EQ(at(kAngle, 0.5).u.ad.value, -2965504);  // -45.25 x 65536
  EXPECT_EQ(at(kEnabled, 0).u.bd.value, 0);
  EXPECT_EQ(at(kMode, 2.9).u.pd.value, 1);
  EXPECT_EQ(at(kMode, 3).u.pd.value, 3);
  EXPECT_STREQ(at(kMode, 3).u.pd.u.namesptr, "One|Two|Three");
  const PF_Pixel tint = at(kTint, 1).u.cd.value;  // halfway: 127.5, 25.5, 76.5 round away from zero
  EXPECT_EQ(tint.red, 128);
  EXPECT_EQ(tint.green, 26);
  EXPECT_EQ(tint.blue, 77);
  EXPECT_EQ(tint.alpha, 255);
  EXPECT_EQ(at(kCentre, 0).u.td.x_value, 819200);
  EXPECT_EQ(at(kCentre, 0).u.td.y_value, -212992);
  EXPECT_EQ(at(kPath, 0).u.path_d.path_id, 2u);
  EXPECT_EQ(at(1, 0).param_type, PF_Param_GROUP_START);
  EXPECT_EQ(at(0, 0).param_type, PF_Param_LAYER);
  // Arbitrary keyframes go through the effect's interpolation (values hold until the next key).
  EXPECT_EQ(v.printAt(kFade, 0), "FL-CURVE 1 1 2 0 0 0 0 1 0 0 0");
  EXPECT_EQ(v.printAt(kFade, 1.49), "FL-CURVE 1 1 2 0 0 0 0 1 0 0 0");
  EXPECT_EQ(v.printAt(kFade, 1.5), "FL-CURVE 1 1 2 0 1 0 0 1 1 0 0");
  EXPECT_EQ(v.host.counts.live("checkout"), 0);
  EXPECT_EQ(v.strayHandles({&v.fx()}), 0);

  // A checkin without its checkout is refused and counted; an open checkout stays counted.
  PF_ParamDef stray{};
  EXPECT_EQ(host::checkinParamCallback(v.fx().inData().effect_ref, &stray), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(v.host.counts.live("unmatched-checkin"), 1);
  v.host.counts.add("unmatched-checkin", -1);
  PF_ParamDef open = v.checkout(kCurve, 0);
  EXPECT_EQ(v.host.counts.live("checkout"), 1);
  EXPECT_EQ(host::checkinParamCallback(v.fx().inData().effect_ref, &open), PF_Err_NONE);
  PF_ParamDef d{};
  EXPECT_EQ(host::checkoutParamCallback(v.fx().inData().effect_ref, 99, 0, 1, kScale, &d), PF_Err_INVALID_INDEX);
  EXPECT_EQ(host::checkoutParamCallback(v.fx().inData().effect_ref, 2, 0, 1, 0, &d), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(v.host.counts.live("checkout"), 0);
}

// An expression on the effect's own parameter reaches what it checks out and what the stream suite
// reads, held to the range the parameter was added with, where a stored value is refused: a slider
// to its valid range, a popup to its items, a checkbox and each colour channel to 0 to 1, none of
// them rounded; angles and points as they are, checked out in 16.16 fixed point held at its nearer
// end however far past it they lie (±32768 degrees or pixels, the top end 1/65536 less). A failing
// text on one is reported once with its place, and the parameter keeps its value.
TEST(EffectValues, ExpressionsHeldToTheirParameters) {
  Values v;
  ASSERT_EQ(v.bindAndLoad(), PF_Err_NONE);
  std::vector<std::string> reports;
  v.host.expressions.reportFailuresTo([&](const std::string& line) { reports.push_back(line); });
  const void* p = nullptr;
  ASSERT_EQ(v.host.basicSuite()->AcquireSuite(kAEGPPFInterfaceSuite, 1, &p), kSPNoError);
  const auto* pfi = static_cast<const AEGP_PFInterfaceSuite1*>(p);
  ASSERT_EQ(v.host.basicSuite()->AcquireSuite(kAEGPStreamSuite, 9, &p), kSPNoError);
  const auto* st = static_cast<const AEGP_StreamSuite9*>(p);
  AEGP_EffectRefH effect = nullptr;
  ASSERT_EQ(pfi->AEGP_GetNewEffectForEffect(1, v.fx().inData().effect_ref, &effect), A_Err_NONE);
  // The numbers of a checked-out value: a colour's bytes, a point's or an angle's 16.16 fixed point.
  auto checkedOut = [&](int index) {
    PF_ParamDef d = v.checkout(index, 1);
    EXPECT_EQ(host::checkinParamCallback(v.fx().inData().effect_ref, &d), PF_Err_NONE);
    const PF_ParamDefUnion& u = d.u;
    switch (d.param_type) {
      case PF_Param_FLOAT_SLIDER: return host::StreamValue{u.fs_d.value, 0, 0, 0};
      case PF_Param_ANGLE: return host::StreamValue{double(u.ad.value), 0, 0, 0};
      case PF_Param_CHECKBOX: return host::StreamValue{double(u.bd.value), 0, 0, 0};
      case PF_Param_POPUP: return host::StreamValue{double(u.pd.value), 0, 0, 0};
      case PF_Param_COLOR:
        return host::StreamValue{double(u.cd.value.red), double(u.cd.value.green), double(u.cd.value.blue),
                                 double(u.cd.value.alpha)};
      case PF_Param_POINT: return host::StreamValue{double(u.td.x_value), double(u.td.y_value), 0, 0};
      default: return host::StreamValue{};
    }
  };
  // The value a node effect reads: one, or a colour's red, green, blue and alpha, or a point's x and y.
  auto read = [&](int index) {
    AEGP_StreamRefH s = nullptr;
    EXPECT_EQ(st->AEGP_GetNewEffectStreamByIndex(1, effect, index, &s), A_Err_NONE);
    AEGP_StreamValue2 value{};
    const A_Time t{int32_t(kScale), kScale};
    EXPECT_EQ(st->AEGP_GetNewStreamValue(1, s, AEGP_LTimeMode_LayerTime, &t, 0, &value), A_Err_NONE);
    const AEGP_StreamVal2& x = value.val;
    host::StreamValue out{x.one_d, 0, 0, 0};
    if (v.stream(index).type == host::StreamType::Color)
      out = {x.color.red, x.color.green, x.color.blue, x.color.alpha};
    if (v.stream(index).type == host::StreamType::TwoDSpatial) out = {x.two_d.x, x.two_d.y, 0, 0};
    EXPECT_EQ(st->AEGP_DisposeStreamValue(&value), A_Err_NONE);
    EXPECT_EQ(st->AEGP_DisposeStream(s), A_Err_NONE);
    return out;
  };
  constexpr int kHiddenSpeed = 3, kLonely = 7, kNodeId = 17;
  struct Case {
    int index;
    const char* text;
    host::StreamValue read, checkedOut;
  };
  const Case cases[] = {
      {kSpeed, "1e308", {1000}, {1000}},  // valid 0 to 1000
      {kSpeed, "-0.5", {0}, {0}},
      {kSpeed, "value+0.25", {50.25}, {50.25}},  // within: as it is
      {kHiddenSpeed, "-1e9", {-10}, {-10}},      // valid -10 to 10
      {kNodeId, "2e6", {1e6}, {1e6}},            // valid -1 to 1e6
      {kAngle, "1e4", {1e4}, {655360000}},       // no range: 1e4 x 65536
      {kEnabled, "7", {1}, {1}},
      {kEnabled, "-3", {0}, {0}},
      {kEnabled, "0.75", {0.75}, {1}},  // on from 0.5
      {kMode, "9", {3}, {3}},           // three items
      {kMode, "-2", {1}, {1}},
      {kMode, "2.4", {2.4}, {2}},                                                   // the nearest item
      {kLonely, "5", {1}, {1}},                                                     // one item
      {kTint, "[2,-1,0.5,9]", {1, 0, 0.5, 1}, {255, 0, 128, 255}},                  // 0.5 x 255 = 127.5, away from zero
      {kCentre, "[5000.5,-3000.25]", {5000.5, -3000.25}, {327712768, -196624384}},  // no range: x 65536
      // Past the fixed point's ends: held there, the stream suite's double as it is.
      {kAngle, "1e308", {1e308}, {kFixedTop}},
      {kAngle, "-1e308", {-1e308}, {kFixedBottom}},
      {kAngle, "3.5e38", {3.5e38}, {kFixedTop}},  // beyond a float's range too
      {kAngle, "-3.5e38", {-3.5e38}, {kFixedBottom}},
      {kAngle, "1e10", {1e10}, {kFixedTop}},
      {kAngle, "-1e10", {-1e10}, {kFixedBottom}},
      {kAngle, "32767.9999847412109375", {32767.9999847412109375}, {kFixedTop}},  // the ends themselves
      {kAngle, "-32768", {-32768}, {kFixedBottom}},
      {kAngle, "32767.99999237060546875", {32767.99999237060546875}, {kFixedTop}},  // half a step past rounds out
      {kAngle, "-32768.00000762939453125", {-32768.00000762939453125}, {kFixedBottom}},
      {kCentre, "[1e308,-1e308]", {1e308, -1e308}, {kFixedTop, kFixedBottom}},
      {kCentre, "[-3.5e38,3.5e38]", {-3.5e38, 3.5e38}, {kFixedBottom, kFixedTop}},
      {kCentre, "[1e9,-1e9]", {1e9, -1e9}, {kFixedTop, kFixedBottom}},
      {kCentre, "[32767.9999847412109375,-32768]", {32767.9999847412109375, -32768}, {kFixedTop, kFixedBottom}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + " " + c.text);
    host::Stream& s = v.stream(c.index);
    s.expression = c.text;
    s.expressionEnabled = true;
    EXPECT_EQ(checkedOut(c.index), c.checkedOut);
    EXPECT_EQ(read(c.index), c.read);
    s.expression.clear();
  }
  EXPECT_EQ(reports, std::vector<std::string>{});
  // A throw: the stored value, and one report naming the effect's own parameter.
  v.stream(kSpeed).expression = "throw new Error('x')";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(checkedOut(kSpeed)[0], 50);
  EXPECT_EQ(reports, std::vector<std::string>{"layer \"fx\", effect 1 \"Params Fixture\", parameter 2 \"Speed\": "
                                              "expression failed: Error: x"});
  EXPECT_EQ(read(kSpeed)[0], 50);
  EXPECT_EQ(reports.size(), 1u);
  v.host.expressions.reportFailuresTo(nullptr);
  EXPECT_EQ(v.host.counts.live("checkout"), 0);
  const void* fxSuite = nullptr;
  ASSERT_EQ(v.host.basicSuite()->AcquireSuite(kAEGPEffectSuite, 4, &fxSuite), kSPNoError);
  EXPECT_EQ(static_cast<const AEGP_EffectSuite4*>(fxSuite)->AEGP_DisposeEffect(effect), A_Err_NONE);
  for (const auto& [name, version] :
       {std::pair{kAEGPPFInterfaceSuite, 1}, {kAEGPStreamSuite, 9}, {kAEGPEffectSuite, 4}})
    v.host.basicSuite()->ReleaseSuite(name, version);
}

// A stored angle or point past the fixed point's ends is checked out at the nearer end, and so is
// one between keyframes; keys whose difference is past the double range give a value between them
// (a quarter of the way from 1.7e308 to -1.7e308, 8.5e307; halfway, 0).
TEST(EffectValues, StoredAnglesAndPointsPastTheFixedPointHeldAtItsEnds) {
  Values v;
  ASSERT_EQ(v.bindAndLoad(), PF_Err_NONE);
  using host::Interp;
  constexpr double kLargest = 1.7e308;
  struct Case {
    const char* what;
    std::vector<host::Keyframe> keys;  // none: the stored value
    host::StreamValue value;           // the angle takes the first number, the point the first two
    double t;
    double angle, x, y;  // checked out
  };
  const std::vector<host::Keyframe> farApart{{0, {kLargest, -kLargest}, Interp::Linear},
                                             {1, {-kLargest, kLargest}, Interp::Linear}},
      tenBillion{{0, {-1e10, 1e10}, Interp::Linear}, {1, {1e10, -1e10}, Interp::Linear}};
  const Case cases[] = {
      {"1e308 stored", {}, {1e308, -1e308}, 0, kFixedTop, kFixedTop, kFixedBottom},
      {"3.5e38 stored", {}, {-3.5e38, 3.5e38}, 0, kFixedBottom, kFixedBottom, kFixedTop},
      {"far apart a quarter of the way", farApart, {}, 0.25, kFixedTop, kFixedTop, kFixedBottom},
      {"far apart halfway", farApart, {}, 0.5, 0, 0, 0},
      {"5e9 a quarter of the way", tenBillion, {}, 0.25, kFixedBottom, kFixedBottom, kFixedTop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int index : {kAngle, kCentre}) {
      v.stream(index).keys = c.keys;
      v.stream(index).value = c.value;
    }
    PF_ParamDef angle = v.checkout(kAngle, c.t), centre = v.checkout(kCentre, c.t);
    EXPECT_EQ(angle.u.ad.value, c.angle);
    EXPECT_EQ(centre.u.td.x_value, c.x);
    EXPECT_EQ(centre.u.td.y_value, c.y);
    for (PF_ParamDef* d : {&angle, &centre})
      EXPECT_EQ(host::checkinParamCallback(v.fx().inData().effect_ref, d), PF_Err_NONE);
  }
}

// Stored bytes that are not the effect's forms read as each row's default; text bytes stay.
TEST(EffectValues, DamagedStoredDataReadsAsTheDefault) {
  Values v;
  ASSERT_EQ(v.bindAndLoad(), PF_Err_NONE);
  std::vector<uint8_t> curve = v.stream(kCurve).data;
  curve.pop_back();  // 527 bytes
  std::vector<uint8_t> wrongMagic = v.stream(kFade).data;
  wrongMagic[1] = 'X';
  std::vector<uint8_t> hugeCount = v.stream(kGradient).data;
  std::memset(hugeCount.data() + 8, 0xFF, 4);
  v.stream(kCurve).data = curve;
  v.stream(kFade).data.clear();
  v.stream(kFade).keys = {{1.0, {}, host::Interp::Linear, wrongMagic}};
  v.stream(kGradient).data = hugeCount;
  v.stream(kNotes).data = {'P', 'F', 'L', 'S', 9};
  host::saveProjectFile(v.host.project, v.dir.file("damaged.json"), v.known);
  v.inst.reset();
  v.host.project = host::loadProjectFile(v.dir.file("damaged.json"), v.known);
  ASSERT_EQ(v.bindAndLoad(), PF_Err_NONE);
  EXPECT_EQ(v.printAt(kCurve, 0), "FL-CURVE 1 0 2 0 0.25 0 0 1 0.25 0 0");
  EXPECT_EQ(v.printAt(kFade, 1), "FL-CURVE 1 0 2 0 1 0 0 1 1 0 0");  // the level 1.5 held to 1
  EXPECT_EQ(v.printAt(kGradient, 0), "FL-GRADIENT 1 1 2 0 0 0 0 1 1 1 1");
  EXPECT_EQ(v.bytes(v.fx().params().arbValue(kNotes)), (std::vector<uint8_t>{'P', 'F', 'L', 'S', 0, 0, 0, 0}));
  // The project now holds the values as read.
  EXPECT_EQ(v.stream(kCurve).data.size(), 528u);
  EXPECT_EQ(v.strayHandles({&v.fx()}), 0);
}

TEST(EffectValues, BadValuesNameThePlace) {
  struct Case {
    int index;
    host::Stream stream;
    const char* message;
  };
  using host::StreamType;
  const std::string p = "items[0].layers[1].effects[0].params[";
  const Case cases[] = {
      {kMode, {StreamType::Color, {1, 1, 1, 1}, {}}, "5].type: \"Mode\" (index 6) is a popup; expected \"oneD\", found \"color\""},
      {kMode, {StreamType::OneD, {4}, {}}, "5].value: \"Mode\" (index 6) must be a whole number from 1 to 3"},
      {kMode, {StreamType::OneD, {1.5}, {}}, "5].value: \"Mode\" (index 6) must be a whole number from 1 to 3"},
      {kSpeed, {StreamType::OneD, {0}, {{0, {5}, host::Interp::Linear}, {1, {1001}, host::Interp::Linear}}},
       "1].keys[1].value: \"Speed\" (index 2) must be from 0 to 1000"},
      {kEnabled, {StreamType::OneD, {0.5}, {}}, "4].value: \"Enabled\" (index 5) must be 0 or 1"},
      {kTint, {StreamType::Color, {1, 2, 0, 1}, {}}, "7].value: \"Tint\" (index 8) channels must be from 0 to 1"},
      {kCurve, {StreamType::OneD, {1}, {}}, "12].type: \"Size over Life\" (index 13) is arbitrary data; expected \"arbitrary\", found \"oneD\""},
      {kSource, {StreamType::MaskId, {0}, {}}, "9].type: \"Source\" (index 10) is a layer; expected \"layerId\", found \"maskId\""},
      {1, {StreamType::OneD, {0}, {}}, "0].type: \"Group\" (index 1) is a group; expected \"noData\", found \"oneD\""},
      {28, {StreamType::OneD, {0}, {}}, "27]: the effect has only 27 parameters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Values v;
    ASSERT_EQ(v.bindAndLoad(), PF_Err_NONE);
    auto& params = v.host.project.items[0].comp.layers[1].effects[0].params;
    if (std::size_t(c.index) > params.size()) params.resize(std::size_t(c.index));
    params[std::size_t(c.index - 1)] = c.stream;
    const host::Project model = v.host.project;
    try {
      v.bindAndLoad();
      ADD_FAILURE() << "loaded";
    } catch (const host::ProjectError& e) {
      EXPECT_EQ(std::string(e.what()), p + c.message);
    }
    EXPECT_EQ(v.host.project, model);  // nothing changed
    EXPECT_EQ(v.strayHandles({&v.fx()}), 0);
  }
  // In the file itself: arbitrary data must be base64 and its keyframes carry no interpolation.
  auto parse = [](const std::string& stream) {
    const std::string text = std::string(R"({"version": 1, "items": [{"id": 1, "type": "comp", "width": 8, "height": 8,
      "frameRate": 25, "duration": 1, "layers": [{"id": 1, "effects": [{"matchName": "VXFL Flarion", "params": [)") +
                             stream + "]}]}]}]}";
    try {
      host::parseProject(text, host::installedEffects());
    } catch (const host::ProjectError& e) {
      return std::string(e.what());
    }
    return std::string("loaded");
  };
  const std::string q = "items[0].layers[0].effects[0].params[0]";
  EXPECT_EQ(parse(R"({"type": "arbitrary", "value": "UEZMUw=="})"), "loaded");
  EXPECT_EQ(parse(R"({"type": "arbitrary", "value": "UEZMUw="})"), q + ".value: not base64 text");
  EXPECT_EQ(parse(R"({"type": "arbitrary", "value": "UEZMU*=="})"), q + ".value: not base64 text");
  EXPECT_EQ(parse(R"({"type": "arbitrary", "value": 12})"), q + ".value: expected a string, found a whole number");
  EXPECT_EQ(parse(R"({"type": "arbitrary", "keys": [{"time": 0, "value": "", "interp": "hold"}]})"),
            q + ".keys[0].interp: unknown key");
  EXPECT_EQ(parse(R"({"type": "arbitrary", "keys": [{"time": 1, "value": ""}, {"time": 1, "value": ""}]})"),
            q + ".keys[1].time: keyframe times must increase (1 after 1)");
}

TEST(EffectValues, Base64) {
  struct Case {
    std::string bytes, text;
  };
  for (const Case& c : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
                        Case{"foob", "Zm9vYg=="}, Case{"fooba", "Zm9vYmE="}, Case{"foobar", "Zm9vYmFy"},
                        Case{std::string("\xFB\xFF\x00", 3), "+/8A"}}) {
    const std::vector<uint8_t> b(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(host::base64Encode(b), c.text);
    std::vector<uint8_t> back;
    ASSERT_TRUE(host::base64Decode(c.text, back)) << c.text;
    EXPECT_EQ(back, b);
  }
  std::vector<uint8_t> out{1};
  for (const char* bad : {"Zg=", "Zh==", "Zm9=", "Z===", "=Zg=", "Zg==Zg==", "Zm 9v", "Zm9v\n"}) {
    EXPECT_FALSE(host::base64Decode(bad, out)) << bad;
    EXPECT_EQ(out, std::vector<uint8_t>{1});
  }
}

// Loading with the host's allocation failing at every point in turn: error 4, the project
// as it was, and no handle beyond those the instance holds.
TEST(EffectValues, LoadingWithAllocationFailuresLeaksNothing) {
  Values v;
  ASSERT_EQ(v.bindAndLoad(), PF_Err_NONE);
  v.fill();
  ASSERT_EQ(host::storeEffectValues(*v.inst), PF_Err_NONE);
  const host::Project model = v.host.project;
  int failures = 0;
  for (int nth = 1; nth < 30; ++nth) {
    v.inst.reset();
    std::string error;
    v.inst = host::EffectInstance::bind(v.host, *v.module, 1, 9, 0, error);
    ASSERT_EQ(v.fx().call(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
    ASSERT_EQ(v.fx().call(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
    v.host.faults.failCall("host_new_handle", PF_Err_OUT_OF_MEMORY, nth);
    const PF_Err err = host::loadEffectValues(*v.inst);
    v.host.faults.clear();
    EXPECT_EQ(v.strayHandles({&v.fx()}), 0) << nth;
    EXPECT_EQ(v.host.project, model) << nth;
    if (err == PF_Err_NONE) break;
    EXPECT_EQ(err, PF_Err_OUT_OF_MEMORY) << nth;
    ++failures;
  }
  EXPECT_EQ(failures, 8);  // five values and three keyframes each need one new handle
}

// The example project with the main effect: loads, saves and loads again with its values.
TEST(EffectValues, MainEffectExampleProject) {
  host::Host h;
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  std::string error;
  auto module = host::Module::load(fltest::pluginPath("Flarion"), error);
  ASSERT_TRUE(module) << error;
  const std::string example = fltest::fixturePath("../../examples/main-effect.json");
  h.project = host::loadProjectFile(example, host::installedEffects());
  auto load = [&] {
    auto inst = host::EffectInstance::bind(h, *module, 2, 1, 0, error);
    EXPECT_TRUE(inst) << error;
    EXPECT_EQ(inst->effect().call(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
    EXPECT_EQ(inst->effect().call(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
    EXPECT_EQ(host::loadEffectValues(*inst), PF_Err_NONE);
    return inst;
  };
  auto inst = load();
  std::string text;
  ASSERT_EQ(host::printParamValue(inst->effect(), 102, text), PF_Err_NONE);
  EXPECT_EQ(text, "/tmp/flarion-example-cache\n1");
  const host::Project first = h.project;
  ASSERT_EQ(host::storeEffectValues(*inst), PF_Err_NONE);
  host::saveProjectFile(h.project, dir.file("again.json"), host::installedEffects());
  inst.reset();
  h.project = host::loadProjectFile(dir.file("again.json"), host::installedEffects());
  EXPECT_EQ(h.project.items, first.items);
  inst = load();
  ASSERT_EQ(host::printParamValue(inst->effect(), 102, text), PF_Err_NONE);
  EXPECT_EQ(text, "/tmp/flarion-example-cache\n1");
  host::ParamList at1(inst->effect(), int32_t(kScale), 100000, kScale);  // 1 s
  EXPECT_EQ(at1[4]->u.fs_d.value, 0.5);     // Time (sec): 0 to 2 over 4 s
  EXPECT_EQ(at1[7]->u.pd.value, 2);         // Quality holds Low until 2 s
  EXPECT_EQ(at1[35]->u.fs_d.value, 270);    // Shutter Angle: 180 to 360 over 2 s
  EXPECT_EQ(at1[63]->u.cd.value.blue, 204);
  EXPECT_EQ(at1[20]->u.ad.value, 45 << 16);  // Rotate Y: 0 to 180 over 4 s
}

}  // namespace
