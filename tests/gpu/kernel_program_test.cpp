// The kernel program's records, helpers and entry points: on the host as C++, and on PoCL
// as OpenCL C built from the embedded text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/FLKernels.h"
#include "gpu/embedded.h"
#include "support/opencl_session.h"

namespace {

// Inverse of the hash's steps, so a test can ask for the input of a given output.
uint32_t unxorshift(uint32_t y, int s) {
  uint32_t x = y;
  for (int i = 0; i < 32 / s + 1; ++i) x = y ^ (x >> s);
  return x;
}
uint32_t inverseOdd(uint32_t a) {
  uint32_t x = a;  // Newton's iteration doubles the correct low bits each step
  for (int i = 0; i < 5; ++i) x *= 2u - a * x;
  return x;
}
uint32_t unhash(uint32_t h) {
  uint32_t x = unxorshift(h, 16);
  x *= inverseOdd(0x846ca68bu);
  x = unxorshift(x, 15);
  x *= inverseOdd(0x7feb352du);
  return unxorshift(x, 16);
}

TEST(KernelHelpers, VectorsSmoothstepAndHash) {
  const fv3 z = vnorm(fv(0.0f, 0.0f, 0.0f));
  EXPECT_EQ(z.x, 0.0f);
  EXPECT_EQ(z.y, 0.0f);
  EXPECT_EQ(z.z, 1.0f);
  const fv3 n = vnorm(fv(3.0f, 0.0f, 4.0f));
  EXPECT_FLOAT_EQ(n.x, 0.6f);
  EXPECT_FLOAT_EQ(n.z, 0.8f);

  // A falling edge: 1 below e1, 0 at e0, half way at the middle.
  EXPECT_EQ(fsmooth(10.0f, 5.0f, 10.0f), 0.0f);
  EXPECT_EQ(fsmooth(10.0f, 5.0f, 4.0f), 1.0f);
  EXPECT_EQ(fsmooth(10.0f, 5.0f, 7.5f), 0.5f);
  EXPECT_GT(fsmooth(10.0f, 5.0f, 6.0f), fsmooth(10.0f, 5.0f, 9.0f));

  EXPECT_EQ(fhash(1u), 0x688990C0u);
  EXPECT_EQ(fhash(0xFFFFFFFFu), 0x6768824Au);
  EXPECT_EQ(fhash(0u), 0u);
  const uint32_t top = unhash(0xFFFFFFFFu);
  ASSERT_EQ(fhash(top), 0xFFFFFFFFu);
  EXPECT_EQ(fhash01(top), 16777215.0f / 16777216.0f);
  EXPECT_LT(fhash01(top), 1.0f);
}

// A camera turned 30 degrees about y, standing at (100, -50, -800), zoom 1200, on a 640 x 360
// output of a 1280 x 720 comp with an offset.
FLFrame turnedCamera() {
  FLFrame f;
  std::memset(&f, 0, sizeof f);
  f.outW = 640;
  f.outH = 360;
  f.dsx = f.dsy = 0.5f;
  f.offX = 12.0f;
  f.offY = -7.0f;
  f.compW = 1280.0f;
  f.compH = 720.0f;
  f.camCount = 1;
  const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
  const float cam[13] = {c, 0, s, 0, 1, 0, -s, 0, c, 100.0f, -50.0f, -800.0f, 1200.0f};
  std::memcpy(f.cam, cam, sizeof cam);
  return f;
}

TEST(KernelHelpers, ProjectUndoesUnproject) {
  const FLFrame f = turnedCamera();
  const struct {
    float px, py, z;
  } cases[] = {{0.5f, 0.5f, 300.0f}, {320.0f, 180.0f, 1500.0f}, {639.5f, 20.25f, 50.0f}, {10.0f, 359.0f, 9000.0f}};
  for (const auto& k : cases) {
    const fv3 p = fl_unproject(&f, k.px, k.py, k.z);
    float x = -1, y = -1, z = -1;
    ASSERT_EQ(fl_project(&f, 0, p, &x, &y, &z), 1);
    EXPECT_NEAR(x, k.px, 2e-3f);
    EXPECT_NEAR(y, k.py, 2e-3f);
    EXPECT_NEAR(z, k.z, k.z * 1e-5f);
    EXPECT_NEAR(fl_camz(&f, 0, p), k.z, k.z * 1e-5f);
  }
}

TEST(KernelHelpers, PointsAtOrBehindTheNearLimitAreNotProjected) {
  FLFrame f;
  std::memset(&f, 0, sizeof f);
  f.dsx = f.dsy = 1.0f;
  f.compW = 100.0f;
  f.compH = 100.0f;
  const float cam[13] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 100.0f};
  std::memcpy(f.cam, cam, sizeof cam);
  for (float z : {0.001f, 0.0005f, 0.0f, -10.0f}) {
    float x = 7, y = 8, d = 9;
    EXPECT_EQ(fl_project(&f, 0, fv(1.0f, 1.0f, z), &x, &y, &d), 0) << z;
    EXPECT_EQ(x, 7.0f);
    EXPECT_EQ(y, 8.0f);
    EXPECT_EQ(d, 9.0f);
  }
  float x, y, d;
  EXPECT_EQ(fl_project(&f, 0, fv(1.0f, 1.0f, 0.0011f), &x, &y, &d), 1);
}

