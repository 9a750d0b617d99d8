// Curves and gradients are evaluated for every particle and every curve of every frame:
// throughput in evaluations per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "values/curve.h"

namespace {

// Spaces the points evenly over x from 0 to 1, so `points` must be at least 2, or the division
// becomes 0 / 0. The heights repeat 0, 0.5, 1, 0.25, 0.75, which makes neighbouring segments
// differ.
fl::Curve curveWith(int points, int linear) {
  fl::Curve c;
  c.count = points;
  c.linear = linear;
  for (int i = 0; i < points; ++i) {
    c.x[i] = float(i) / float(points - 1);
    c.y[i] = float((i * 7) % 5) / 4.0f;
  }
  fl::normalizeCurve(c);
  return c;
}

// Pseudo-random positions in [0, 1) from a fixed seed, so each run and each benchmark sees the
// same sequence. The unsigned product wraps modulo 2^32; the top 24 bits divided by 2^24 fit a
// float exactly, so x never rounds up to 1. The first value is 3967065 / 16777216, about 0.236.
std::vector<float> ages(std::size_t n) {
  std::vector<float> xs(n);
  uint32_t h = 1;
  for (float& x : xs) {
    h = h * 1664525u + 1013904223u;
    x = float(h >> 8) / float(1 << 24);
  }
  return xs;
}

void BM_EvalCurve(benchmark::State& state) {
  const fl::Curve c = curveWith(int(state.range(0)), int(state.range(1)));
  const std::vector<float> xs = ages(4096);
  for (auto _ : state) {
    float sum = 0;
    for (float x : xs) sum += fl::evalCurve(c, x);
    // Summing and handing over the total keeps the compiler from dropping the evaluations.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(xs.size()));
}
BENCHMARK(BM_EvalCurve)->ArgNames({"points", "linear"})->Args({2, 0})->Args({8, 0})->Args({32, 0})->Args({32, 1});

void BM_EvalGradient(benchmark::State& state) {
  fl::Gradient g;
  g.linear = int32_t(state.range(0));
  fl::setGradientPreset(5, g);  // seven stops
  const std::vector<float> xs = ages(4096);
  for (auto _ : state) {
    float sum = 0;
    for (float x : xs) {
      float r, gr, b;
      fl::evalGradient(g, x, r, gr, b);
      sum += r + gr + b;
    }
    benchmark::DoNotOptimize(sum);
  }
  // One item is a whole gradient lookup, all three channels together.
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(xs.size()));
}
BENCHMARK(BM_EvalGradient)->ArgName("linear")->Arg(0)->Arg(1);

void BM_CurveIntegralAt(benchmark::State& state) {
  float table[fl::kCurveIntegralSize];
  // The table is built once, before the loop, so only lookups are timed; BM_BuildCurveIntegral
  // times the build.
  fl::buildCurveIntegral(table, curveWith(8, 0));
  const std::vector<float> xs = ages(4096);
  for (auto _ : state) {
    float sum = 0;
    for (float x : xs) sum += fl::curveIntegralAt(table, x);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(xs.size()));
}
BENCHMARK(BM_CurveIntegralAt);

void BM_BuildCurveIntegral(benchmark::State& state) {
  const fl::Curve c = curveWith(8, 0);
  float table[fl::kCurveIntegralSize];
  for (auto _ : state) {
    fl::buildCurveIntegral(table, c);
    benchmark::DoNotOptimize(table);
  }
  // Here an item is one complete table, not one evaluation.
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_BuildCurveIntegral);

}  // namespace
