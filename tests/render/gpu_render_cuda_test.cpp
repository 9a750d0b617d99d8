// The GPU back end's CUDA road against the stand-in driver (no CUDA device runs here): the
// kernels it looks up, the order and values of each launch's arguments, its grid and bands,
// its waits, and the order in which it gives device memory back. Each case runs the probe in
// a process whose LD_LIBRARY_PATH finds the stand-in under the driver's system name.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/support.h"

namespace {

struct Probe {
  std::string result, error;
  std::vector<std::string> log;  // every other line, in order
};

Probe run(const std::string& args, const std::string& fail = "") {
  const std::string command = "env LD_LIBRARY_PATH='" + fltest::binaryPath("test-gpu/cuda-full") + "'" +
                              (fail.empty() ? "" : " FAKE_CUDA_FAIL='" + fail + "'") + " " +
                              fltest::binaryPath("test-gpu/cuda_probe") + " " + args;
  std::string out;
  EXPECT_EQ(fltest::runCommand(command, out), 0) << command << "\n" << out;
  Probe p;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("result=", 0) == 0)
      p.result = line.substr(7);
    else if (line.rfind("error: ", 0) == 0)
      p.error = line.substr(7);
    else if (line.rfind("error:", 0) == 0)
      p.error.clear();
    else
      p.log.push_back(line);
  }
  return p;
}

// The log lines that start with `prefix`.
std::vector<std::string> only(const Probe& p, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& l : p.log)
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

