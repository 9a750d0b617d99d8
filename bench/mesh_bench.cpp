// Model loading runs on the render thread: whole loads from a file (read, parse, hierarchy, hash)
// in triangles per second with their peak memory, the text stage and the hierarchy on their own,
// and the cost of a cache hit.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/files.h"
#include "geometry/mesh.h"
#include "geometry/mesh_cache.h"
#include "geometry/obj_reader.h"
#include "support/support.h"

namespace {

enum Corners { kPlain = 0, kNormals = 1, kTexcoords = 2, kBoth = 3, kQuads = 4 };

// A wavy sheet of at most `triangles` triangles written as polygons of 3 to 8 corners in turn
// (with kQuads: quads only), coordinates with six decimals as exporters write them.
std::string generateObj(int triangles, int corners) {
  const int side = int(std::sqrt(double(triangles) / 1.75)) + 2;
  std::string text;
  text.reserve(std::size_t(triangles) * 48);
  char line[160];
  for (int r = 0; r < side; ++r)
    for (int c = 0; c < side; ++c) {
      const double x = c * 0.01, y = r * 0.01, z = 0.05 * std::sin(x * 7.0) * std::cos(y * 5.0);
      text.append(line, std::size_t(std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", x, y, z)));
    }
  if (corners & kNormals)
    for (int r = 0; r < side; ++r)
      for (int c = 0; c < side; ++c) {
        const double nx = std::sin(c * 0.07), nz = std::cos(r * 0.05);
        text.append(line, std::size_t(std::snprintf(line, sizeof line, "vn %.4f %.4f %.4f\n", nx, 0.8, nz)));
      }
  if (corners & kTexcoords)
    for (int r = 0; r < side; ++r)
      for (int c = 0; c < side; ++c)
        text.append(line, std::size_t(std::snprintf(line, sizeof line, "vt %.6f %.6f\n", double(c) / side,
                                                      double(r) / side)));
  const int kind = corners & kBoth;
  auto corner = [&](int v) {
    const char* format = kind == kPlain ? " %d" : kind == kNormals ? " %d//%d" : kind == kTexcoords ? " %d/%d"
                                                                                              : " %d/%d/%d";
    text.append(line, std::size_t(std::snprintf(line, sizeof line, format, v, v, v)));
  };
  int made = 0, k = corners & kQuads ? 4 : 3;
  for (int r = 0; r + 1 < side && made < triangles; ++r) {
    int c = 0;
    for (;;) {
      const int top = (k + 1) / 2, bottom = k / 2;
      if (c + top > side || c + bottom > side || made + k - 2 > triangles) break;
      text += 'f';
      for (int i = 0; i < top; ++i) corner(r * side + c + i + 1);
      for (int i = bottom - 1; i >= 0; --i) corner((r + 1) * side + c + i + 1);
      text += '\n';
      made += k - 2;
      c += top - 1;
      if (!(corners & kQuads)) k = k == 8 ? 3 : k + 1;
    }
  }
  return text;
}

const std::string& objText(int corners, int triangles = 1000000) {
  static std::map<std::pair<int, int>, std::string> cache;
  std::string& text = cache[{triangles, corners}];
  if (text.empty()) text = generateObj(triangles, corners);
  return text;
}

// The generated models as files, written once per run into a folder of their own:
// FL_BENCH_MODELS names one to keep them in (so that other tools can be timed on the same
// files), else a temporary folder removed at the end.
const std::string& objFile(int corners, int triangles) {
  static fltest::TempDir temp;
  static std::map<std::pair<int, int>, std::string> paths;
  std::string& path = paths[{triangles, corners}];
  if (path.empty()) {
    const char* keep = std::getenv("FL_BENCH_MODELS");
    const std::string folder = keep && *keep ? std::string(keep) : temp.path();
    fl::makeDirectories(folder);
    path = folder + "/model_" + std::to_string(triangles / 1000000) + "m_" + std::to_string(corners) + ".obj";
    fltest::writeText(path, generateObj(triangles, corners));
  }
  return path;
}

// Resident memory of the process from /proc/self/status ("VmRSS" now, "VmHWM" the peak), in bytes.
int64_t statusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word)
    if (word == field) {
      int64_t kib = 0;
      status >> kib;
      return kib * 1024;
    }
  return 0;
}

// Restarts the peak the kernel keeps for the process, so that the next VmHWM is this load's.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A whole load as the renderer asks for it: a cache entry that is not there yet, so the file is
// read, parsed, the hierarchy built and the hash taken. Reports triangles per second and the
// load's peak memory above what the process held before it, also as a multiple of the file size.
void BM_LoadMesh(benchmark::State& state) {
  const int corners = int(state.range(0)), triangles = int(state.range(1));
  const std::string& path = objFile(corners, triangles);
  std::size_t made = 0;
  int64_t fileSize = 0, peak = 0;
  std::unique_ptr<fl::MeshCache> cache;
  std::shared_ptr<const fl::Mesh> mesh;
  std::string message;
  for (auto _ : state) {
    state.PauseTiming();
    mesh.reset();  // freeing the previous model is no part of a load
    cache = std::make_unique<fl::MeshCache>();
    const int64_t before = statusBytes("VmRSS:");
    resetPeakMemory();
    state.ResumeTiming();
    mesh = fl::loadMesh(*cache, path, &message);
    if (!mesh) {
      state.SkipWithError(message.c_str());
      break;
    }
    benchmark::DoNotOptimize(mesh->modelHash);
    state.PauseTiming();
    peak = std::max(peak, statusBytes("VmHWM:") - before);
    made = mesh->indices.size() / 3;
    fileSize = int64_t(cache->entries.begin()->second.size);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * fileSize);
  state.counters["triangles"] = benchmark::Counter(double(made) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["peakMiB"] = double(peak) / (1024.0 * 1024.0);
  state.counters["peakPerFile"] = fileSize > 0 ? double(peak) / double(fileSize) : 0.0;
}
BENCHMARK(BM_LoadMesh)->ArgNames({"corners", "triangles"})
    ->ArgsProduct({{kPlain, kNormals, kBoth, kQuads}, {1000000, 4000000}})
    ->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ParseObj(benchmark::State& state) {
  const std::string& text = objText(int(state.range(0)));
  fl::Mesh mesh;
  for (auto _ : state) {
    if (!fl::parseObj(text.data(), int64_t(text.size()), mesh)) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(mesh.modelHash);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.counters["triangles"] =
      benchmark::Counter(double(mesh.indices.size() / 3) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseObj)->ArgName("corners")->Arg(kPlain)->Arg(kNormals)->Arg(kTexcoords)->Arg(kBoth)
    ->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3)->ReportAggregatesOnly(true);

// The text stage alone: statements to de-duplicated triangles, before normalisation,
// hierarchy and hash.
void BM_ReadObjText(benchmark::State& state) {
  const std::string& text = objText(int(state.range(0)));
  fl::ObjTriangles triangles;
  for (auto _ : state) {
    if (!fl::readObjTriangles(text.data(), int64_t(text.size()), triangles)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(triangles.indices.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.counters["triangles"] = benchmark::Counter(double(triangles.indices.size() / 3) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadObjText)->ArgName("corners")->Arg(kPlain)->Arg(kNormals)->Arg(kTexcoords)->Arg(kBoth)
    ->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3)->ReportAggregatesOnly(true);

// The hierarchy as a load builds it: over the triangles in the file's order (the parse's own
// order, before any build reordered them), into a mesh whose node array is new.
void BM_BuildBvh(benchmark::State& state) {
  const std::string& text = objText(kPlain, int(state.range(0)));
  fl::Mesh parsed;
  fl::ObjTriangles fileOrder;
  if (!fl::parseObj(text.data(), int64_t(text.size()), parsed) ||
      !fl::readObjTriangles(text.data(), int64_t(text.size()), fileOrder)) {
    state.SkipWithError("parse failed");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto mesh = std::make_unique<fl::Mesh>();
    mesh->positions = parsed.positions;
    mesh->indices = fileOrder.indices;
    state.ResumeTiming();
    mesh->buildBvh();
    benchmark::DoNotOptimize(mesh->bvhNodes.data());
    state.PauseTiming();
    mesh.reset();
    state.ResumeTiming();
  }
  state.counters["triangles"] =
      benchmark::Counter(double(fileOrder.indices.size() / 3) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BuildBvh)->ArgName("triangles")->Arg(1000000)->Arg(4000000)->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)->Repetitions(3)->ReportAggregatesOnly(true);
void BM_MeshCacheHit(benchmark::State& state) {
  fltest::TempDir dir;
  const std::string path = dir.file("model.obj");
  fltest::writeText(path, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  fl::MeshCache cache;
  if (!fl::loadMesh(cache, path)) state.SkipWithError("load failed");
  for (auto _ : state) benchmark::DoNotOptimize(fl::loadMesh(cache, path));
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_MeshCacheHit);

}  // namespace
