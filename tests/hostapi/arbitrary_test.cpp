// The arbitrary-data callback answered by a module for its curve, gradient and text rows,
// driven through the host as the host drives it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "values/stored_forms.h"
#include "host/arbitrary.h"
#include "pf_params.h"
#include "support/params_module.h"

namespace {

constexpr int16_t kCurveId = 13;     // "Size over Life", level 0.25
constexpr int16_t kGradientId = 14;  // "Colour over Life"
constexpr int16_t kTextId = 16;      // "Notes"
constexpr int16_t kFadeId = 20;      // "Linear Fade", level 1.5 clamped to 1

// One effect instance and the requests the tests repeat. The helpers check the error code
// themselves and pass the handle on; whoever receives a handle must dispose of it before the
// fixture ends, because the destructor counts what is left.
struct Arb : fltest::ParamsModule {
  std::unique_ptr<host::Effect> e = instance();

  std::string print(int16_t id, PF_Handle h) {
    std::string text;
    EXPECT_EQ(host::arb::print(*e, id, h, text), PF_Err_NONE);
    return text;
  }
  PF_Handle scan(int16_t id, const std::string& text) {
    PF_Handle h = nullptr;
    EXPECT_EQ(host::arb::scan(*e, id, text, &h), PF_Err_NONE) << text;
    return h;
  }
  // An empty vector may still have a non-null data(), so no bytes are passed as an explicit null
  // with size 0.
  PF_Handle unflatten(int16_t id, const std::vector<uint8_t>& bytes) {
    PF_Handle h = nullptr;
    EXPECT_EQ(host::arb::unflatten(*e, id, bytes.empty() ? nullptr : bytes.data(), uint32_t(bytes.size()), &h), 0);
    return h;
  }
  void dispose(int16_t id, PF_Handle h) { EXPECT_EQ(host::arb::dispose(*e, id, h), PF_Err_NONE); }
  // The order matters: stray handles are counted while the instance is alive, as the count is
  // given its pointer. The instance then goes before the leak check, because it holds handles of
  // its own that would otherwise still be there.
  ~Arb() {
    EXPECT_EQ(strayHandles({e.get()}), 0);
    e.reset();
    EXPECT_EQ(host.leaks(), "");
  }
};

// A new value is the row's default. A curve or gradient takes 528 bytes however few points it has;
// an empty text takes 8. In a printed curve the third number is the count of points, and each
// point then takes four numbers that begin with x and y, so the level 0.25 shows as (0, 0.25) and
// (1, 0.25). Ids of other rows, or of none, still get a handle, with the empty text in it.
TEST(Arbitrary, NewValuePerRow) {
  Arb a;
  struct Case {
    int16_t id;
    const char* printed;
    uint64_t size;
  };
  const Case cases[] = {
      {kCurveId, "FL-CURVE 1 0 2 0 0.25 0 0 1 0.25 0 0", 528},
      {kFadeId, "FL-CURVE 1 0 2 0 1 0 0 1 1 0 0", 528},
      {kGradientId, "FL-GRADIENT 1 1 2 0 0 0 0 1 1 1 1", 528},
      {kTextId, "", 8},
      {2, "", 8},    // a float row: answered as text
      {999, "", 8},  // no row at all
      {-1, "", 8},
  };
  for (const Case& k : cases) {
    PF_Handle h = nullptr;
    ASSERT_EQ(host::arb::newValue(*a.e, k.id, &h), PF_Err_NONE);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(a.host.memory.size(h), k.size) << k.id;
    EXPECT_EQ(a.print(k.id, h), k.printed) << k.id;
    a.dispose(k.id, h);
  }
  a.dispose(kCurveId, nullptr);  // disposing nothing is fine
}

// Stored bytes that cannot be read are no error: the request succeeds with the row's default, so a
// damaged curve comes back as the flat 0.25 line and not as the three points written here.
TEST(Arbitrary, UnflattenFallsBackToTheRowDefault) {
  Arb a;
  uint8_t good[528];
  fl::Curve c;
  c.count = 3;
  c.x[1] = 0.5f, c.y[1] = 0.0f, c.x[2] = 1.0f, c.y[2] = 0.5f;
  fl::flattenCurve(c, good);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* printed;
  };
  // Copies the good block, sets the byte at `at` to v and cuts the copy to size. Writing 'F' at 0
  // changes nothing, as the magic starts with it, so with(0, 'F') is the valid block and with(0,
  // 'F', 527) differs only in its missing last byte.
  auto with = [&](std::size_t at, uint8_t v, std::size_t size = 528) {
    std::vector<uint8_t> b(good, good + 528);
    b[at] = v;
    b.resize(size);
    b.shrink_to_fit();  // a read past the end must reach no spare capacity
    return b;
  };
  const Case cases[] = {
      {"valid", with(0, 'F'), "FL-CURVE 1 0 3 0 1 0 0 0.5 0 0 0 1 0.5 0 0"},
      {"527 bytes", with(0, 'F', 527), "FL-CURVE 1 0 2 0 0.25 0 0 1 0.25 0 0"},
      {"wrong magic", with(0, 'X'), "FL-CURVE 1 0 2 0 0.25 0 0 1 0.25 0 0"},
      {"huge count", with(11, 0x7F), "FL-CURVE 1 0 2 0 0.25 0 0 1 0.25 0 0"},
      {"version 2", with(4, 2), "FL-CURVE 1 0 2 0 0.25 0 0 1 0.25 0 0"},
      {"nothing", {}, "FL-CURVE 1 0 2 0 0.25 0 0 1 0.25 0 0"},
  };
  for (const Case& k : cases) {
    PF_Handle h = a.unflatten(kCurveId, k.bytes);
    ASSERT_NE(h, nullptr) << k.what;
    EXPECT_EQ(a.host.memory.size(h), 528u);
    EXPECT_EQ(a.print(kCurveId, h), k.printed) << k.what;
    a.dispose(kCurveId, h);
  }
  // A gradient row reads a curve block as its default.
  PF_Handle g = a.unflatten(kGradientId, std::vector<uint8_t>(good, good + 528));
  EXPECT_EQ(a.print(kGradientId, g), "FL-GRADIENT 1 1 2 0 0 0 0 1 1 1 1");
  a.dispose(kGradientId, g);
  // Text bytes longer than 7 are stored unchanged, even when their length is damaged;
  // shorter ones become the empty text.
  const std::vector<uint8_t> damaged = {'P', 'F', 'L', 'S', 0xFF, 0xFF, 0xFF, 0xFF, 'x'};
  PF_Handle t = a.unflatten(kTextId, damaged);
  EXPECT_EQ(a.bytes(t), damaged);
  // The damaged length claims far more than the single byte that follows it, so the value prints
  // as empty although its bytes are kept.
  EXPECT_EQ(a.print(kTextId, t), "");
  a.dispose(kTextId, t);
  // Seven bytes are one short of the 8 an empty text takes, so the claimed length of 1 is dropped
  // and the result has length 0.
  t = a.unflatten(kTextId, {'P', 'F', 'L', 'S', 1, 0, 0});
  EXPECT_EQ(a.bytes(t), (std::vector<uint8_t>{'P', 'F', 'L', 'S', 0, 0, 0, 0}));
  a.dispose(kTextId, t);
}