std::ptrdiff_t firstIndex(const Probe& p, const std::string& prefix) {
  const auto it =
      std::find_if(p.log.begin(), p.log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  return it == p.log.end() ? -1 : it - p.log.begin();
}

std::ptrdiff_t lastIndex(const Probe& p, const std::string& prefix) {
  for (std::size_t i = p.log.size(); i-- > 0;)
    if (p.log[i].rfind(prefix, 0) == 0) return std::ptrdiff_t(i);
  return -1;
}

TEST(GpuCudaSetUp, FailureTexts) {
  struct Case {
    const char* fail;
    const char* error;
    int unloads;
  } cases[] = {
      {"", "", 1},
      {"cuInit=100", "CUDA driver not found", 0},
      {"cuModuleLoadDataEx=218", "cuModuleLoadDataEx failed (218): ptxas fatal: stand-in refusal", 0},
      // The fifth lookup is the shadow-map kernel's; the module goes again.
      {"cuModuleGetFunction=500@5", "cuModuleGetFunction failed: fl_k_shadowmap", 1},
  };
  for (const Case& c : cases) {
    const Probe p = run("setup", c.fail);
    EXPECT_EQ(p.result, c.error[0] ? "0" : "1") << c.fail;
    EXPECT_EQ(p.error, c.error) << c.fail;
    EXPECT_EQ(only(p, "unload module").size(), std::size_t(c.unloads)) << c.fail;
  }
}

// 1000 rows: 16 composite bands of 64 rows (the last 40: 3 blocks of 16), 40 columns in 3
// blocks of 16; the arguments F A T OB ZB W O y0 (no texture or layers: null); waits after
// the 8th and 16th band and once more at the end; the buffers go back after the last wait.
TEST(GpuCudaRender, CompositeBandsArgumentsAndWaits) {
  const Probe p = run("render 40 1000");
  ASSERT_EQ(p.result, "1") << p.error;
  std::vector<std::string> expected;
  for (int band = 0; band < 16; ++band) {
    const int y0 = band * 64;
    expected.push_back("launch fl_k_composite grid 3 " + std::string(band == 15 ? "3" : "4") +
                       " 1 block 16 16 1 shared 0 stream 0x55 args 1000 2000 0 0 0 3000 a0000 " + std::to_string(y0));
    if (band == 7 || band == 15) expected.push_back("sync 0x55");
  }
  expected.push_back("sync 0x55");
  std::vector<std::string> got;
  for (auto i = firstIndex(p, "launch"); i >= 0 && std::size_t(i) < p.log.size(); ++i)
    if (p.log[std::size_t(i)].rfind("launch", 0) == 0 || p.log[std::size_t(i)].rfind("sync", 0) == 0)
      got.push_back(p.log[std::size_t(i)]);
  EXPECT_EQ(got, expected);
  // F (the 6116-byte frame), A (8 words), W (the smallest: no pass before the composite writes
  // its 64 floats); the frame record and the arena go up.
  EXPECT_EQ(only(p, "alloc"), (std::vector<std::string>{"alloc 1000 6116", "alloc 2000 32", "alloc 3000 16"}));
  EXPECT_EQ(only(p, "upload"),
            (std::vector<std::string>{"upload 1000 6116 stream 0x55", "upload 2000 32 stream 0x55"}));
  EXPECT_EQ(only(p, "free").size(), 3u);
  EXPECT_GT(firstIndex(p, "free"), lastIndex(p, "sync"));
  EXPECT_EQ(p.log.back().rfind("free", 0), 0u);
}

// The passes in the CPU renderer's order, each over its own bands: g-buffer, occlusion, the
// horizontal then the vertical blur, each shadow map over its texel rows, then the composite.
TEST(GpuCudaRender, PassOrder) {
  struct Case {
    const char* args;
    std::vector<std::string> kernels;  // name and the integer arguments of each launch
  } cases[] = {
      {"render 20 70 gbuffer blur shadow=70 shadow=8",
       {"fl_k_gbuffer grid 2 4 args 0", "fl_k_gbuffer grid 2 1 args 64", "fl_k_ao grid 2 4 args 0",
        "fl_k_ao grid 2 1 args 64", "fl_k_blur grid 2 4 args 1 0", "fl_k_blur grid 2 1 args 1 64",
        "fl_k_blur grid 2 4 args 0 0", "fl_k_blur grid 2 1 args 0 64", "fl_k_shadowmap grid 5 4 args 0 0",
        "fl_k_shadowmap grid 5 1 args 0 64", "fl_k_shadowmap grid 1 1 args 1 0", "fl_k_composite grid 2 4 args 0",
        "fl_k_composite grid 2 1 args 64"}},
      // Blur only with the g-buffer.
      {"render 20 10 blur", {"fl_k_composite grid 2 1 args 0"}},
      {"render 20 70 volume gbuffer shadow=8", {"fl_k_volume grid 2 4 args 0", "fl_k_volume grid 2 1 args 64"}},
  };
  for (const Case& c : cases) {
    const Probe p = run(c.args);
    ASSERT_EQ(p.result, "1") << c.args << ": " << p.error;
    std::vector<std::string> got;
    for (const std::string& l : only(p, "launch")) {
      // "launch NAME grid X Y 1 block ... args P... I..." -> "NAME grid X Y args I..."
      std::istringstream w(l);
      std::string launch, name, grid, x, y, z;
      w >> launch >> name >> grid >> x >> y >> z;
      std::string word, ints;
      bool inArgs = false;
      int pointers = name == "fl_k_composite" ? 7 : name == "fl_k_blur" ? 2 : 3;
      while (w >> word) {
        if (word == "args")
          inArgs = true;
        else if (inArgs && pointers-- <= 0)
          ints += " " + word;
      }
      got.push_back(name + " grid " + x + " " + y + " args" + ints);
    }
    EXPECT_EQ(got, c.kernels) << c.args;
  }
  // The volume pass writes the output: F A O y0.
  const Probe v = run("render 20 10 volume");
  EXPECT_EQ(only(v, "launch"),
            (std::vector<std::string>{
                "launch fl_k_volume grid 2 1 1 block 16 16 1 shared 0 stream 0x55 args 1000 2000 a0000 0"}));
}

// A launch that fails after earlier bands: the render waits for the stream before any buffer
// goes back, and reports the failing call.
TEST(GpuCudaRender, FailedLaunchWaitsBeforeFreeing) {
  const Probe p = run("render 40 1000", "cuLaunchKernel=700@3");
  EXPECT_EQ(p.result, "0");
  EXPECT_EQ(p.error, "cuLaunchKernel 700");
  EXPECT_EQ(only(p, "launch").size(), 3u);
  const auto failed = firstIndex(
      p,
      "launch fl_k_composite grid 3 4 1 block 16 16 1 shared 0 stream 0x55 args 1000 2000 0 0 0 3000 a0000 128 failed");
  ASSERT_GE(failed, 0);
  const auto wait = std::find(p.log.begin() + failed, p.log.end(), "sync 0x55") - p.log.begin();
  EXPECT_LT(wait, firstIndex(p, "free"));
  EXPECT_EQ(only(p, "free").size(), 3u);
  // A failed wait after the 8th band: waited again before the frees.
  const Probe w = run("render 40 1000", "cuStreamSynchronize=700@3");
  EXPECT_EQ(w.error, "cuStreamSynchronize 700");
  EXPECT_EQ(only(w, "launch").size(), 8u);
  EXPECT_LT(lastIndex(w, "sync"), firstIndex(w, "free"));
}

// An empty arena gets a 16-byte buffer and no upload; a host texture image goes up first
// (2 x 3 texels of 16 bytes) and is the composite's T.
TEST(GpuCudaRender, ArenaAndTextureBuffers) {
  const Probe empty = run("render 16 8 arena=0");
  ASSERT_EQ(empty.result, "1");
  EXPECT_EQ(only(empty, "alloc"), (std::vector<std::string>{"alloc 1000 6116", "alloc 2000 16", "alloc 3000 16"}));
  EXPECT_EQ(only(empty, "upload"), (std::vector<std::string>{"upload 1000 6116 stream 0x55"}));

  const Probe tex = run("render 16 8 texture");
  ASSERT_EQ(tex.result, "1");
  EXPECT_EQ(only(tex, "alloc").front(), "alloc 1000 96");
  EXPECT_EQ(only(tex, "upload").front(), "upload 1000 96 stream 0x55");
  EXPECT_EQ(
      only(tex, "launch"),
      (std::vector<std::string>{
          "launch fl_k_composite grid 1 1 1 block 16 16 1 shared 0 stream 0x55 args 2000 3000 1000 0 0 4000 a0000 0"}));
  EXPECT_EQ(only(tex, "free").size(), 4u);
}

TEST(GpuCudaTransfers, PitchedCopiesAndTheirFailures) {
  const Probe down = run("download");
  EXPECT_EQ(down.result, "1");
  EXPECT_EQ(only(down, "copy2d"),
            (std::vector<std::string>{"copy2d from 2 pitch 64 to 1 pitch 100 width 48 height 4 stream 0x55"}));
  EXPECT_EQ(only(down, "sync").size(), 1u);
  const Probe up = run("upload");
  EXPECT_EQ(only(up, "copy2d"),
            (std::vector<std::string>{"copy2d from 1 pitch 100 to 2 pitch 64 width 48 height 4 stream 0x55"}));
  EXPECT_EQ(run("download", "cuMemcpy2DAsync_v2=700").error, "cuMemcpy2DAsync (download) 700");
  EXPECT_EQ(run("upload", "cuStreamSynchronize=999").error, "cuMemcpy2DAsync (upload) 999");
  EXPECT_EQ(run("upload", "cuInit=100").error, "CUDA unavailable");
}

}  // namespace
