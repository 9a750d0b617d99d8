// A node effect renders its input unchanged: pre-render passes the input layer's extent
// on, the CPU render copies at 8, 16 and 32 bits, the GPU render copies device buffers
// on the host's OpenCL device (PoCL) and, through a stand-in driver, with CUDA.
#include <gtest/gtest.h>

#include <map>
#include <cstring>
#include <sstream>

#include "host/effect.h"
#include "host/host.h"
#include "host/smart_render.h"
#include "host/worlds.h"
#include "nodes/pass_through.h"
#include "support/support.h"

namespace {

// Loads a node effect's module into a headless host, drives it through pre-render, CPU render and
// GPU render, and checks that the input's bytes arrive unchanged in the output. A test builds a
// NodeEffect, which loads the module, creates the effect and sends global set-up, and then hands
// worlds to the render helpers. paint() and expected() share one byte pattern, so what was written
// and what must come out are worked out separately from the same rule. Failures are injected
// through the host's faults, which stay in force until cleared. The CUDA checks run a probe in its
// own process and read the values it prints.
struct NodeEffect {
  fltest::TempDir dir;
  // Set while the members are built, so TMPDIR already names this fixture's folder when the
  // constructor body loads the module; log() looks for Flarion.log there.
  fltest::ScopedEnv tmp{"TMPDIR", dir.path()};
  host::Host host;
  std::unique_ptr<host::Module> module;
  std::unique_ptr<host::Effect> effect;