TEST(KernelText, EmbeddedTextSelectsOpenCLAndCarriesTheRecordsInline) {
  const std::string_view text = fl::kernelProgramText();
  EXPECT_EQ(text.substr(0, 20), "#define FL_OPENCL 1\n");
  EXPECT_EQ(text.find("#include \""), std::string_view::npos);
  EXPECT_NE(text.find("typedef struct FLBVHNode"), std::string_view::npos);
  EXPECT_EQ(text.size(), std::strlen(text.data()));
}

// The CUDA module computes what the host and OpenCL compute: square roots and divisions of the
// program are the correctly rounded instructions, never the approximate ones. (libdevice's own
// function bodies use rsqrt.approx, ex2.approx and rcp.approx inside refined algorithms.)
TEST(KernelText, PtxHasNoApproximateRootsOrDivisions) {
  const std::string_view ptx = fl::kernelProgramPtx();
  if (ptx.empty()) GTEST_SKIP() << "this build made no PTX";
  for (const char* approx : {"\tsqrt.approx", " sqrt.approx", "div.approx", "div.full"})
    EXPECT_EQ(ptx.find(approx), std::string_view::npos) << approx;
  EXPECT_NE(ptx.find("sqrt.rn.f32"), std::string_view::npos);
  EXPECT_NE(ptx.find("div.rn.f32"), std::string_view::npos);
}

// Every record size and field offset, read inside a kernel on PoCL.
TEST(KernelText, RecordLayoutInsideAnOpenCLKernel) {
  std::string source(fl::kernelProgramText());
  source += R"(
__kernel void fl_k_layout(__global const uchar* base, __global int* out) {
  int n = 0;
#define FL_SIZE_OUT(T, s) out[n++] = (int)sizeof(T);
#define FL_OFFSET_OUT(T, f, o) out[n++] = (int)((__global const uchar*)&((__global const T*)base)->f - base);
  FL_RECORD_SIZES(FL_SIZE_OUT)
  FL_RECORD_OFFSETS(FL_OFFSET_OUT)
}
)";
  struct Want {
    const char* name;
    int value;
  };
  std::vector<Want> want;
#define FL_SIZE_WANT(T, s) want.push_back({#T, s});
#define FL_OFFSET_WANT(T, f, o) want.push_back({#T "." #f, o});
  FL_RECORD_SIZES(FL_SIZE_WANT)
  FL_RECORD_OFFSETS(FL_OFFSET_WANT)
  fltest::ClSession cl(source);
  cl_mem base = cl.buffer(sizeof(FLFrame));
  cl_mem out = cl.buffer(want.size() * sizeof(int));
  cl.run("fl_k_layout", {fltest::clArg(base), fltest::clArg(out)}, 1, 1);
  std::vector<int> got(want.size());
  cl.read(out, got.size() * sizeof(int), got.data());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i].value) << want[i].name;
  EXPECT_EQ(want[6].value, 6116);
}

// A launch over more rows and columns than the image writes only the image: the output
// buffer has a poisoned margin right of each row and poisoned rows below.
TEST(KernelText, LaunchLargerThanTheImageWritesNothingOutside) {
  const int w = 5, h = 3, pitch = 4 * (w + 3), rows = h + 4;
  FLFrame f;
  std::memset(&f, 0, sizeof f);
  f.outW = w;
  f.outH = h;
  f.outPitch = pitch;
  f.tilesX = f.tilesY = 1;
  f.dsx = f.dsy = 1.0f;
  f.camCount = 1;
  f.cam[12] = 100.0f;
  f.oTileStart = 0;
  f.oTileItems = 2;
  const uint32_t arena[3] = {0, 0, 0};
  const float poison = -1234.5f;
  std::vector<float> image(size_t(pitch) * rows, poison);
  fltest::ClSession cl(fl::kernelProgramText());
  cl_mem F = cl.buffer(sizeof f, &f), A = cl.buffer(sizeof arena, arena), dummy = cl.buffer(16);
  cl_mem O = cl.buffer(image.size() * sizeof(float), image.data());
  for (int y0 : {0, 2}) {
    cl.run("fl_k_composite",
           {fltest::clArg(F), fltest::clArg(A), fltest::clArg(dummy), fltest::clArg(dummy), fltest::clArg(dummy),
            fltest::clArg(dummy), fltest::clArg(O), fltest::clArg(y0)},
           w + 3, h + 2);
  }
  cl.read(O, image.size() * sizeof(float), image.data());
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < pitch; ++x) {
      const bool inside = y < h && x < 4 * w;
      EXPECT_EQ(image[size_t(y) * pitch + x], inside ? 0.0f : poison) << x << "," << y;
    }
}

// Every entry point fits the 32 KB of local memory that every OpenCL device has (its work-group
// set-ups and marks are static local arrays, asked for under any launch), whatever this device
// offers beyond it.
TEST(KernelText, EveryEntryPointFitsTheLocalMemoryEveryDeviceHas) {
  fltest::ClSession cl(fl::kernelProgramText());
  for (const char* k : {"fl_k_composite", "fl_k_gbuffer", "fl_k_ao", "fl_k_blur", "fl_k_shadowmap", "fl_k_volume"})
    EXPECT_LE(cl.localMemory(k), 32768u) << k;
}

}  // namespace
