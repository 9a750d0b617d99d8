// The editor's model: presets, flipping, the stored form in host handles, the selection
// memory and view stamps, the drag continuation and the clipboard file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "host/host.h"
#include "nodes/drag_continuation.h"
#include "nodes/editor_clipboard.h"
#include "nodes/editor_model.h"
#include "nodes/editor_state.h"
#include "support/support.h"
#include "values/stored_forms.h"

namespace {

// Takes the points in the order given, without sorting them or checking their number against the
// curve's arrays. Tangents stay as a new fl::Curve has them; a test that needs one sets it
// afterwards.
fl::Curve curveOf(std::initializer_list<std::array<float, 2>> points, int32_t linear = 0) {
  fl::Curve c;
  c.count = int32_t(points.size());
  c.linear = linear;
  int32_t i = 0;
  for (const auto& p : points) {
    c.x[i] = p[0];
    c.y[i] = p[1];
    ++i;
  }
  return c;
}

TEST(EditorModel, CurvePresets) {
  struct Case {
    int32_t index;
    int32_t linearBefore, linearAfter;
    std::vector<std::array<float, 4>> points;  // x, y, tangent, hasTangent
  };
  const Case cases[] = {
      {0, 1, 0, {{0, 1, 0, 0}, {1, 1, 0, 0}}},
      {1, 1, 1, {{0, 0, 1, 1}, {1, 1, 1, 1}}},  // "Ramp up" keeps a linear curve linear
      {1, 0, 0, {{0, 0, 1, 1}, {1, 1, 1, 1}}},
      {2, 1, 1, {{0, 1, -1, 1}, {1, 0, -1, 1}}},
      {3, 1, 0, {{0, 0, 0, 0}, {1, 1, 0, 0}}},
      {4, 1, 0, {{0, 0, 0, 0}, {0.5f, 1, 0, 0}, {1, 0, 0, 0}}},  // "Bell" makes it smooth
      {5, 0, 0, {{0, 1, 0, 0}, {0.65f, 0.85f, 0, 0}, {1, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // The starting curve has four points and a tangent at index 2. "Bell" ends with three points
    // and no tangent there, so a preset that wrote only x, y and the count would fail.
    fl::Curve v = curveOf({{0, 0.3f}, {0.4f, 0.2f}, {0.7f, 0.9f}, {1, 0.5f}}, c.linearBefore);
    v.hasTangent[2] = 1;
    v.tangent[2] = 4;
    fl::makeCurvePreset(c.index, v);
    EXPECT_EQ(v.linear, c.linearAfter);
    ASSERT_EQ(v.count, int32_t(c.points.size()));
    for (int32_t i = 0; i < v.count; ++i) {
      EXPECT_EQ(v.x[i], c.points[i][0]) << i;
      EXPECT_EQ(v.y[i], c.points[i][1]) << i;
      EXPECT_EQ(v.hasTangent[i], c.points[i][3]) << i;
      if (v.hasTangent[i]) {
        EXPECT_EQ(v.tangent[i], c.points[i][2]) << i;
      }
    }
  }
  const char* names[] = {"Flat", "Ramp up", "Ramp down", "Ease in-out", "Bell", "Fade out", ""};
  for (int32_t i = 0; i < 7; ++i) EXPECT_STREQ(fl::curvePresetName(i), names[i]);
  EXPECT_STREQ(fl::gradientPresetName(0), "Black to white");
  EXPECT_STREQ(fl::gradientPresetName(5), "Rainbow");
  EXPECT_STREQ(fl::gradientPresetName(6), "");
  // Beyond the presets nothing changes.
  fl::Curve v = curveOf({{0, 0.3f}, {1, 0.5f}});
  fl::makeCurvePreset(6, v);
  EXPECT_EQ(v.y[0], 0.3f);
}

TEST(EditorModel, FlipAndRemove) {
  // Point 1 at x 0.25 with tangent 2 becomes point 2 at x 0.75 with tangent -2: index
  // count - 1 - 1, where the remembered selection goes.
  fl::Curve c = curveOf({{0, 0}, {0.25f, 0.2f}, {0.6f, 0.9f}, {1, 1}});
  c.hasTangent[1] = 1;
  c.tangent[1] = 2;
  fl::flipCurve(c);
  ASSERT_EQ(c.count, 4);
  // Flipping turns x into 1 - x and reverses the order, so 0.6 lands at index 1 as 0.4. The x
  // values may differ by rounding; the y values are only moved and must match exactly.
  const float xs[] = {0, 0.4f, 0.75f, 1}, ys[] = {1, 0.9f, 0.2f, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(c.x[i], xs[i]) << i;
    EXPECT_EQ(c.y[i], ys[i]) << i;
    EXPECT_EQ(c.hasTangent[i], i == 2 ? 1 : 0) << i;
  }
  EXPECT_EQ(c.tangent[2], -2);
  EXPECT_FLOAT_EQ(fl::curveSlopeAt(c, 2), -2);
  // Point 1 has no tangent of its own, so its slope is that of the line from (0, 1) to (0.75,
  // 0.2), about -1.07.
  EXPECT_FLOAT_EQ(fl::curveSlopeAt(c, 1), (0.2f - 1) / 0.75f);  // between its neighbours
  EXPECT_EQ(fl::curveSlopeAt(c, 0), 0);
  // The later points move down by one, and a tangent must travel with its point: the -2 goes from
  // index 2 to index 1.
  fl::removeCurvePoint(c, 1);
  ASSERT_EQ(c.count, 3);
  EXPECT_FLOAT_EQ(c.x[1], 0.75f);
  EXPECT_EQ(c.tangent[1], -2);

  fl::Gradient g;
  g.count = 3;
  const float pos[] = {0, 0.2f, 1};
  for (int i = 0; i < 3; ++i) {
    g.pos[i] = pos[i];
    g.r[i] = float(i) / 2;
    g.g[i] = 0.5f;
    g.b[i] = 1;
  }
  fl::flipGradient(g);
  EXPECT_FLOAT_EQ(g.pos[1], 0.8f);
  EXPECT_EQ(g.r[0], 1);
  EXPECT_EQ(g.r[1], 0.5f);
  EXPECT_EQ(g.r[2], 0);
  fl::removeGradientStop(g, 0);
  EXPECT_EQ(g.count, 2);
  EXPECT_FLOAT_EQ(g.pos[0], 0.8f);
}

TEST(EditorModel, StoredFormOnlyInHandlesOf528Bytes) {
  host::Host h;
  PF_InData in{};
  in.utils = h.utils();
  const fl::Curve c = curveOf({{0, 0}, {0.5f, 0.25f}, {1, 1}}, 1);
  // 528 is the 16-byte head plus 32 points of 16 bytes. One byte less and one more show that the
  // size must match exactly, not merely be large enough.
  for (uint64_t size : {527u, 528u, 529u}) {
    SCOPED_TRACE(size);
    PF_Handle handle = h.utils()->host_new_handle(size);
    std::memset(h.utils()->host_lock_handle(handle), 0xAB, size);
    h.utils()->host_unlock_handle(handle);
    PF_ParamDef def{};
    def.u.arb_d.value = handle;
    fl::Curve v = c;
    // The return value, the change flag and the bytes must agree: a refused handle reports false,
    // raises no flag and keeps its 0xAB fill.
    EXPECT_EQ(fl::commitEdit(&in, def, v), size == 528);
    EXPECT_EQ(def.uu.change_flags, size == 528 ? PF_ChangeFlag_CHANGED_VALUE : 0);
    const auto* bytes = static_cast<const uint8_t*>(h.utils()->host_lock_handle(handle));
    if (size == 528) {
      // "FLCV", version 1, count 3, linear 1, then x, y, tangent, hasTangent per point.
      const uint32_t head[] = {0x56434C46, 1, 3, 1};
      EXPECT_EQ(std::memcmp(bytes, head, sizeof head), 0);
      float x1;
      std::memcpy(&x1, bytes + 16 + 16, 4);  // point 1: 16 bytes per point after the head
      EXPECT_EQ(x1, 0.5f);
      fl::Curve back;
      EXPECT_TRUE(fl::readCurveParam(&in, handle, back));
      EXPECT_EQ(back.count, 3);
      EXPECT_EQ(back.y[1], 0.25f);
    } else {
      for (uint64_t i = 0; i < size; ++i) ASSERT_EQ(bytes[i], 0xAB) << i;
    }
    h.utils()->host_unlock_handle(handle);
    h.utils()->host_dispose_handle(handle);
  }
  fl::Curve untouched = c;
  EXPECT_FALSE(fl::readCurveParam(&in, nullptr, untouched));
  EXPECT_EQ(untouched.count, 3);
  EXPECT_EQ(h.leaks(), "");
}

TEST(EditorState, SelectionMemoryEmptiesPast4096) {
  fl::EditorMemory m;
  // Each call keeps two entries (the view's and stamp 0's): after 2049 calls there are
  // 4098, and the 2050th starts over.
  for (int32_t p = 1; p <= 2049; ++p) fl::rememberSelection(m, 7, 2, p, 1);
  // After 2048 calls there are exactly 4096 entries, which is still allowed, so call 2049 adds its
  // two and parameter 1 stays remembered. The limit is checked before adding, not after.
  EXPECT_EQ(fl::selectedIndex(m, 7, 2, 1, false), 1);
  fl::rememberSelection(m, 7, 2, 2050, 3);
  EXPECT_EQ(fl::selectedIndex(m, 7, 2, 1, false), -1);
  EXPECT_EQ(fl::selectedIndex(m, 7, 2, 2050, false), 3);
  EXPECT_EQ(m.selection.size(), 2u);
}

TEST(EditorState, ViewStamps) {
  fl::EditorMemory m;
  uint64_t word = 0;
  bool fresh = false;
  EXPECT_EQ(fl::contextStamp(m, word, fresh), 1);
  EXPECT_TRUE(fresh);
  // The upper 32 bits are the tag and the lower 32 the stamp. The word is written back through the
  // reference, which is how the next call recognises the view.
  EXPECT_EQ(word, 0x464C435800000001u);
  EXPECT_EQ(fl::contextStamp(m, word, fresh), 1);
  EXPECT_FALSE(fresh);
  // A word without the tag gets a fresh stamp; a fresh view shows the last selection made
  // for that node kind and parameter in any view.
  fl::rememberSelection(m, 1, 3, 3, 2);
  uint64_t other = 0x1234567800000001u;
  EXPECT_EQ(fl::contextStamp(m, other, fresh), 2);
  EXPECT_TRUE(fresh);
  // Stamp 2 has no entry of its own, so a fresh view falls back to the one kept under stamp 0.
  // Without fresh the same question gives -1.
  EXPECT_EQ(fl::selectedIndex(m, 2, 3, 3, fresh), 2);
  EXPECT_EQ(fl::selectedIndex(m, 2, 3, 3, false), -1);
  EXPECT_EQ(fl::selectedIndex(m, 2, 4, 3, fresh), -1);
  // Stamps wrap from the largest to 1.
  m.lastStamp = 0x7FFFFFFF;
  uint64_t next = 0;
  // The wrap skips 0, because stamp 0 holds the selection shared by all views.
  EXPECT_EQ(fl::contextStamp(m, next, fresh), 1);
  EXPECT_EQ(next, 0x464C435800000001u);
}

// Around a modal menu the lock is free for other events, and the wait is counted.
TEST(EditorState, LockLetGoAroundModalWaits) {
  // The release and retake calls work on the mutex itself, so this lock object goes on believing
  // it owns it. Each release therefore needs its retake before the test ends, or the destructor
  // would unlock a mutex that is not held.
  std::unique_lock lock(fl::editorMutex());
  const int64_t before = fl::lastModalCloseNs();
  fl::releaseEditorLock();
  EXPECT_EQ(fl::modalWaits(), 1);
  // Another thread plays the other event. It uses try_lock so that a mutex still held shows as a
  // failed check instead of a hang.
  std::thread([] {
    EXPECT_TRUE(fl::editorMutex().try_lock());
    fl::editorMutex().unlock();
  }).join();
  // Both forms end the wait and lower the count, but only true records a new closing time.
  fl::retakeEditorLock(false);
  EXPECT_EQ(fl::modalWaits(), 0);
  EXPECT_EQ(fl::lastModalCloseNs(), before);
  fl::releaseEditorLock();
  fl::retakeEditorLock(true);
  EXPECT_GT(fl::lastModalCloseNs(), before);
}

TEST(DragContinuation, RoundTripAndRefusals) {
  PF_EventExtra e{};
  e.e_type = PF_Event_DRAG;
  e.effect_win.index = 9;
  fl::encodeDrag(e, fl::DragPart::CurvePoint, 1, fl::DragSide::None, 3, PF_Rect{75, 10, 271, 160});
  // The upper half is the tag 0x464C. In the low byte, the low four bits are the part and the high
  // four the side, so a right tangent gives 0x22 below.
  EXPECT_EQ(e.u.do_click.continue_refcon[0], 0x464C0011u);
  EXPECT_EQ(e.u.do_click.continue_refcon[1], 1u);
  EXPECT_EQ(e.u.do_click.continue_refcon[2], 3u);
  // Four 16-bit fields from the lowest up: left 75 (0x4B), top 10 (0x0A), right 271 (0x10F),
  // bottom 160 (0xA0).
  EXPECT_EQ(e.u.do_click.continue_refcon[3], 0x00A0010F000A004Bu);
  EXPECT_EQ(e.u.do_click.send_drag, 1);
  // The parameter comes from the encoded drag, not from effect_win.index, which was set to 9 to
  // tell the two apart.
  EXPECT_EQ(fl::eventParamIndex(&e), 3);
  fl::encodeDrag(e, fl::DragPart::Tangent, 1, fl::DragSide::Right, 3, PF_Rect{75, 10, 271, 160});
  EXPECT_EQ(e.u.do_click.continue_refcon[0], 0x464C0022u);
  fl::DragState d{};
  ASSERT_TRUE(fl::decodeDrag(e.u.do_click, d));
  EXPECT_EQ(d.side, fl::DragSide::Right);
  EXPECT_EQ(d.part, fl::DragPart::Tangent);
  // Each field beyond 16 bits is clamped.
  fl::encodeDrag(e, fl::DragPart::GradientStop, 0, fl::DragSide::Left, 18, PF_Rect{-40000, -5, 40000, 70000});
  ASSERT_TRUE(fl::decodeDrag(e.u.do_click, d));
  // The fields are signed 16-bit values: -40000 stops at -32768 and 70000 at 32767, while -5 comes
  // back unchanged.
  EXPECT_EQ(d.frame.left, -32768);
  EXPECT_EQ(d.frame.top, -5);
  EXPECT_EQ(d.frame.right, 32767);
  EXPECT_EQ(d.frame.bottom, 32767);
  EXPECT_EQ(d.side, fl::DragSide::Left);
  // What gives the window's index instead.
  struct Case {
    const char* what;
    uint64_t w0, param, frame;
    PF_EventType type;
  };
  // This is the valid frame encoded above, so a row that uses it is refused for the reason it
  // names and not for its rectangle.
  const uint64_t frame = 0x00A0010F000A004Bu;
  for (const Case& c :
       {Case{"part 0", 0x464C0010, 3, frame, PF_Event_DRAG}, Case{"part 4", 0x464C0014, 3, frame, PF_Event_DRAG},
        Case{"other tag", 0x474C0011, 3, frame, PF_Event_DRAG},
        Case{"parameter 0", 0x464C0011, 0, frame, PF_Event_DRAG},
        Case{"negative parameter", 0x464C0011, 0xFFFFFFFF, frame, PF_Event_DRAG},
        Case{"empty width", 0x464C0011, 3, 0x00A0004B000A004Bu, PF_Event_DRAG},
        Case{"empty height", 0x464C0011, 3, 0x000A010F000A004Bu, PF_Event_DRAG},
        Case{"a click", 0x464C0011, 3, frame, PF_Event_DO_CLICK}}) {
    e.e_type = c.type;
    e.u.do_click.continue_refcon[0] = c.w0;
    e.u.do_click.continue_refcon[2] = c.param;
    e.u.do_click.continue_refcon[3] = c.frame;
    EXPECT_EQ(fl::eventParamIndex(&e), 9) << c.what;
  }
}

TEST(Clipboard, BoundedRegularFileOnly) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  const std::string path = fl::clipboardFilePath();
  EXPECT_EQ(path, dir.file("Veltrix_Flarion_clipboard.txt"));
  EXPECT_EQ(fl::readClipboardFile(), "");
  fl::writeClipboardFile("FL-CURVE 1 0 2 0 1 0 0 1 1 0 0");
  EXPECT_EQ(fl::readClipboardFile(), "FL-CURVE 1 0 2 0 1 0 0 1 1 0 0");
  // The limit of 65536 bytes is inclusive. One byte more reads as empty rather than as a shortened
  // text.
  for (std::size_t size : {std::size_t(65536), std::size_t(65537), std::size_t(1) << 22}) {
    std::string text = "FL-CURVE 1 ";
    text.resize(size, ' ');
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read back.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    EXPECT_EQ(fl::readClipboardFile(), size <= 65536 ? text : std::string()) << size;
  }
  // A FIFO left at the name reads as empty at once (a blocking open would hang here).
  ASSERT_EQ(std::remove(path.c_str()), 0);
  // mkfifo fails on a name that exists, so the regular file has to be removed first.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(fl::readClipboardFile(), "");
}

}  // namespace