  explicit NodeEffect(const char* file = "Emitter") {
    std::string error;
    module = host::Module::load(fltest::pluginPath(file), error);
    // Throwing ends the test before an effect is made from a null module. The destructor does not
    // run for a half-built fixture, but the members already built are still released.
    if (!module) throw std::runtime_error(error);
    effect = std::make_unique<host::Effect>(host, *module);
    EXPECT_EQ(effect->call(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
  }
  ~NodeEffect() {
    // The effect goes first, so that what it holds until its end is not counted as a leak. The
    // host is still alive here, since members are destroyed after this body.
    effect.reset();
    EXPECT_EQ(host.leaks(), "");
  }
  std::vector<std::string> log() { return fltest::readLines(dir.file("Flarion.log")); }
};

// A byte pattern that differs in every pixel and row.
uint8_t pattern(int32_t y, std::size_t i) { return uint8_t((y * 31 + int32_t(i) * 7 + 1) & 0xFF); }

void paint(host::World& w) {
  // Only the pixels of a row are written, not any padding after them. Row 1, byte 2 gets 31 + 14 +
  // 1 = 46. At 32 bits the bytes are not chosen as colour values, so a render has to carry them
  // over bit for bit.
  for (int32_t y = 0; y < w.height(); ++y)
    for (std::size_t i = 0; i < std::size_t(w.width() * w.bytesPerPixel()); ++i) w.row(y)[i] = pattern(y, i);
}

// What the output must hold: the pattern over the input's rows and pixels, zero elsewhere.
std::vector<uint8_t> expected(int32_t inW, int32_t inH, int32_t outW, int32_t outH, int32_t bpp) {
  // Rows are packed without padding. For 5x3 into 8x6 at 4 bytes a pixel, rows 0 to 2 hold 20
  // pattern bytes and 12 zeros, and rows 3 to 5 hold 32 zeros. An input wider than the output is
  // cut at the output's row end.
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < outH; ++y)
    for (std::size_t i = 0; i < std::size_t(outW * bpp); ++i)
      out.push_back(y < inH && i < std::size_t(inW * bpp) ? pattern(y, i) : 0);
  return out;
}

TEST(PassThrough, PreRenderPassesTheInputExtentOn) {
  NodeEffect n;
  // Three different values, so that a checkout which swaps time, step and scale is noticed below.
  n.effect->inData().current_time = 300;
  n.effect->inData().time_step = 100;
  n.effect->inData().time_scale = 2400;
  // The request starts left of the layer and reaches past its right and bottom edges. The checkout
  // must carry it on unclipped, while the result rectangles must be the layer's own 80x40.
  const PF_RenderRequest request{{-10, 0, 100, 50}, 0, 15, 0, {}};
  host::PreRender r;
  ASSERT_EQ(host::smartPreRender(*n.effect, request, {80, 40, true}, r), PF_Err_NONE);
  ASSERT_EQ(r.checkouts.size(), 1u);
  EXPECT_EQ(r.checkouts[0].index, 0);
  EXPECT_EQ(r.checkouts[0].checkoutId, 0);
  EXPECT_EQ(r.checkouts[0].request.rect.left, -10);
  EXPECT_EQ(r.checkouts[0].request.channel_mask, 15);
  EXPECT_EQ(r.checkouts[0].time, 300);
  EXPECT_EQ(r.checkouts[0].timeStep, 100);
  EXPECT_EQ(r.checkouts[0].timeScale, 2400u);
  const PF_Rect result = r.output.result_rect, max = r.output.max_result_rect;
  EXPECT_EQ(std::vector<int32_t>({result.left, result.top, result.right, result.bottom}),
            std::vector<int32_t>({0, 0, 80, 40}));
  EXPECT_EQ(std::vector<int32_t>({max.left, max.top, max.right, max.bottom}), std::vector<int32_t>({0, 0, 80, 40}));
  // Follows the layer description given to the pre-render: its last field is true here and false
  // in the calls further down, where 0 is expected.
  EXPECT_EQ(r.output.solid, 1);
  EXPECT_EQ(r.output.flags, 0);

  // GPU render possible only when the request names a GPU framework and carries device data.
  static const char data = 0;
  // The last field is the output flags wanted. Each of the two conditions is missing once: OpenCL
  // with a null pointer, and a valid pointer with no framework.
  const std::tuple<PF_GPU_Framework, const void*, int16_t> gpu[] = {
      {PF_GPU_Framework_OPENCL, &data, 2}, {PF_GPU_Framework_CUDA, &data, 2}, {PF_GPU_Framework_OPENCL, nullptr, 0},
      {PF_GPU_Framework_NONE, &data, 0}};
  for (const auto& [fw, gpuData, flags] : gpu) {
    // The same r is used again, so it still holds flags of 2 from the CUDA case when the case with
    // null data expects 0.
    ASSERT_EQ(host::smartPreRender(*n.effect, request, {80, 40, false}, r, fw, 0, gpuData), PF_Err_NONE);
    EXPECT_EQ(r.output.flags, flags) << fw;
    EXPECT_EQ(r.output.solid, 0);
  }

  // A cancel from the host has to come back as the same code, not as some general error.
  n.host.faults.failCall("checkout_layer", PF_Interrupt_CANCEL);
  EXPECT_EQ(host::smartPreRender(*n.effect, request, {80, 40, false}, r), PF_Interrupt_CANCEL);
}

struct CpuCase {
  // Bits per channel, not per pixel.
  int32_t bits;
  int32_t inW, inH, outW, outH;
};

TEST(PassThrough, CpuCopiesAtEveryDepth) {
  // Equal sizes, an input smaller both ways, and one that is cut from 9 to 4 pixels a row while
  // rows 2 to 5 must be cleared.
  const CpuCase cases[] = {{8, 7, 5, 7, 5},  {16, 7, 5, 7, 5},  {32, 7, 5, 7, 5},
                           {8, 5, 3, 8, 6},  {16, 5, 3, 8, 6},  {32, 5, 3, 8, 6},
                           {32, 9, 2, 4, 6} /* wider but shorter than the output */};
  NodeEffect n;
  for (const CpuCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.inW << "x" << c.inH << " into " << c.outW << "x"
                                    << c.outH);
    host::World in(c.inW, c.inH, c.bits), out(c.outW, c.outH, c.bits);
    paint(in);
    // Stale bytes, so that zeros outside the input's area can only come from the render.
    out.fill(0xCD);
    // The copy count below is per case; without this, calls from earlier cases would add up.
    n.host.calls.clear();
    ASSERT_EQ(host::smartRender(*n.effect, in.def(), out.def()), PF_Err_NONE);
    // Four channels of 1, 2 or 4 bytes.
    const int32_t bpp = c.bits == 32 ? 16 : c.bits == 16 ? 8 : 4;
    EXPECT_EQ(out.rowBytes(), expected(c.inW, c.inH, c.outW, c.outH, bpp));
    const bool equal = c.inW == c.outW && c.inH == c.outH;
    EXPECT_EQ(n.host.calls.count("copy"), equal ? 1 : 0);  // one host copy when the sizes match
    EXPECT_EQ(n.host.suites.held(), 0);
  }
}

TEST(PassThrough, CpuRowCopyWhenTheHostCannotCopy) {
  NodeEffect n;
  for (const char* how : {"refused suite", "failed copy"}) {
    SCOPED_TRACE(how);
    // Drops the refused suite of the first round; otherwise the second round would never get as
    // far as the failing copy.
    n.host.faults.clear();
    if (std::string(how) == "refused suite")
      n.host.faults.refuseSuite("PF World Transform Suite");
    else
      n.host.faults.failCall("copy", PF_Err_INTERNAL_STRUCT_DAMAGED);
    host::World in(6, 4, 16), out(6, 4, 16);
    paint(in);
    out.fill(0xCD);
    ASSERT_EQ(host::smartRender(*n.effect, in.def(), out.def()), PF_Err_NONE);
    EXPECT_EQ(out.rowBytes(), expected(6, 4, 6, 4, 8));
    EXPECT_EQ(n.host.suites.held(), 0);
  }
  // Without the World Suite the deep flag says 16 bits a channel.
  n.host.faults.clear();
  n.host.faults.refuseSuite("PF World Suite");
  // The sizes differ, so a wrong pixel size shows in the result: the pattern must end after 3 * 8
  // = 24 bytes of a 40-byte row, where 4 bytes a pixel would end it after 12.
  host::World in(3, 2, 16), out(5, 4, 16);
  paint(in);
  out.fill(0xCD);
  ASSERT_EQ(host::smartRender(*n.effect, in.def(), out.def()), PF_Err_NONE);
  EXPECT_EQ(out.rowBytes(), expected(3, 2, 5, 4, 8));
}

TEST(PassThrough, MissingWorldsAndFailedCheckouts) {
  NodeEffect n;
  host::World out(4, 4, 8);
  out.fill(0xCD);
  // A missing input is no error, and the output is not cleared for it either.
  ASSERT_EQ(host::smartRender(*n.effect, nullptr, out.def()), PF_Err_NONE);
  EXPECT_EQ(out.rowBytes(), std::vector<uint8_t>(64, 0xCD));  // nothing drawn
  host::World in(4, 4, 8);
  EXPECT_EQ(host::smartRender(*n.effect, in.def(), nullptr), PF_Err_NONE);
  n.host.faults.failCall("checkout_output", PF_Interrupt_CANCEL);
  EXPECT_EQ(host::smartRender(*n.effect, in.def(), out.def()), PF_Interrupt_CANCEL);
  // Without this the output checkout would go on cancelling during the next check.
  n.host.faults.clear();
  n.host.faults.failCall("checkout_layer_pixels", PF_Err_OUT_OF_MEMORY);
  EXPECT_EQ(host::smartRender(*n.effect, in.def(), out.def()), PF_Err_OUT_OF_MEMORY);
  // Covers the failed renders too: after either failed checkout the output still has its old
  // bytes.
  EXPECT_EQ(out.rowBytes(), std::vector<uint8_t>(64, 0xCD));
}

TEST(PassThrough, GpuDeviceSetup) {
  NodeEffect n;
  // The bool tells whether the effect takes the framework. A refusal is not an error: set-up still
  // returns success but leaves no device data.
  const std::tuple<PF_GPU_Framework, bool> cases[] = {{PF_GPU_Framework_OPENCL, true},
                                                      {PF_GPU_Framework_METAL, false},
                                                      {PF_GPU_Framework_NONE, false},
                                                      {PF_GPU_Framework(9), false}};
  void* first = nullptr;
  for (const auto& [fw, taken] : cases) {
    // Starts non-null, so a null afterwards shows that set-up itself wrote it.
    void* data = reinterpret_cast<void*>(0x1);
    int32_t flags2 = 0;
    ASSERT_EQ(host::gpuDeviceSetup(*n.effect, fw, 0, data, flags2), PF_Err_NONE);
    EXPECT_EQ(data != nullptr, taken) << fw;
    EXPECT_EQ(flags2, taken ? 0x2000000 : 0) << fw;
    if (taken) first = data;
    // Set-down is also called after a refused set-up, with null data, and must accept that.
    EXPECT_EQ(host::gpuDeviceSetdown(*n.effect, fw, 0, data), PF_Err_NONE);
  }
  void* again = nullptr;
  int32_t flags2 = 0;
  ASSERT_EQ(host::gpuDeviceSetup(*n.effect, PF_GPU_Framework_OPENCL, 0, again, flags2), PF_Err_NONE);
  EXPECT_EQ(again, first);  // the same marker for every device: nothing is kept per device
}

// Runs the node's OpenCL render on PoCL and the CPU render on the same input bytes.
void compareWithCpu(int32_t inW, int32_t inH, int32_t outW, int32_t outH) {
  // An ASSERT that fails in this helper leaves only the helper; the calling test goes on with its
  // next size, and this trace tells which one failed.
  SCOPED_TRACE(testing::Message() << inW << "x" << inH << " into " << outW << "x" << outH);
  NodeEffect n("Particle");
  void* gpuData = nullptr;
  int32_t flags2 = 0;
  ASSERT_EQ(host::gpuDeviceSetup(*n.effect, PF_GPU_Framework_OPENCL, 0, gpuData, flags2), PF_Err_NONE);
  ASSERT_NE(gpuData, nullptr);
  std::string error;
  auto gin = host::GpuWorld::make(n.host, 0, inW, inH, error);
  ASSERT_TRUE(gin) << error;
  auto gout = host::GpuWorld::make(n.host, 0, outW, outH, error);
  ASSERT_TRUE(gout) << error;

  host::World cin(inW, inH, 32), cout(outW, outH, 32);
  paint(cin);
  cout.fill(0xCD);
  ASSERT_EQ(gin->def()->rowbytes, cin.def()->rowbytes);  // same layout, so the bytes carry over
  std::vector<uint8_t> bytes(gin->size());
  // One copy from row 0 takes the whole buffer, which is right only because the row strides have
  // just been found equal.
  std::memcpy(bytes.data(), cin.row(0), bytes.size());
  ASSERT_TRUE(gin->upload(bytes));
  ASSERT_TRUE(gout->upload(std::vector<uint8_t>(gout->size(), 0xCD)));  // stale pixels

  ASSERT_EQ(host::smartRenderGpu(*n.effect, PF_GPU_Framework_OPENCL, 0, gpuData, gin->def(), gout->def()),
            PF_Err_NONE);
  ASSERT_EQ(host::smartRender(*n.effect, cin.def(), cout.def()), PF_Err_NONE);
  ASSERT_TRUE(gout->download(bytes));
  std::vector<uint8_t> gpuRows;
  const std::size_t rowBytes = std::size_t(outW) * 16;
  for (int32_t y = 0; y < outH; ++y) {
    // Steps by the GPU world's own stride and keeps the first outW * 16 bytes, so row padding
    // never enters the comparison.
    const uint8_t* r = bytes.data() + std::size_t(y) * std::size_t(gout->def()->rowbytes);
    gpuRows.insert(gpuRows.end(), r, r + rowBytes);
  }
  EXPECT_EQ(gpuRows, cout.rowBytes());
  // Comparing the two renders alone would miss a mistake they share, so the bytes are also held
  // against the pattern.
  EXPECT_EQ(gpuRows, expected(inW, inH, outW, outH, 16));
  EXPECT_EQ(n.host.suites.held(), 0);
}

TEST(PassThrough, OpenClGivesTheCpuPixels) {
  compareWithCpu(9, 7, 9, 7);
  compareWithCpu(5, 3, 8, 6);  // the rest of the output is cleared, not left stale
  // 12 pixels are cut to 4, and rows 2 to 4 are cleared.
  compareWithCpu(12, 2, 4, 5);
}

TEST(PassThrough, GpuFailuresAndEmptyRenders) {
  NodeEffect n("Force");
  std::string error;
  auto in = host::GpuWorld::make(n.host, 0, 4, 4, error);
  ASSERT_TRUE(in) << error;
  auto out = host::GpuWorld::make(n.host, 0, 4, 4, error);
  ASSERT_TRUE(out) << error;
  // Its address serves as non-null device data; these renders run without a device set-up before
  // them.
  static const char data = 0;

  // Metal cannot be had here, yet a render asking for it fails plainly.
  EXPECT_EQ(host::smartRenderGpu(*n.effect, PF_GPU_Framework_METAL, 0, &data, in->def(), out->def()),
            PF_Err_INTERNAL_STRUCT_DAMAGED);
  // Only the last line is looked at, so whatever was logged earlier does not matter.
  const auto lines = n.log();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("Force: GPU copy failed: unsupported GPU framework"), std::string::npos)
      << lines.back();

