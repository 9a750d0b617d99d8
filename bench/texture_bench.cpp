// The stacked texture image of a frame: eight full-HD texture layers packed with their mip
// levels, on the calling thread as smart render packs them.
#include <benchmark/benchmark.h>

#include <vector>

#include "render/texture_pack.h"

namespace {

void BM_PackTextures(benchmark::State& state) {
  const int32_t w = 1920, h = 1080, layers = int32_t(state.range(0));
  const bool mips = state.range(1) != 0;
  std::vector<std::vector<float>> pixels(static_cast<size_t>(layers));
  std::vector<fl::ImageView> views;
  uint32_t seed = 1;
  for (auto& p : pixels) {
    p.resize(size_t(w) * size_t(h) * 4);
    for (float& v : p) v = float((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f;
    views.push_back(fl::ImageView{p.data(), w, h, 4 * w, 1});
  }
  fl::LargeArray<float> image;
  for (auto _ : state) benchmark::DoNotOptimize(fl::packTextures(views, image, mips));
  state.SetItemsProcessed(state.iterations() * int64_t(layers) * w * h);
  state.counters["MB"] = double(image.size()) * 4 / 1e6;
}
// Args: layers, mips.
BENCHMARK(BM_PackTextures)->Args({8, 1})->Args({8, 0})->Args({1, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
