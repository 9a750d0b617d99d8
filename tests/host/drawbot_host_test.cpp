// The host's drawing suites: what a custom UI draws lands in the canvas as it should.
#include <gtest/gtest.h>

#include <cmath>

#include "host/cairo_owned.h"
#include "host/custom_ui.h"
#include "host/host.h"
#include "pf_gpu.h"
#include "support/support.h"

namespace {

// Gets suites from a host by name and version, then calls their function pointers and checks the
// result. A drawing test opens an EventContext on a canvas, takes supplier and surface references
// from it through refs, makes objects with the supplier, draws with the surface, and reads the
// canvas once the context's scope has closed. The host's live counters tell what was not given
// back. A failed acquire is reported but does not stop the test, and the caller gets whatever the
// call left in p.
template <class Suite>
const Suite* acquire(host::Host& h, const char* name, int32_t version) {
  const void* p = nullptr;
  EXPECT_EQ(h.basicSuite()->AcquireSuite(name, version, &p), kSPNoError) << name;
  return static_cast<const Suite*>(p);
}

// The four suite pointers are good from SetUp to TearDown, and each acquire there needs a release
// with the same name and version.
struct HostDrawing : ::testing::Test {
  host::Host h;
  const DRAWBOT_DrawbotSuite1* draw = nullptr;
  const DRAWBOT_SupplierSuite1* sup = nullptr;
  const DRAWBOT_SurfaceSuite2* sur = nullptr;
  const PF_EffectCustomUISuite2* ui = nullptr;
  void SetUp() override {
    draw = acquire<DRAWBOT_DrawbotSuite1>(h, kDRAWBOT_DrawSuite, 1);
    sup = acquire<DRAWBOT_SupplierSuite1>(h, kDRAWBOT_SupplierSuite, 1);
    sur = acquire<DRAWBOT_SurfaceSuite2>(h, kDRAWBOT_SurfaceSuite, 2);
    ui = acquire<PF_EffectCustomUISuite2>(h, kPFEffectCustomUISuite, 2);
  }
  void TearDown() override {
    h.basicSuite()->ReleaseSuite(kDRAWBOT_DrawSuite, 1);
    h.basicSuite()->ReleaseSuite(kDRAWBOT_SupplierSuite, 1);
    h.basicSuite()->ReleaseSuite(kDRAWBOT_SurfaceSuite, 2);
    h.basicSuite()->ReleaseSuite(kPFEffectCustomUISuite, 2);
  }
  // ASSERT macros need a void function, hence the out parameters. They also return from refs
  // alone: after a failure the test goes on, with s or f still null.
  void refs(host::EventContext& c, DRAWBOT_SupplierRef& s, DRAWBOT_SurfaceRef& f) {
    DRAWBOT_DrawRef d = nullptr;
    ASSERT_EQ(ui->PF_GetDrawingReference(c.handle(), &d), PF_Err_NONE);
    ASSERT_EQ(draw->GetSupplier(d, &s), kDRAWBOT_Err_NONE);
    ASSERT_EQ(draw->GetSurface(d, &f), kDRAWBOT_Err_NONE);
  }
};

// Compares the four bytes of a pixel one by one, allowing a rounding step of 1 in each: against
// 0x80, 0x7F to 0x81 pass. The bytes become ints first, so the difference can go below zero
// instead of wrapping.
bool near(uint32_t got, uint32_t want) {
  for (int s = 0; s < 32; s += 8)
    if (std::abs(int((got >> s) & 0xFF) - int((want >> s) & 0xFF)) > 1) return false;
  return true;
}

// A red opaque pixel and a half-covered blue one, given in either byte order, land on
// black as red and as blue at half strength.
TEST_F(HostDrawing, ImagesInBothLayouts) {
  // The colour is not multiplied by alpha: blue is 255 beside an alpha of 128. Over black that
  // gives 255 x 128 / 255 = 128, the 0x80 expected below.
  const uint8_t bgra[] = {0, 0, 255, 255, 255, 0, 0, 128};
  const uint8_t argb[] = {255, 255, 0, 0, 128, 0, 0, 255};
  for (auto [layout, bytes] : {std::pair{6, bgra}, std::pair{4, argb}}) {
    // A new canvas for each layout, so the second cannot pass on pixels the first one drew.
    host::Canvas canvas(4, 4, 1.0, 0, 0, 0);
    {
      host::EventContext c(&canvas);
      DRAWBOT_SupplierRef s = nullptr;
      DRAWBOT_SurfaceRef f = nullptr;
      refs(c, s, f);
      DRAWBOT_ImageRef img = nullptr;
      // Width 2, height 1, and 8 bytes to a row: two pixels of four bytes.
      ASSERT_EQ(sup->NewImageFromBuffer(s, 2, 1, 8, layout, bytes, &img), kDRAWBOT_Err_NONE);
      const DRAWBOT_PointF32 at{1, 2};
      ASSERT_EQ(sur->DrawImage(f, img, &at, 1.0f), kDRAWBOT_Err_NONE);
      EXPECT_EQ(sup->ReleaseObject(img), kDRAWBOT_Err_NONE);
    }
    EXPECT_TRUE(near(canvas.rgba(1, 2), 0xFF0000FF)) << layout << " " << std::hex << canvas.rgba(1, 2);
    EXPECT_TRUE(near(canvas.rgba(2, 2), 0x000080FF)) << layout << " " << std::hex << canvas.rgba(2, 2);
    // The pixels left of and above the image must still be exact background, which catches an
    // image placed one off.
    EXPECT_EQ(canvas.rgba(0, 2), 0x000000FFu);
    EXPECT_EQ(canvas.rgba(1, 1), 0x000000FFu);
  }
  EXPECT_EQ(h.counts.live("drawbot-object"), 0);
}

// At screen scale 2 a half-scale transform maps image pixels one to one onto the canvas.
TEST_F(HostDrawing, ClipStateAndHalfScaleTransform) {
  const uint8_t white[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  host::Canvas canvas(4, 4, 2.0, 0, 0, 0);
  {
    host::EventContext c(&canvas);
    DRAWBOT_SupplierRef s = nullptr;
    DRAWBOT_SurfaceRef f = nullptr;
    refs(c, s, f);
    float scale = 0;
    EXPECT_EQ(sur->GetTransformToScreenScale(f, &scale), kDRAWBOT_Err_NONE);
    EXPECT_EQ(scale, 2.0f);
    DRAWBOT_ImageRef img = nullptr;
    ASSERT_EQ(sup->NewImageFromBuffer(s, 2, 2, 8, 6, white, &img), kDRAWBOT_Err_NONE);
    ASSERT_EQ(sur->PushStateStack(f), kDRAWBOT_Err_NONE);
    const DRAWBOT_RectF32 clip{0, 0, 1.5f, 4};  // panel units: device columns 0..2
    sur->Clip(f, &clip);
    const DRAWBOT_MatrixF32 half{0.5f, 0, 0, 0.5f, 0, 0};
    sur->Transform(f, &half);
    const DRAWBOT_PointF32 at{2, 2};  // panel (1, 1), device (2, 2)
    sur->DrawImage(f, img, &at, 1.0f);
    ASSERT_EQ(sur->PopStateStack(f), kDRAWBOT_Err_NONE);
    EXPECT_NE(sur->PopStateStack(f), kDRAWBOT_Err_NONE);  // nothing left to pop
    sup->ReleaseObject(img);
  }
  EXPECT_EQ(canvas.pixelWidth(), 8);
  // The image covers device columns and rows 2 and 3. The clip's right edge is 1.5 x 2 = 3, so
  // column 3 is cut and only (2, 2) and (2, 3) turn white.
  EXPECT_EQ(canvas.rgba(2, 2), 0xFFFFFFFFu);
  EXPECT_EQ(canvas.rgba(2, 3), 0xFFFFFFFFu);
  EXPECT_EQ(canvas.rgba(3, 2), 0x000000FFu);  // clipped
  EXPECT_EQ(canvas.rgba(1, 2), 0x000000FFu);
  EXPECT_EQ(canvas.rgba(2, 4), 0x000000FFu);
  // The whole text is compared, so acquiring one more suite in SetUp changes what is expected
  // here.
  EXPECT_EQ(h.leaks(), "suite=4");  // the fixture's own suites only
}

TEST_F(HostDrawing, BadCallsAreRefusedAndLeftoversCounted) {
  host::Canvas canvas(4, 4, 1.0, 0, 0, 0);
  const uint8_t px[8] = {};
  {
    host::EventContext c(&canvas);
    DRAWBOT_SupplierRef s = nullptr;
    DRAWBOT_SurfaceRef f = nullptr;
    refs(c, s, f);
    DRAWBOT_ImageRef img = nullptr;
    EXPECT_NE(sup->NewImageFromBuffer(s, 2, 1, 7, 6, px, &img), kDRAWBOT_Err_NONE);  // rows too short
    EXPECT_NE(sup->NewImageFromBuffer(s, 2, 1, 8, 5, px, &img), kDRAWBOT_Err_NONE);  // unknown layout
    EXPECT_NE(sup->NewImageFromBuffer(s, 0, 1, 8, 6, px, &img), kDRAWBOT_Err_NONE);
    EXPECT_NE(sup->NewImageFromBuffer(s, 2, 1, 8, 6, nullptr, &img), kDRAWBOT_Err_NONE);
    // A refused call leaves the caller's reference untouched, still null.
    EXPECT_EQ(img, nullptr);
    EXPECT_NE(sup->ReleaseObject(nullptr), kDRAWBOT_Err_NONE);
    // The address of a plain int stands for a reference the host never gave out.
    int junk = 0;
    EXPECT_NE(sup->ReleaseObject(reinterpret_cast<DRAWBOT_ObjectRef>(&junk)), kDRAWBOT_Err_NONE);
    EXPECT_NE(sur->PushStateStack(reinterpret_cast<DRAWBOT_SurfaceRef>(&junk)), kDRAWBOT_Err_NONE);
    ASSERT_EQ(sup->NewImageFromBuffer(s, 2, 1, 8, 6, px, &img), kDRAWBOT_Err_NONE);
    sur->PushStateStack(f);  // left pushed, and the image left unreleased
  }
  // Read after the context is gone: its end does not hide what was left behind, and the refused
  // calls above added nothing to either count.
  EXPECT_EQ(h.counts.live("drawbot-state"), 1);
  EXPECT_EQ(h.counts.live("drawbot-object"), 1);
}

TEST_F(HostDrawing, OnlyDrawEventsHaveADrawing) {
  // An event context with no canvas, as for a click.
  host::EventContext click(nullptr);
  DRAWBOT_DrawRef d = nullptr;
  EXPECT_NE(ui->PF_GetDrawingReference(click.handle(), &d), PF_Err_NONE);
  EXPECT_EQ(d, nullptr);
  EXPECT_NE(ui->PF_GetDrawingReference(nullptr, &d), PF_Err_NONE);
}

TEST_F(HostDrawing, CanvasWritesAPng) {
  fltest::TempDir dir;
  host::Canvas canvas(10, 5, 2.0, 0xFFFF, 0, 0);
  std::string error;
  ASSERT_TRUE(canvas.writePng(dir.file("c.png"), error)) << error;
  const host::CairoSurface back(cairo_image_surface_create_from_png(dir.file("c.png").c_str()));
  // Cairo returns a surface object even when reading fails, so the status has to be checked before
  // the size means anything.
  ASSERT_EQ(cairo_surface_status(back.get()), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(back.get()), 20);
  EXPECT_EQ(cairo_image_surface_get_height(back.get()), 10);
  // The directory was never made, so the failure must come back as false.
  EXPECT_FALSE(canvas.writePng(dir.file("missing/c.png"), error));
}

TEST(HostGpuDevices, OpenCLDeviceThroughTheSuite) {
  host::Host h;
  const auto* gpu = acquire<PF_GPUDeviceSuite1>(h, kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1);
  ASSERT_NE(gpu, nullptr);
  PF_GPUDeviceInfo info{};
  ASSERT_EQ(gpu->GetDeviceInfo(nullptr, 0, &info), PF_Err_NONE);
  EXPECT_EQ(info.device_framework, PF_GPU_Framework_OPENCL);
  EXPECT_EQ(info.compatibleB, 1);
  ASSERT_NE(info.devicePV, nullptr);
  ASSERT_NE(info.contextPV, nullptr);
  ASSERT_NE(info.command_queuePV, nullptr);
  // The queue belongs to the context and the device.
  cl_context ctx = nullptr;
  cl_device_id dev = nullptr;
  // OpenCL itself is asked what the queue was made with. Both results start null, so a query that
  // fails shows up as a mismatch with the pointers asserted non-null above.
  clGetCommandQueueInfo(static_cast<cl_command_queue>(info.command_queuePV), CL_QUEUE_CONTEXT, sizeof ctx, &ctx,
                        nullptr);
  clGetCommandQueueInfo(static_cast<cl_command_queue>(info.command_queuePV), CL_QUEUE_DEVICE, sizeof dev, &dev,
                        nullptr);
  EXPECT_EQ(ctx, info.contextPV);
  EXPECT_EQ(dev, info.devicePV);
  // The same device again; no device beyond those found; a refused call.
  PF_GPUDeviceInfo again{};
  ASSERT_EQ(gpu->GetDeviceInfo(nullptr, 0, &again), PF_Err_NONE);
  // Asking twice gives the same context, not a new one for each call.
  EXPECT_EQ(again.contextPV, info.contextPV);
  EXPECT_EQ(gpu->GetDeviceInfo(nullptr, 99, &again), PF_Err_INVALID_INDEX);
  EXPECT_NE(gpu->GetDeviceInfo(nullptr, 0, nullptr), PF_Err_NONE);
  // With 1 the very next call fails, whatever number of calls came before.
  h.faults.failCall("GetDeviceInfo", PF_Err_OUT_OF_MEMORY, 1);
  EXPECT_EQ(gpu->GetDeviceInfo(nullptr, 0, &again), PF_Err_OUT_OF_MEMORY);
  h.basicSuite()->ReleaseSuite(kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1);
  // Checked after the release, because a suite still held is itself listed as a leak.
  EXPECT_EQ(h.leaks(), "");
}

}  // namespace

namespace {

// Pens, brushes, fonts and arcs: drawn into the canvas, each object counted live until
// released, and references of the wrong kind refused.
TEST_F(HostDrawing, PensBrushesArcsAndText) {
  // Acquired here and not in the fixture, so this test must release it itself at the end.
  const auto* path = acquire<DRAWBOT_PathSuite1>(h, kDRAWBOT_PathSuite, 1);
  host::Canvas canvas(40, 30, 1.0, 0, 0, 0);
  {
    host::EventContext c(&canvas);
    DRAWBOT_SupplierRef s = nullptr;
    DRAWBOT_SurfaceRef f = nullptr;
    refs(c, s, f);
    const DRAWBOT_ColorRGBA red{1, 0, 0, 1}, white{1, 1, 1, 1};
    DRAWBOT_BrushRef brush = nullptr;
    DRAWBOT_PenRef pen = nullptr;
    DRAWBOT_FontRef font = nullptr;
    DRAWBOT_PathRef dot = nullptr, line = nullptr;
    ASSERT_EQ(sup->NewBrush(s, &red, &brush), kDRAWBOT_Err_NONE);
    ASSERT_EQ(sup->NewPen(s, &white, 2, &pen), kDRAWBOT_Err_NONE);
    ASSERT_EQ(sup->NewDefaultFont(s, 12, &font), kDRAWBOT_Err_NONE);
    ASSERT_EQ(sup->NewPath(s, &dot), kDRAWBOT_Err_NONE);
    ASSERT_EQ(sup->NewPath(s, &line), kDRAWBOT_Err_NONE);
    EXPECT_EQ(h.counts.live("drawbot-object"), 5);
    const DRAWBOT_PointF32 centre{10, 10};
    // A full circle of radius 5 reaches down to y = 15, so (10, 18) lies clear of it.
    path->AddArc(dot, &centre, 5, 0, 360);
    EXPECT_EQ(sur->FillPath(f, brush, dot, kDRAWBOT_FillType_Winding), kDRAWBOT_Err_NONE);
    // A pen 2 wide centred on y = 2 covers y from 1 to 3, so pixel row 2 is fully white, not
    // blended.
    path->MoveTo(line, 20, 2);
    path->LineTo(line, 38, 2);
    EXPECT_EQ(sur->StrokePath(f, pen, line), kDRAWBOT_Err_NONE);
    // A brush is no pen, and a pen no brush.
    EXPECT_EQ(sur->StrokePath(f, brush, line), kDRAWBOT_Err_BAD_PARAMETER);
    // Had the white pen been taken as a brush, the dot would no longer be red when its centre is
    // read below.
    EXPECT_EQ(sur->FillPath(f, pen, dot, kDRAWBOT_FillType_Winding), kDRAWBOT_Err_BAD_PARAMETER);
    const std::u16string text = u"Hi";
    const DRAWBOT_PointF32 origin{22, 26};
    // No length is passed; the text ends at the terminating zero that c_str supplies.
    EXPECT_EQ(sur->DrawString(f, brush, font, reinterpret_cast<const uint16_t*>(text.c_str()), &origin,
                              kDRAWBOT_TextAlignment_Left, kDRAWBOT_TextTruncation_None, 0),
              kDRAWBOT_Err_NONE);
    DRAWBOT_Rect32 clip{};
    EXPECT_EQ(sur->GetClipBounds(f, &clip), kDRAWBOT_Err_NONE);
    EXPECT_EQ(clip.width, 40);
    // Changed while the context is open, and the next call must see it. The right edge stays at
    // 40, so the width grows to 40 + 12 = 52.
    h.ui.clipLeft = -12;  // the window reaches over the label column
    EXPECT_EQ(sur->GetClipBounds(f, &clip), kDRAWBOT_Err_NONE);
    EXPECT_EQ(clip.left, -12);
    EXPECT_EQ(clip.width, 52);
    for (DRAWBOT_ObjectRef o : {brush, pen, font, dot, line}) EXPECT_EQ(sup->ReleaseObject(o), kDRAWBOT_Err_NONE);
    EXPECT_EQ(sup->ReleaseObject(brush), kDRAWBOT_Err_BAD_PARAMETER);  // once only
    // Sizes a font cannot have.
    for (float size : {0.0f, -3.0f, NAN}) EXPECT_EQ(sup->NewDefaultFont(s, size, &font), kDRAWBOT_Err_BAD_PARAMETER);
  }
  // Also shows that the refused fonts left no object behind.
  EXPECT_EQ(h.counts.live("drawbot-object"), 0);
  EXPECT_TRUE(near(canvas.rgba(10, 10), 0xFF0000FF));  // inside the dot
  EXPECT_TRUE(near(canvas.rgba(10, 18), 0x000000FF));  // outside it
  EXPECT_TRUE(near(canvas.rgba(30, 2), 0xFFFFFFFF));   // on the line
  int lit = 0;                                         // the text's pixels, red on black
  // The area runs from 26 - 12 = 14, the origin less the font size, to the canvas bottom, and from
  // the origin's x to the right edge. The dot ends at x = 15 and the line at y = 3, so neither
  // adds to the count.
  for (int y = 14; y < 30; ++y)
    for (int x = 22; x < 40; ++x) lit += (canvas.rgba(x, y) >> 24) > 128;
  // A low bound and not an exact count, since the glyph shapes depend on the default font.
  EXPECT_GT(lit, 10);
  h.basicSuite()->ReleaseSuite(kDRAWBOT_PathSuite, 1);
}

}  // namespace