  // As on the CPU, a missing world means there is nothing to draw, and that is a success.
  EXPECT_EQ(host::smartRenderGpu(*n.effect, PF_GPU_Framework_OPENCL, 0, &data, nullptr, out->def()), PF_Err_NONE);
  EXPECT_EQ(host::smartRenderGpu(*n.effect, PF_GPU_Framework_OPENCL, 0, &data, in->def(), nullptr), PF_Err_NONE);

  n.host.faults.refuseSuite("PF GPU Device Suite");
  EXPECT_EQ(host::smartRenderGpu(*n.effect, PF_GPU_Framework_OPENCL, 0, &data, in->def(), out->def()),
            PF_Err_INTERNAL_STRUCT_DAMAGED);
  n.host.faults.clear();
  // The suite can be had again, so now the call inside it is what fails; both end in the same
  // error code.
  n.host.faults.failCall("GetGPUWorldData", PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(host::smartRenderGpu(*n.effect, PF_GPU_Framework_OPENCL, 0, &data, in->def(), out->def()),
            PF_Err_INTERNAL_STRUCT_DAMAGED);
  n.host.faults.clear();
  // A CPU world is no GPU world: the host gives no device memory for it.
  host::World cpu(4, 4, 32);
  EXPECT_EQ(host::smartRenderGpu(*n.effect, PF_GPU_Framework_OPENCL, 0, &data, cpu.def(), out->def()),
            PF_Err_INTERNAL_STRUCT_DAMAGED);
  EXPECT_EQ(n.host.suites.held(), 0);

  // An empty output: nothing to copy or clear, success.
  auto empty = host::GpuWorld::make(n.host, 0, 0, 0, error);
  ASSERT_TRUE(empty) << error;
  EXPECT_EQ(host::smartRenderGpu(*n.effect, PF_GPU_Framework_OPENCL, 0, &data, in->def(), empty->def()),
            PF_Err_NONE);
}

std::map<std::string, std::string> probe(const std::string& args, const std::string& folder,
                                         const std::string& env = "") {
  std::string out;
  // A process of its own is needed because the dynamic loader takes LD_LIBRARY_PATH at process
  // start. The folder therefore decides which driver library the probe finds.
  const std::string command = "env LD_LIBRARY_PATH='" + fltest::binaryPath("test-gpu/" + folder) + "' " + env +
                              " " + fltest::binaryPath("test-gpu/gpu_pass_probe") + " " + args;
  EXPECT_EQ(fltest::runCommand(command, out), 0) << command << "\n" << out;
  std::map<std::string, std::string> values;
  // Each line is split at its first '=', so a value may hold more of them. Lines without one are
  // skipped, and a repeated key keeps its last value.
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (auto eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  return values;
}

TEST(PassThrough, CudaThroughTheDriverStandIn) {
  auto v = probe("copy", "cuda-full");
  EXPECT_EQ(v["ok"], "1");
  EXPECT_EQ(v["memcpy2d"], "1");  // one 2D copy, not waited for
  EXPECT_EQ(v["sync"], "0");
  EXPECT_EQ(v["push"], "1");
  EXPECT_EQ(v["pop"], "1");

  // The variable names the driver entry point and the code it returns; the probe's error text must
  // then carry that 700, under the name without its suffix.
  v = probe("copy", "cuda-full", "FAKE_CUDA_FAIL=cuMemcpy2DAsync_v2=700");
  EXPECT_EQ(v["ok"], "0");
  EXPECT_EQ(v["error"], "cuMemcpy2DAsync 700");
  EXPECT_EQ(v["pop"], "1");  // the context is popped on failure too

  v = probe("copy", "cuda-no-memcpy2d");
  EXPECT_EQ(v["ok"], "0");
  EXPECT_EQ(v["error"], "CUDA unavailable");

  // Clearing outside the copied rectangle: two rectangles, each waited for.
  v = probe("clear", "cuda-full");
  EXPECT_EQ(v["ok"], "1");
  EXPECT_EQ(v["memcpy2d"], "2");
  EXPECT_EQ(v["sync"], "2");
  EXPECT_EQ(v["push"], v["pop"]);
}

TEST(PassThrough, ZeroSizeGpuCopyTouchesNoDevice) {
  // The map is const, so at() is used; a key the probe did not print throws and fails the test.
  const auto v = probe("zero", "cuda-full");
  EXPECT_EQ(v.at("ok"), "4");
  EXPECT_EQ(v.at("loaded"), "0");  // the driver was never even loaded
}

TEST(PassThrough, GpuFrameworkAvailability) {
  auto v = probe("available", "cuda-full");
  EXPECT_EQ(v["cuda"], "1");
  EXPECT_EQ(v["metal"], "0");
  // probe() takes only folders below test-gpu, so the command is built by hand with an empty
  // folder as library path. The process must still exit with 0 and report CUDA as unavailable.
  fltest::TempDir empty;
  std::string out;
  const std::string command = "env LD_LIBRARY_PATH='" + empty.path() + "' " +
                              fltest::binaryPath("test-gpu/gpu_pass_probe") + " available";
  ASSERT_EQ(fltest::runCommand(command, out), 0) << out;
  EXPECT_NE(out.find("metal=0"), std::string::npos) << out;
  EXPECT_NE(out.find("error=CUDA unavailable"), std::string::npos) << out;
}

}  // namespace