// The two curves mirror each other, left rising from (0, 0) to (1, 1) and right falling from (0,
// 1) to (1, 0), so their bytes differ and a result can be told to be one or the other.
TEST(Arbitrary, CopyInterpolateCompare) {
  Arb a;
  PF_Handle left = a.scan(kCurveId, "FL-CURVE 1 1 2 0 0 0 0 1 1 0 0");
  PF_Handle right = a.scan(kCurveId, "FL-CURVE 1 1 2 0 1 0 0 1 0 0 0");
  PF_Handle out = reinterpret_cast<PF_Handle>(&left);  // must be reset to null first
  ASSERT_EQ(host::arb::copy(*a.e, kCurveId, nullptr, &out), PF_Err_NONE);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(host::arb::copy(*a.e, kCurveId, left, &out), PF_Err_NONE);
  EXPECT_EQ(a.bytes(out), a.bytes(left));
  // The copy has to be a handle of its own: both are disposed of separately.
  EXPECT_NE(out, left);
  a.dispose(kCurveId, out);

  // Values are held, not blended: left applies until t reaches 1, so 0.999 still gives left
  // exactly, and from 1 on, even past it, the result is right.
  for (const auto& [t, want] : {std::pair{0.0, left}, {0.999, left}, {1.0, right}, {1.5, right}}) {
    ASSERT_EQ(host::arb::interpolate(*a.e, kCurveId, left, right, t, &out), PF_Err_NONE);
    EXPECT_EQ(a.bytes(out), a.bytes(want)) << t;
    a.dispose(kCurveId, out);
  }
  EXPECT_EQ(host::arb::interpolate(*a.e, kCurveId, nullptr, right, 0.5, &out), PF_Err_OUT_OF_MEMORY);
  // out still held the handle disposed of in the loop's last pass, so null here shows that the
  // failed request reset it.
  EXPECT_EQ(out, nullptr);

  PF_Handle same = a.scan(kCurveId, "FL-CURVE 1 1 2 0 0 0 0 1 1 0 0");
  PF_Handle emptyText = a.scan(kTextId, "");
  struct Case {
    PF_Handle x, y;
    PF_ArbCompareResult want;
  };
  // Equality goes by content, not by handle: left and same were scanned separately from one text.
  // Two nulls are equal, a null and a value are not, and a text handle compared on the curve row
  // is simply unequal, not an error.
  const Case cases[] = {{nullptr, nullptr, PF_ArbCompare_EQUAL},  {nullptr, left, PF_ArbCompare_NOT_EQUAL},
                        {left, nullptr, PF_ArbCompare_NOT_EQUAL}, {left, same, PF_ArbCompare_EQUAL},
                        {left, right, PF_ArbCompare_NOT_EQUAL},   {left, emptyText, PF_ArbCompare_NOT_EQUAL}};
  for (const Case& k : cases) {
    // Starts as neither answer, so a compare that reports success without writing its result is
    // noticed.
    PF_ArbCompareResult r = -1;
    ASSERT_EQ(host::arb::compare(*a.e, kCurveId, k.x, k.y, &r), PF_Err_NONE);
    EXPECT_EQ(r, k.want);
  }
  // The text handle is disposed of under the curve's id too: releasing a handle does not depend on
  // the kind of its row.
  for (PF_Handle h : {left, right, same, emptyText}) a.dispose(kCurveId, h);
}

