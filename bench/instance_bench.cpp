// Ray-traced 3D instances: a full-HD CPU frame of 20,000 sphere Models, rays against a model of
// 10,000 triangles, and the instance hierarchy of 1,000,000 instances.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/FLKernels.h"
#include "render/cpu_renderer.h"
#include "render/instance_arena.h"
#include "tests/render/scene.h"
#include "tools/flarion-host/parallel_for.h"

namespace {

uint32_t lcg(uint32_t& seed) { return seed = seed * 1664525u + 1013904223u; }
float unit(uint32_t& seed) { return float(lcg(seed) >> 8) / 16777216.0f; }

// 20,000 sphere Models of radius 6 px at depth 1000, spread over 1920 x 1080, Draft: one ray a
// pixel of every tile an instance touches. Args: threads (6 for the cores 2-7 of a shared
// machine; 8 on a quiet one).
void BM_RenderCPU_Instances(benchmark::State& state) {
  const int w = 1920, h = 1080;
  fltest::TestScene s(w, h);
  s.input.settings.quality = 0;
  s.system().particle.particleType = 5;  // Model
  s.system().particle.modelSource = 0;
  s.system().particle.primitive = 0;  // Sphere
  uint32_t seed = 7;
  for (int i = 0; i < 20000; ++i) s.add(unit(seed) * float(w), unit(seed) * float(h), 1000, 12).color[1] = unit(seed);
  const fl::RenderBuild b = s.build();
  std::vector<float> out(size_t(b.frame.outPitch) * size_t(h));
  flhost::ThreadedParallelFor pf(int32_t(state.range(0)));
  for (auto _ : state) {
    fl::renderCPU(b, nullptr, nullptr, nullptr, out.data(), std::ref(pf));
    benchmark::DoNotOptimize(out.data());
  }
  const double rayTests = double(b.tileEntryCount) * FL_TILE * FL_TILE;  // every pixel of a listed tile
  state.SetItemsProcessed(int64_t(double(state.iterations()) * rayTests));
  state.counters["instances"] = double(b.instanceCount);
  state.counters["tileEntries"] = double(b.tileEntryCount);
  state.counters["rayTests"] = rayTests;
}
BENCHMARK(BM_RenderCPU_Instances)
    ->Arg(1)
    ->Arg(6)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// A UV sphere of 100 x 50 quads (10,000 triangles) through the loader's hierarchy, hit by a grid
// of rays along +z, every one through fl_inst_hit as the composite calls it.
void BM_MeshRay(benchmark::State& state) {
  std::string obj;
  const int nu = 100, nv = 50;
  for (int j = 0; j <= nv; ++j)
    for (int i = 0; i < nu; ++i) {
      const double th = M_PI * j / nv, ph = 2 * M_PI * i / nu;
      obj += "v " + std::to_string(std::sin(th) * std::cos(ph)) + " " + std::to_string(std::cos(th)) + " " +
             std::to_string(std::sin(th) * std::sin(ph)) + "\n";
    }
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      const int a = j * nu + i + 1, b = j * nu + (i + 1) % nu + 1, c = a + nu, d = b + nu;
      obj += "f " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(d) + "\nf " + std::to_string(a) +
             " " + std::to_string(d) + " " + std::to_string(c) + "\n";
    }
  fl::Mesh mesh;
  if (!fl::parseObj(obj.data(), int64_t(obj.size()), mesh)) {
    state.SkipWithError("model did not parse");
    return;
  }
  std::vector<uint32_t> arena;
  FLFrame f;
  std::memset(&f, 0, sizeof f);
  FLInst in{};
  in.kind = FL_IT_MESH;
  in.nxf = 1;
  f.oInst = int32_t(arena.size());
  arena.resize(sizeof in / 4);
  std::memcpy(arena.data(), &in, sizeof in);
  const float xf[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  f.oXf = int32_t(arena.size());
  arena.insert(arena.end(), reinterpret_cast<const uint32_t*>(xf), reinterpret_cast<const uint32_t*>(xf) + 12);
  f.nInst = 1;
  f.oMesh = fl::appendMeshes({&mesh}, arena);
  f.nMesh = 1;
  const int grid = 128;
  int64_t hits = 0;
  for (auto _ : state) {
    for (int y = 0; y < grid; ++y)
      for (int x = 0; x < grid; ++x) {
        fv3 n;
        int inside;
        const float t =
            fl_inst_hit(&f, arena.data(), 0, 0,
                        fv(-1.2f + 2.4f * (float(x) + 0.5f) / grid, -1.2f + 2.4f * (float(y) + 0.5f) / grid, -3.0f),
                        fv(0, 0, 1), FL_BIG, &n, &inside);
        hits += t > 0;
      }
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(int64_t(state.iterations()) * grid * grid);  // rays
  state.counters["triangles"] = double(mesh.indices.size() / 3);
  state.counters["hitShare"] = double(hits) / double(state.iterations() * grid * grid);
}
BENCHMARK(BM_MeshRay)->Unit(benchmark::kMillisecond);

// The instance hierarchy over 1,000,000 instances scattered in a box.
void BM_InstanceHierarchy(benchmark::State& state) {
  const int n = 1000000;
  std::vector<FLInst> insts(static_cast<size_t>(n));
  std::vector<float> xforms;
  xforms.reserve(12 * size_t(n));
  uint32_t seed = 3;
  for (int i = 0; i < n; ++i) {
    insts[size_t(i)].xf = 12 * i;
    insts[size_t(i)].nxf = 1;
    insts[size_t(i)].wrad = 5;
    xforms.insert(xforms.end(), {1, 0, 0, 0, 1, 0, 0, 0, 1, unit(seed) * 1920, unit(seed) * 1080, unit(seed) * 1000});
  }
  fl::InstanceHierarchy h;
  for (auto _ : state) {
    fl::buildInstanceHierarchy(insts, xforms, 0, h);
    benchmark::DoNotOptimize(h.nodes.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
  state.counters["nodes"] = double(h.nodes.size());
}
BENCHMARK(BM_InstanceHierarchy)->Unit(benchmark::kMillisecond);

}  // namespace
