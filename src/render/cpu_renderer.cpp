#include "render/cpu_renderer.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "gpu/FLKernels.h"

namespace fl {
namespace {

constexpr int32_t kTaskRows = 8;

struct FreeFloats {
  void operator()(float* p) const { std::free(p); }
};

// The work buffer, zeroed. calloc takes a large block from fresh pages that come zeroed, so a
// frame whose passes never touch the planes (sprites only) does not pay a serial memset of 7
// floats a pixel (58 MB at 1920 x 1080) before its parallel passes.
std::unique_ptr<float[], FreeFloats> zeroedWork(uint64_t floats) {
  floats = std::max<uint64_t>(floats, 1);
  float* p =
      floats <= SIZE_MAX / sizeof(float) ? static_cast<float*>(std::calloc(size_t(floats), sizeof(float))) : nullptr;
  if (!p) throw std::bad_alloc();
  return std::unique_ptr<float[], FreeFloats>(p);
}

// One parallel-for over the rows of an image of `rows` rows, `cols` columns. A task walks
// its rows one tile column at a time, so the items of a tile stay in cache while its pixels
// are done.
template <class Pixel>
void rowPass(const ParallelFor& parallelFor, int32_t cols, int32_t rows, const Pixel& pixel) {
  if (rows <= 0) return;
  parallelFor((rows + kTaskRows - 1) / kTaskRows, [&](int32_t task) {
    const int32_t y0 = task * kTaskRows, y1 = std::min(y0 + kTaskRows, rows);
    for (int32_t x0 = 0; x0 < cols; x0 += FL_TILE) {
      const int32_t x1 = std::min(x0 + FL_TILE, cols);
      for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) pixel(x, y);
    }
  });
}

}  // namespace

void renderCPU(const RenderBuild& build, const float* T, const float* OB, const float* ZB, float* O,
               const ParallelFor& parallelFor) {
  const FLFrame* F = &build.frame;
  const uint32_t* A = build.arena.data();
  const auto work = zeroedWork(build.workFloats);
  float* W = work.get();
  const int32_t w = F->outW, h = F->outH;
  if (F->outMode == FL_OUT_VOLUME) {
    rowPass(parallelFor, w, h, [&](int32_t x, int32_t y) { fl_volume_px(x, y, F, A, O); });
    return;
  }
  if (build.gbufferPass) {
    rowPass(parallelFor, w, h, [&](int32_t x, int32_t y) { fl_gbuffer_px(x, y, F, A, W); });
    rowPass(parallelFor, w, h, [&](int32_t x, int32_t y) { fl_ao_px(x, y, F, A, W); });
    if (build.blurPass) {
      rowPass(parallelFor, w, h, [&](int32_t x, int32_t y) { fl_blur_px(x, y, F, W, 1); });
      rowPass(parallelFor, w, h, [&](int32_t x, int32_t y) { fl_blur_px(x, y, F, W, 0); });
    }
  }
  for (int32_t m = 0; m < F->nSm && m < FL_MAX_SMAPS; ++m) {
    const int32_t res = F->smap[m].res;
    rowPass(parallelFor, res, res, [&](int32_t x, int32_t y) { fl_shadowmap_px(x, y, F, A, W, m); });
  }
  rowPass(parallelFor, w, h, [&](int32_t x, int32_t y) { fl_composite_px(x, y, F, A, T, OB, ZB, W, O); });
}

}  // namespace fl