// The size asked for and the bytes written must agree: 528 for a gradient, 0 for a null value.
TEST(Arbitrary, FlattenIntoTheHostBuffer) {
  Arb a;
  PF_Handle g = a.scan(kGradientId, "FL-GRADIENT 1 0 2 0 0 0 0 1 1 1 1");
  uint32_t size = 0;
  ASSERT_EQ(host::arb::flatSize(*a.e, kGradientId, g, &size), PF_Err_NONE);
  EXPECT_EQ(size, 528u);
  ASSERT_EQ(host::arb::flatSize(*a.e, kGradientId, nullptr, &size), PF_Err_NONE);
  EXPECT_EQ(size, 0u);
  // The filler shows what was written. With 527 bytes offered, one too few, the request fails
  // before it touches the first byte; with 600 offered, only the first 528 change and byte 528
  // keeps its filler.
  std::vector<uint8_t> buf(600, 0xCC);
  PF_ArbParamsExtra r{};
  r.which_function = PF_Arbitrary_FLATTEN_FUNC;
  r.id = kGradientId;
  r.u.flatten_func_params.arbH = g;
  r.u.flatten_func_params.buf_sizeLu = 527;
  r.u.flatten_func_params.flat_dataPV = buf.data();
  EXPECT_EQ(host::arb::call(*a.e, r), PF_Err_INTERNAL_STRUCT_DAMAGED);
  EXPECT_EQ(buf[0], 0xCC);
  r.u.flatten_func_params.buf_sizeLu = 600;
  EXPECT_EQ(host::arb::call(*a.e, r), PF_Err_NONE);
  EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 528), a.bytes(g));
  EXPECT_EQ(buf[528], 0xCC);
  // A null value flattens to nothing, so even a size of 0 is enough and no error comes back.
  r.u.flatten_func_params.arbH = nullptr;
  r.u.flatten_func_params.buf_sizeLu = 0;
  EXPECT_EQ(host::arb::call(*a.e, r), PF_Err_NONE);
  r.which_function = 77;  // unknown requests are ignored
  EXPECT_EQ(host::arb::call(*a.e, r), PF_Err_NONE);
  a.dispose(kGradientId, g);
}

