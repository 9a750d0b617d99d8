// The host's parameter store: values over time, keyframes of arbitrary data through the
// effect's interpolation, and an instance's arbitrary values saved and restored through
// the effect's flatten and unflatten.
#include <gtest/gtest.h>

#include <cstring>

#include "values/stored_forms.h"
#include "host/arbitrary.h"
#include "pf_params.h"
#include "support/params_module.h"

namespace {

// An index is the row's place in the parameter table, which need not equal its disk id: the saved
// records further down pair row kFade, 25, with disk id 20.
constexpr int kCurve = 13, kGradient = 14, kText = 16, kFade = 25, kCachePath = 26;  // indices
constexpr int kSpeed = 2, kAngle = 4, kMode = 6;

// One instance of the params fixture effect with helpers that turn text into handles and back
// through the effect itself. Its destructor closes each test with the same check: no handle alive
// outside the store, and nothing leaked once the instance is gone.
struct Store : fltest::ParamsModule {
  std::unique_ptr<host::Effect> e = instance();

  int16_t id(int index) { return e->params().at(index).def.u.arb_d.id; }
  // Returns a new handle that the caller owns until it is passed to setArbValue or setArbKey,
  // which take it over. Without an instance given, the Store's own is used.
  PF_Handle scan(int index, const std::string& text, host::Effect* on = nullptr) {
    host::Effect& fx = on ? *on : *e;
    PF_Handle h = nullptr;
    EXPECT_EQ(host::arb::scan(fx, fx.params().at(index).def.u.arb_d.id, text, &h), PF_Err_NONE) << text;
    return h;
  }
  std::string printAt(int index, double seconds, host::Effect* on = nullptr) {
    host::Effect& fx = on ? *on : *e;
    PF_Handle h = nullptr;
    // arbValueAt hands out a handle of the caller's own, not the one the store keeps, so it has to
    // be disposed of after printing or it would count as stray.
    EXPECT_EQ(fx.params().arbValueAt(index, seconds, &h), PF_Err_NONE);
    std::string text;
    EXPECT_EQ(host::arb::print(fx, fx.params().at(index).def.u.arb_d.id, h, text), PF_Err_NONE);
    host::arb::dispose(fx, fx.params().at(index).def.u.arb_d.id, h);
    return text;
  }
  ~Store() {
    // The order matters: the stray count needs the instance alive to know which handles it holds,
    // and the leak check needs it destroyed, since its handles would otherwise still be live.
    EXPECT_EQ(strayHandles({e.get()}), 0);
    e.reset();
    EXPECT_EQ(host.leaks(), "");
  }
};

// The three curves differ only in one number that both points repeat, 0, 0.5 or 1, so a printed
// result tells which key it came from.
const char* kA = "FL-CURVE 1 1 2 0 0 0 0 1 0 0 0";
const char* kB = "FL-CURVE 1 1 2 0 0.5 0 0 1 0.5 0 0";
const char* kC = "FL-CURVE 1 1 2 0 1 0 0 1 1 0 0";

TEST(ParamStore, ArbitraryKeyframesHoldThroughTheEffectsInterpolation) {
  Store s;
  host::ParamStore& p = s.e->params();
  EXPECT_EQ(s.printAt(kCurve, 3.0), "FL-CURVE 1 0 2 0 0.25 0 0 1 0.25 0 0");  // no keys: the default
  // The keys are set out of time order, 1 then 0 then 2; the readings below show that the store
  // orders them by time.
  ASSERT_EQ(p.setArbKey(kCurve, 1.0, s.scan(kCurve, kB)), PF_Err_NONE);
  ASSERT_EQ(p.setArbKey(kCurve, 0.0, s.scan(kCurve, kA)), PF_Err_NONE);
  ASSERT_EQ(p.setArbKey(kCurve, 2.0, s.scan(kCurve, kC)), PF_Err_NONE);
  EXPECT_EQ(s.strayHandles({s.e.get()}), 0);
  // Counts the times the host sent command 22 to the effect. The count has to grow during the
  // readings, which shows that the effect took part in them.
  const int before = s.host.calls.count("cmd 22");
  struct Case {
    double t;
    const char* want;
  };
  // Each key holds until the next one's own time: 0.999 still reads the key at 0 and 1.0 already
  // reads the next. Times before the first key read the first, and times after the last read the
  // last.
  for (const Case& k : {Case{-1, kA}, {0, kA}, {0.5, kA}, {0.999, kA}, {1.0, kB}, {1.5, kB}, {2.0, kC}, {9, kC}})
    EXPECT_EQ(s.printAt(kCurve, k.t), k.want) << k.t;
  EXPECT_GT(s.host.calls.count("cmd 22"), before);
  // A key set again at the same time replaces the old one, which is freed.
  ASSERT_EQ(p.setArbKey(kCurve, 1.0, s.scan(kCurve, kC)), PF_Err_NONE);
  EXPECT_EQ(s.printAt(kCurve, 1.2), kC);
  EXPECT_EQ(p.at(kCurve).keys.size(), 3u);
  // Five arbitrary rows hold one value each and the curve has three keys. Four keys were set in
  // all, but the one replaced at 1.0 no longer counts.
  EXPECT_EQ(p.handlesHeld(), 5 + 3);
  EXPECT_EQ(s.strayHandles({s.e.get()}), 0);
  p.clearKeys(kCurve);
  EXPECT_EQ(p.handlesHeld(), 5);
  EXPECT_EQ(s.strayHandles({s.e.get()}), 0);
}

TEST(ParamStore, OtherValuesOverTime) {
  Store s;
  host::ParamStore& p = s.e->params();
  // Editing starts from a copy of the row's current value, so only the member under test changes.
  PF_ParamDefUnion v = p.at(kSpeed).value, out{};
  ASSERT_EQ(p.valueAt(kSpeed, 4.0, out), PF_Err_NONE);
  EXPECT_EQ(out.fs_d.value, 50.0);
  v.fs_d.value = 10;
  p.setKey(kSpeed, 0, v);
  v.fs_d.value = 20;
  p.setKey(kSpeed, 2, v);
  ASSERT_EQ(p.valueAt(kSpeed, 1.0, out), PF_Err_NONE);
  // Halfway between 10 at 0 s and 20 at 2 s. Past the last key the value stays at 20 rather than
  // running on.
  EXPECT_EQ(out.fs_d.value, 15.0);
  ASSERT_EQ(p.valueAt(kSpeed, 5.0, out), PF_Err_NONE);
  EXPECT_EQ(out.fs_d.value, 20.0);

  v = p.at(kAngle).value;
  v.ad.value = 0;
  p.setKey(kAngle, 0, v);
  // Angles are 16.16 fixed point, so 90 degrees is 90 << 16 and the midpoint from 0 is 45 << 16.
  v.ad.value = 90 << 16;
  p.setKey(kAngle, 1, v);
  ASSERT_EQ(p.valueAt(kAngle, 0.5, out), PF_Err_NONE);
  EXPECT_EQ(out.ad.value, 45 << 16);

  v = p.at(kMode).value;  // popups hold
  v.pd.value = 1;
  p.setKey(kMode, 0, v);
  v.pd.value = 3;
  p.setKey(kMode, 2, v);
  ASSERT_EQ(p.valueAt(kMode, 1.9, out), PF_Err_NONE);
  EXPECT_EQ(out.pd.value, 1);
  ASSERT_EQ(p.valueAt(kMode, 2.0, out), PF_Err_NONE);
  EXPECT_EQ(out.pd.value, 3);

  // Arbitrary rows and ordinary rows have separate accessors: each refuses the other's rows, and
  // an index past the table gives the same error.
  EXPECT_EQ(p.valueAt(kCurve, 0, out), PF_Err_INVALID_INDEX);
  EXPECT_EQ(p.setArbValue(kSpeed, nullptr), PF_Err_INVALID_INDEX);
  EXPECT_EQ(p.valueAt(99, 0, out), PF_Err_INVALID_INDEX);
}

// Text forms as the host pastes and copies them: a text the effect cannot read is refused
// with 518 and the value stays as it was.
TEST(ParamStore, PastedTextsReplaceTheValueOnlyWhenTheyRead) {
  Store s;
  const std::string curve = "FL-CURVE 1 0 3 0 0.100000001 0 0 0.5 0.333333343 1 -2.5 1 0.75 0 0";
  ASSERT_EQ(host::scanParamValue(*s.e, kCurve, curve), PF_Err_NONE);
  // The stored bytes are kept for comparison, since two values could print alike and still differ
  // in memory.
  const std::vector<uint8_t> held = s.bytes(s.e->params().arbValue(kCurve));
  std::string text;
  ASSERT_EQ(host::printParamValue(*s.e, kCurve, text), PF_Err_NONE);
  // The numbers come back exactly as pasted because nine significant digits are enough to name a
  // float: 0.100000001 is how 0.1 prints and 0.333333343 how one third does.
  EXPECT_EQ(text, curve);
  // A changed leading number, a gradient's text, a text that stops midway, a count of 40 with two
  // points given, and an empty text.
  for (const char* bad : {"FL-CURVE 2 0 2 0 1 0 0 1 0 0 0", "FL-GRADIENT 1 1 2 0 0 0 0 1 1 1 1", "FL-CURVE 1 0 2 0 1",
                          "FL-CURVE 1 0 40 0 1 0 0 1 0 0 0", ""}) {
    EXPECT_EQ(host::scanParamValue(*s.e, kCurve, bad), PF_Err_CANNOT_PARSE_KEYFRAME_TEXT) << bad;
    EXPECT_EQ(s.bytes(s.e->params().arbValue(kCurve)), held) << bad;
    EXPECT_EQ(s.strayHandles({s.e.get()}), 0) << bad;
  }
  EXPECT_EQ(host::scanParamValue(*s.e, kGradient, curve), PF_Err_CANNOT_PARSE_KEYFRAME_TEXT);
  EXPECT_EQ(s.printAt(kGradient, 0), "FL-GRADIENT 1 1 2 0 0 0 0 1 1 1 1");
  // Makes the next handle allocation fail with error 4. The text itself reads well, so the refusal
  // comes from memory alone, and the old value must survive it. The fault fires once: the text row
  // below is set without clearing it.
  s.host.faults.failCall("host_new_handle", 4, 1);
  EXPECT_EQ(host::scanParamValue(*s.e, kCurve, "FL-CURVE 1 0 2 0 1 0 0 1 0 0 0"), PF_Err_OUT_OF_MEMORY);
  EXPECT_EQ(s.bytes(s.e->params().arbValue(kCurve)), held);
  ASSERT_EQ(host::scanParamValue(*s.e, kText, curve), PF_Err_NONE);  // a text row keeps any text
  ASSERT_EQ(host::printParamValue(*s.e, kText, text), PF_Err_NONE);
  EXPECT_EQ(text, curve);
  EXPECT_EQ(host::scanParamValue(*s.e, kSpeed, curve), PF_Err_INVALID_INDEX);
}

// Fills an instance with values and keyframes of every arbitrary-data kind.
void fill(Store& s, host::Effect& e) {
  host::ParamStore& p = e.params();
  p.setArbValue(kCurve, s.scan(kCurve, "FL-CURVE 1 0 3 0 0.100000001 0 0 0.5 0.333333343 1 -2.5 1 0.75 0 0", &e));
  p.setArbKey(kFade, 0.5, s.scan(kFade, kA, &e));
  p.setArbKey(kFade, 1.5, s.scan(kFade, kB, &e));
  p.setArbValue(kGradient, s.scan(kGradient, "FL-GRADIENT 1 0 3 0 0.1 0.2 0.3 0.4 1 0 0.5 1 0 1 0", &e));
  p.setArbKey(kGradient, 2.0, s.scan(kGradient, "FL-GRADIENT 1 1 2 0.25 1 1 1 0.75 0 0 0", &e));
  p.setArbValue(kText, s.scan(kText, "notes \xE2\x86\x92 \"quoted\"\nsecond line", &e));
  p.setArbValue(kCachePath, s.scan(kCachePath, "/tmp/cache\n3", &e));
}

// Collects each row's value followed by its keys, in a fixed row order, so two instances can be
// compared as a whole.
std::vector<std::vector<uint8_t>> allBytes(Store& s, host::Effect& e) {
  std::vector<std::vector<uint8_t>> out;
  host::ParamStore& p = e.params();
  for (int i : {kCurve, kGradient, kText, kFade, kCachePath}) {
    out.push_back(s.bytes(p.arbValue(i)));
    for (const host::ParamKey& k : p.at(i).keys) out.push_back(s.bytes(k.value.arb_d.value));
  }
  return out;
}

TEST(ParamStore, SavedValuesRestoreByteForByte) {
  Store s;
  fill(s, *s.e);
  std::vector<host::SavedArbitrary> saved;
  ASSERT_EQ(host::saveArbitraryValues(*s.e, saved), PF_Err_NONE);
  // One record for each arbitrary row, whether or not it was given a value: kFade has only keys
  // here and still saves its value too.
  ASSERT_EQ(saved.size(), 5u);
  EXPECT_EQ(saved[0].diskId, 13);
  EXPECT_EQ(saved[0].value.size(), 528u);
  // The text is 30 bytes, the arrow taking three of them in UTF-8, stored after 8 bytes that
  // precede any text.
  EXPECT_EQ(saved[2].value.size(), 8u + 30u);
  const std::vector<uint8_t> file = host::encodeSaved(saved);

  auto other = s.instance();
  std::vector<host::SavedArbitrary> decoded;
  ASSERT_TRUE(host::decodeSaved(file, decoded));
  ASSERT_EQ(host::loadArbitraryValues(*other, decoded), PF_Err_NONE);
  EXPECT_EQ(allBytes(s, *other), allBytes(s, *s.e));
  std::vector<host::SavedArbitrary> again;
  ASSERT_EQ(host::saveArbitraryValues(*other, again), PF_Err_NONE);
  // Saving the restored instance must give the same file, so repeated saving and loading does not
  // drift.
  EXPECT_EQ(host::encodeSaved(again), file);
  for (int i : {kCurve, kGradient, kText, kFade, kCachePath})
    for (double t : {0.0, 1.0, 2.0}) EXPECT_EQ(s.printAt(i, t, other.get()), s.printAt(i, t)) << i << " " << t;
  EXPECT_EQ(s.printAt(kText, 0, other.get()), "notes \xE2\x86\x92 \"quoted\"\nsecond line");
  EXPECT_EQ(s.strayHandles({s.e.get(), other.get()}), 0);
  other.reset();

  // Cuts at nothing, inside the first bytes, halfway and one byte before the end; even the last
  // must be refused.
  for (std::size_t cut : {std::size_t(0), std::size_t(3), file.size() / 2, file.size() - 1}) {
    std::vector<host::SavedArbitrary> bad;
    EXPECT_FALSE(host::decodeSaved(std::vector<uint8_t>(file.begin(), file.begin() + std::ptrdiff_t(cut)), bad));
  }
}

// Damaged stored values read as each row's default; stored text bytes stay as they are.
TEST(ParamStore, CorruptStoredValuesReadAsTheRowDefault) {
  Store s;
  uint8_t flat[528];
  fl::Curve c;
  c.count = 3;
  fl::flattenCurve(c, flat);
  std::vector<uint8_t> good(flat, flat + 528);
  // Copies the good curve block, changes one byte and sets the length, so each damaged block
  // differs from a readable one in known ways.
  auto damaged = [&](std::size_t at, uint8_t v, std::size_t size) {
    std::vector<uint8_t> b = good;
    b[at] = v;
    b.resize(size);
    b.shrink_to_fit();  // a read past the end must reach no spare capacity
    return b;
  };
  std::vector<host::SavedArbitrary> saved = {
      {kCurve, 13, damaged(0, 'F', 527), {{1.0, damaged(1, 'X', 528)}, {2.0, damaged(11, 0xFF, 528)}}},
      {kGradient, 14, good, {}},  // a curve block on a gradient row
      {kText, 16, {'P', 'F', 'L', 'S', 9}, {}},
      {kFade, 20, {}, {}},
      {0, 4242, good, {}},  // no such parameter: skipped
  };
  // Damage is not an error for the load as a whole: it succeeds, and the affected rows fall back
  // one by one.
  ASSERT_EQ(host::loadArbitraryValues(*s.e, saved), PF_Err_NONE);
  for (double t : {0.0, 1.0, 2.0}) EXPECT_EQ(s.printAt(kCurve, t), "FL-CURVE 1 0 2 0 0.25 0 0 1 0.25 0 0") << t;
  EXPECT_EQ(s.printAt(kGradient, 0), "FL-GRADIENT 1 1 2 0 0 0 0 1 1 1 1");
  // Five stored bytes are fewer than the eight that come before any text, so the row reads as an
  // empty text: the four letters and four zero bytes.
  EXPECT_EQ(s.bytes(s.e->params().arbValue(kText)), (std::vector<uint8_t>{'P', 'F', 'L', 'S', 0, 0, 0, 0}));
  EXPECT_EQ(s.printAt(kFade, 0), "FL-CURVE 1 0 2 0 1 0 0 1 1 0 0");
}

// Restoring with the host's allocation failing at every point in turn: error 4, and the
// live handles are always exactly those the store holds.
TEST(ParamStore, LoadingWithAllocationFailuresLeaksNothing) {
  Store s;
  fill(s, *s.e);
  std::vector<host::SavedArbitrary> saved;
  ASSERT_EQ(host::saveArbitraryValues(*s.e, saved), PF_Err_NONE);
  int failures = 0;
  // Each round starts with a fresh instance and fails a later allocation. Once nth passes the
  // number of allocations a load makes, the load succeeds and the loop ends, here at nth 9 after 8
  // failures.
  for (int nth = 1; nth < 20; ++nth) {
    auto other = s.instance();
    // Armed after the instance is made, so that only the allocations of the load are counted.
    s.host.faults.failCall("host_new_handle", 4, nth);
    const PF_Err err = host::loadArbitraryValues(*other, saved);
    s.host.faults.clear();
    EXPECT_EQ(s.strayHandles({s.e.get(), other.get()}), 0) << nth;
    if (err == PF_Err_NONE) break;
    EXPECT_EQ(err, PF_Err_OUT_OF_MEMORY) << nth;
    ++failures;
    // Reading a value needs a handle too. When that allocation fails, the caller's pointer stays
    // null and there is nothing to dispose of.
    PF_Handle h = nullptr;
    s.host.faults.failCall("host_new_handle", 4, 1);
    EXPECT_EQ(other->params().arbValueAt(kFade, 1.0, &h), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(h, nullptr);
    s.host.faults.clear();
    EXPECT_EQ(s.strayHandles({s.e.get(), other.get()}), 0) << nth;
  }
  EXPECT_EQ(failures, 8);  // five values and three keyframes each need one new handle
}

}  // namespace
