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

// The composite of one task's rows, a tile column at a time: the rows of a task lie in one
// tile row (tasks of 8 rows, tiles of 16), so its pixels in one tile column share one item
// list. The list is walked once for them all, each item going to the pixels it can touch, in
// list order, so every pixel still takes its items back to front through the same per-item
// functions as the GPU kernel: the image is the same to the bit. What fl_composite_item does
// the same way at every pixel of a sprite is done once: its output filter, its setup, and
// the rows and columns outside its box, which it would reject first, are left out; the many
// items of a tile that miss a pixel then cost nothing there.
// Flattened: the per-pixel functions are inlined into the loops, so what stays the same over
// an item's pixels is loaded once.
__attribute__((flatten)) void compositeRows(const FLFrame* F, const uint32_t* A, const float* T, const float* OB,
                                            const float* ZB, const float* W, float* O, int32_t y0, int32_t y1) {
  static_assert(FL_TILE % kTaskRows == 0, "a task's rows lie in one tile row");
  const FLItem* items = FL_ITEMS(F, A);
  const uint32_t* starts = A + F->oTileStart;
  const uint32_t* lists = A + F->oTileItems;
  const int32_t rows = y1 - y0;
  FLCompositePx pix[kTaskRows][FL_TILE];
  bool live[kTaskRows][FL_TILE];     // the mask leaves something to draw
  float cx[FL_TILE], cy[kTaskRows];  // pixel centres, as fl_composite_begin takes them
  for (int32_t x0 = 0; x0 < F->outW; x0 += FL_TILE) {
    const int32_t cols = std::min(FL_TILE, F->outW - x0);
    bool anyLive = false;
    for (int32_t c = 0; c < cols; ++c) cx[c] = float(x0 + c) + 0.5f;
    for (int32_t r = 0; r < rows; ++r) {
      cy[r] = float(y0 + r) + 0.5f;
      for (int32_t c = 0; c < cols; ++c) {
        live[r][c] = fl_composite_begin(x0 + c, y0 + r, F, A, OB, ZB, &pix[r][c]) != 0;
        anyLive = anyLive || live[r][c];
      }
    }
    const uint32_t t = uint32_t(y0 / FL_TILE) * uint32_t(F->tilesX) + uint32_t(x0 / FL_TILE);
    for (uint32_t k = anyLive ? starts[t] : starts[t + 1]; k < starts[t + 1]; ++k) {
      const FLItem item = items[lists[k]];  // a copy the pixels' stores cannot alias
      if (FL_IS_INST(item.kind)) {          // no box: every pixel of the tile takes it
        for (int32_t r = 0; r < rows; ++r)
          for (int32_t c = 0; c < cols; ++c)
            if (live[r][c]) fl_composite_item(F, A, T, W, &item, &pix[r][c]);
        continue;
      }
      // A sprite: the steps of fl_composite_item. Its box passes one run of columns and one
      // of rows, found from both ends.
      if (fl_output_skips(F, &item)) continue;
      int32_t c0 = 0, c1 = cols, r0 = 0, r1 = rows;
      while (c0 < c1 && fl_box_misses(item.lx0, item.lx1, cx[c0])) ++c0;
      while (c1 > c0 && fl_box_misses(item.lx0, item.lx1, cx[c1 - 1])) --c1;
      while (r0 < r1 && fl_box_misses(item.ly0, item.ly1, cy[r0])) ++r0;
      while (r1 > r0 && fl_box_misses(item.ly0, item.ly1, cy[r1 - 1])) --r1;
      if (c0 == c1 || r0 == r1) continue;
      FLSpriteSetup setup;
      fl_sprite_setup(F, A, &item, &setup);
      // With one sample its centre is (x, y), so the pixels out of its reach, which add
      // nothing, are known here too.
      const bool one = setup.nS == 1;
      for (int32_t r = r0; r < r1; ++r) {
        const float dy = cy[r] - item.y;
        for (int32_t c = c0; c < c1; ++c)
          if (live[r][c] && (!one || fl_in_reach(cx[c] - item.x, dy, setup.limit)))
            fl_composite_sprite(F, T, &item, &setup, &pix[r][c]);
      }
    }
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < cols; ++c) fl_composite_end(F, &pix[r][c], O);
  }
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
  if (h <= 0) return;
  parallelFor((h + kTaskRows - 1) / kTaskRows, [&](int32_t task) {
    const int32_t y0 = task * kTaskRows;
    compositeRows(F, A, T, OB, ZB, W, O, y0, std::min(y0 + kTaskRows, h));
  });
}

}  // namespace fl