// Printing and scanning are inverse for valid values. The smaller buffers go through a request
// filled in by hand, which lets the test choose the size the module is told.
TEST(Arbitrary, PrintAndScan) {
  Arb a;
  PF_Handle g = a.scan(kGradientId, "FL-GRADIENT 1 0 2 0 0 0 0 1 1 1 1");  // smooth black to white
  EXPECT_EQ(a.print(kGradientId, g), "FL-GRADIENT 1 0 2 0 0 0 0 1 1 1 1");
  char buf[10];
  std::memset(buf, 'z', sizeof buf);
  PF_ArbParamsExtra r{};
  r.which_function = PF_Arbitrary_PRINT_FUNC;
  r.id = kGradientId;
  r.u.print_func_params.arbH = g;
  r.u.print_func_params.print_sizeLu = 10;
  r.u.print_func_params.print_bufferPC = buf;
  ASSERT_EQ(host::arb::call(*a.e, r), PF_Err_NONE);
  // Ten bytes hold nine characters and the terminating zero, so the text is cut and still ends
  // properly.
  EXPECT_EQ(std::string(buf), "FL-GRADIE");
  // With a size of 0 there is no room even for the terminator, so the first byte must stay.
  r.u.print_func_params.print_sizeLu = 0;  // nothing written
  buf[0] = 'q';
  ASSERT_EQ(host::arb::call(*a.e, r), PF_Err_NONE);
  EXPECT_EQ(buf[0], 'q');

  // A curve text on a gradient row, and broken texts, are refused with 518 and no handle.
  for (const auto& [id, text] : {std::pair{kGradientId, "FL-CURVE 1 0 2 0 1 0 0 1 0 0 0"},
                                 {kCurveId, "FL-GRADIENT 1 0 2 0 0 0 0 1 1 1 1"},
                                 {kCurveId, "FL-CURVE 1 0 2 0 1 0 0"}}) {
    // A marker that is not null and is never used as a handle: a refused scan must leave the
    // caller's pointer alone, unlike copy, which resets it first. The third text is refused
    // because it announces two points and gives the numbers of one.
    PF_Handle h = reinterpret_cast<PF_Handle>(&g);
    EXPECT_EQ(host::arb::scan(*a.e, id, text, &h), PF_Err_CANNOT_PARSE_KEYFRAME_TEXT) << text;
    EXPECT_EQ(h, reinterpret_cast<PF_Handle>(&g)) << text;
  }
  // A text row keeps the bytes as they are, a null buffer scans as the empty text.
  PF_Handle t = a.scan(kTextId, "line one\nFL-CURVE \xC3\xA9");
  EXPECT_EQ(a.print(kTextId, t), "line one\nFL-CURVE \xC3\xA9");
  // The 8 bytes of an empty text plus the text itself: 9 for "line one" and its newline, 9 for
  // "FL-CURVE " and 2 for the accented letter. No terminator is stored.
  EXPECT_EQ(a.host.memory.size(t), 8u + 20u);
  r = PF_ArbParamsExtra{};
  r.which_function = PF_Arbitrary_SCAN_FUNC;
  r.id = kTextId;
  PF_Handle t2 = nullptr;
  // The request was cleared just above, so the text pointer is null while the size says 5: the
  // size alone must not lead to a read.
  r.u.scan_func_params.bytes_to_scanLu = 5;
  r.u.scan_func_params.arbPH = &t2;
  ASSERT_EQ(host::arb::call(*a.e, r), PF_Err_NONE);
  EXPECT_EQ(a.host.memory.size(t2), 8u);
  // A handle that is not a curve prints as nothing.
  EXPECT_EQ(a.print(kCurveId, t), "");
  EXPECT_EQ(a.print(kCurveId, nullptr), "");
  for (PF_Handle h : {g, t, t2}) a.dispose(kTextId, h);
}

