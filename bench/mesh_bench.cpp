// Model loading runs on the render thread: parse throughput in bytes and triangles per second,
// hierarchy build in triangles per second, and the cost of a cache hit.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/files.h"
#include "geometry/mesh.h"
#include "geometry/mesh_cache.h"
#include "geometry/obj_reader.h"
#include "support/support.h"

namespace {

enum Corners { kPlain = 0, kNormals = 1, kTexcoords = 2, kBoth = 3 };

// A wavy sheet of about `triangles` triangles written as polygons of 3 to 8 corners in turn,
// coordinates with six decimals as exporters write them.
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
  auto corner = [&](int v) {
    const char* format = corners == kPlain ? " %d" : corners == kNormals ? " %d//%d" : corners == kTexcoords ? " %d/%d"
                                                                                                       : " %d/%d/%d";
    text.append(line, std::size_t(std::snprintf(line, sizeof line, format, v, v, v)));
  };
  int made = 0, k = 3;
  for (int r = 0; r + 1 < side && made < triangles; ++r) {
    int c = 0;
    for (;;) {
      const int top = (k + 1) / 2, bottom = k / 2;
      if (c + top > side || c + bottom > side) break;
      text += 'f';
      for (int i = 0; i < top; ++i) corner(r * side + c + i + 1);
      for (int i = bottom - 1; i >= 0; --i) corner((r + 1) * side + c + i + 1);
      text += '\n';
      made += k - 2;
      c += top - 1;
      k = k == 8 ? 3 : k + 1;
    }
  }
  return text;
}

const std::string& objText(int corners) {
  static std::string cache[4];
  if (cache[corners].empty()) cache[corners] = generateObj(1000000, corners);
  return cache[corners];
}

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
    ->Unit(benchmark::kMillisecond);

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
    ->Unit(benchmark::kMillisecond);

void BM_BuildBvh(benchmark::State& state) {
  const std::string& text = objText(kPlain);
  fl::Mesh mesh;
  fl::parseObj(text.data(), int64_t(text.size()), mesh);
  for (auto _ : state) {
    mesh.buildBvh();
    benchmark::DoNotOptimize(mesh.bvhNodes.data());
  }
  state.counters["triangles"] =
      benchmark::Counter(double(mesh.indices.size() / 3) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BuildBvh)->Unit(benchmark::kMillisecond);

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