// Every request that makes a handle, with the host's allocation failing: error 4 and
// nothing made.
TEST(Arbitrary, AllocationFailuresGiveOutOfMemory) {
  Arb a;
  PF_Handle src = a.scan(kCurveId, "FL-CURVE 1 0 2 0 1 0 0 1 0 0 0");
  const std::vector<uint8_t> flat = a.bytes(src);
  using Request = std::function<PF_Err(PF_Handle*)>;
  // Each request is wrapped to take only the place for its handle, so one loop can run it with the
  // fault and again without. The text row is given the curve's bytes: they are longer than 7, so
  // it would store them as they are.
  const std::pair<const char*, Request> requests[] = {
      {"new", [&](PF_Handle* h) { return host::arb::newValue(*a.e, kCurveId, h); }},
      {"new text", [&](PF_Handle* h) { return host::arb::newValue(*a.e, kTextId, h); }},
      {"copy", [&](PF_Handle* h) { return host::arb::copy(*a.e, kCurveId, src, h); }},
      {"unflatten", [&](PF_Handle* h) { return host::arb::unflatten(*a.e, kCurveId, flat.data(), 528, h); }},
      {"unflatten text", [&](PF_Handle* h) { return host::arb::unflatten(*a.e, kTextId, flat.data(), 528, h); }},
      {"interpolate", [&](PF_Handle* h) { return host::arb::interpolate(*a.e, kCurveId, src, src, 0.5, h); }},
      {"scan", [&](PF_Handle* h) { return host::arb::scan(*a.e, kGradientId, "FL-GRADIENT 1 1 2 0 0 0 0 1 1 1 1", h); }},
  };
  for (const auto& [what, request] : requests) {
    a.host.faults.failCall("host_new_handle", 4, 0);
    PF_Handle h = nullptr;
    EXPECT_EQ(request(&h), PF_Err_OUT_OF_MEMORY) << what;
    EXPECT_EQ(h, nullptr) << what;
    a.host.faults.clear();
    // What remains is what the instance itself holds plus src, so the failed request left no
    // handle behind.
    EXPECT_EQ(a.host.counts.live("pfhandle"), a.e->params().handlesHeld() + 1) << what;
    // The same request succeeds once the fault is cleared, which shows that the failure came from
    // the allocation and not from the request's arguments.
    ASSERT_EQ(request(&h), PF_Err_NONE) << what;
    a.dispose(kCurveId, h);
  }
  a.dispose(kCurveId, src);
}

}  // namespace

namespace {

// The host refusing to lock a handle: every request that reads or fills one fails with 4,
// frees what it made, leaves no handle locked and stores nothing; a compare answers "not
// equal" and a print the empty text.
TEST(Arbitrary, LockFailures) {
  Arb a;
  PF_Handle src = a.scan(kCurveId, "FL-CURVE 1 0 2 0 1 0 0 1 0 0 0");
  // The same text as src, so a compare can find the two unequal only because a lock failed.
  PF_Handle other = a.scan(kCurveId, "FL-CURVE 1 0 2 0 1 0 0 1 0 0 0");
  PF_Handle text = a.scan(kTextId, "abc");
  const std::vector<uint8_t> flat = a.bytes(src);
  // Taken once src, other and text exist: each failed request must bring the count back to this
  // number.
  const int64_t live = a.host.counts.live("pfhandle");
  using Request = std::function<PF_Err(PF_Handle*)>;
  struct Case {
    const char* what;
    int nth;  // which lock fails
    Request request;
  };
  // nth counts the locks within one request. A copy locks its source first and the new handle
  // second, so failing the second checks the harder case: the source must be unlocked again and
  // the new handle freed. Interpolating at 0.25 yields the left value, so its first lock is on
  // src.
  const Case cases[] = {
      {"new: the new handle", 1, [&](PF_Handle* h) { return host::arb::newValue(*a.e, kCurveId, h); }},
      {"new text: the new handle", 1, [&](PF_Handle* h) { return host::arb::newValue(*a.e, kTextId, h); }},
      {"copy: the source", 1, [&](PF_Handle* h) { return host::arb::copy(*a.e, kCurveId, src, h); }},
      {"copy: the new handle", 2, [&](PF_Handle* h) { return host::arb::copy(*a.e, kCurveId, src, h); }},
      {"interpolate: the source", 1,
       [&](PF_Handle* h) { return host::arb::interpolate(*a.e, kCurveId, src, other, 0.25, h); }},
      {"unflatten: the new handle", 1,
       [&](PF_Handle* h) { return host::arb::unflatten(*a.e, kCurveId, flat.data(), 528, h); }},
      {"scan: the new handle", 1,
       [&](PF_Handle* h) { return host::arb::scan(*a.e, kGradientId, "FL-GRADIENT 1 1 2 0 0 0 0 1 1 1 1", h); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    a.host.faults.failCall("host_lock_handle", PF_Err_OUT_OF_MEMORY, k.nth);
    PF_Handle h = nullptr;
    EXPECT_EQ(k.request(&h), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(h, nullptr);
    a.host.faults.clear();
    EXPECT_EQ(a.host.counts.live("pfhandle"), live);
    EXPECT_EQ(a.host.memory.openLocks(), 0);
  }

  // Flatten: the source cannot be locked, the host's buffer stays as it was.
  std::vector<uint8_t> buf(528, 0xCC);
  PF_ArbParamsExtra r{};
  r.which_function = PF_Arbitrary_FLATTEN_FUNC;
  r.id = kCurveId;
  r.u.flatten_func_params.arbH = src;
  r.u.flatten_func_params.buf_sizeLu = 528;
  r.u.flatten_func_params.flat_dataPV = buf.data();
  a.host.faults.failCall("host_lock_handle", PF_Err_OUT_OF_MEMORY, 1);
  EXPECT_EQ(host::arb::call(*a.e, r), PF_Err_OUT_OF_MEMORY);
  EXPECT_EQ(buf, std::vector<uint8_t>(528, 0xCC));

  // Compare: identical values that cannot both be locked are not equal.
  for (int nth : {1, 2}) {
    a.host.faults.failCall("host_lock_handle", PF_Err_OUT_OF_MEMORY, nth);
    PF_ArbCompareResult result = -1;
    EXPECT_EQ(host::arb::compare(*a.e, kCurveId, src, other, &result), PF_Err_NONE) << nth;
    EXPECT_EQ(result, PF_ArbCompare_NOT_EQUAL) << nth;
    EXPECT_EQ(a.host.memory.openLocks(), 0) << nth;
  }
  a.host.faults.clear();
  // The control: without a fault the same pair compares equal, so the answers above came from the
  // failed locks.
  PF_ArbCompareResult result = -1;
  EXPECT_EQ(host::arb::compare(*a.e, kCurveId, src, other, &result), PF_Err_NONE);
  EXPECT_EQ(result, PF_ArbCompare_EQUAL);

  // Print: a value that cannot be locked prints as the empty text.
  a.host.faults.failCall("host_lock_handle", PF_Err_OUT_OF_MEMORY);
  EXPECT_EQ(a.print(kCurveId, src), "");
  EXPECT_EQ(a.print(kTextId, text), "");
  a.host.faults.clear();
  EXPECT_EQ(a.host.memory.openLocks(), 0);
  // The value itself was not harmed by the failed prints and reads whole once locking works again.
  EXPECT_EQ(a.print(kTextId, text), "abc");
  for (PF_Handle h : {src, other, text}) a.dispose(kCurveId, h);
}

}  // namespace
