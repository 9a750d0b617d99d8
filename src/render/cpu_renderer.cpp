#include "render/cpu_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "geometry/mesh.h"
#include "gpu/FLKernels.h"
#include "render/circle_lanes.h"

namespace fl {
namespace {

static_assert(kMaxBvhInnerDepth + 2 <= FL_STACK_PUSH, "the traversals would drop the children of the deepest nodes");

constexpr int32_t kTaskRows = 8;
constexpr uint32_t kPrefetchAhead = 6;  // tile entries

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

// The columns [*a, *b) of [c0, c1) whose centres cx the round sprite `it` reaches on a row at
// offset dy: fl_round_reaches over the row is true on one run (its distance only falls, then
// rises, with the column), which holds the column under the sprite's centre if it is not
// empty. The run's ends are estimated, then settled with the test itself.
void reachedColumns(const FLItem& it, const float* cx, int32_t x0, int32_t c0, int32_t c1, float dy, int32_t* a,
                    int32_t* b) {
  const auto in = [&](int32_t c) { return fl_round_reaches(it.rad, cx[c] - it.x, dy) != 0; };
  const int32_t mid = std::clamp(int32_t(std::floor(it.x)) - x0, c0, c1 - 1);
  if (!in(mid)) {
    *a = *b = c0;
    return;
  }
  const float R = std::max(it.rad, 0.5f) + 0.5f, e = std::sqrt(std::max(R * R - dy * dy, 0.0f)) + 1.0f;
  int32_t lo = std::clamp(int32_t(std::floor(it.x - e)) - x0, c0, mid);
  int32_t hi = std::clamp(int32_t(std::floor(it.x + e)) - x0, mid, c1 - 1);
  while (lo < mid && !in(lo)) ++lo;
  while (lo > c0 && in(lo - 1)) --lo;
  while (hi > mid && !in(hi)) --hi;
  while (hi < c1 - 1 && in(hi + 1)) ++hi;
  *a = lo;
  *b = hi + 1;
}

// A sharp, unturned, one-sample circle on the rows [r0, r1) and columns [c0, c1) of a tile,
// four columns at a time (circle_lanes.h). Rows at r + 2.5 or more from its centre are out of
// its reach whatever the rounding; on the others the reached columns are one run holding the
// column under the centre (as in reachedColumns), estimated, all its columns computed, and
// followed past an estimated end while reached, so no pixel is missed.
void circleRows(const FLFrame* F, const FLItem& it, const FLSpriteSetup& s, const float* cx, const float* cy,
                int32_t x0, int32_t c0, int32_t c1, int32_t r0, int32_t r1, const bool (*live)[FL_TILE],
                FLCompositePx (*pix)[FL_TILE]) {
  const CircleConsts k = circleConsts(it, s);
  const float R = fl_fmax(it.rad, 0.5f) + 0.5f;
  const int32_t mid = std::clamp(int32_t(std::floor(it.x)) - x0, c0, c1 - 1);
  const bool over = circleOverApplies(*F, it);
  CircleLanes lanes;
  const auto add = [&](int32_t r, int32_t c, int32_t lane) {
    if (!live[r][c]) return;
    fl_composite_add(F, it.blend, it.fog, lanes.cov[lane], lanes.col[0][lane], lanes.col[1][lane], lanes.col[2][lane],
                     it.depth, &pix[r][c]);
  };
  for (int32_t r = r0; r < r1; ++r) {
    const float dy = cy[r] - it.y;
    if (!(std::fabs(dy) < R + 2.0f)) continue;
    const __m128 dyy = _mm_set1_ps(dy * dy);
    const float e = std::sqrt(std::max(R * R - dy * dy, 0.0f)) + 1.0f;
    const int32_t lo = std::clamp(int32_t(std::floor(it.x - e)) - x0, c0, mid);
    const int32_t hi = std::clamp(int32_t(std::floor(it.x + e)) - x0, mid, c1 - 1);
    bool left = false, right = false;
    for (int32_t c = lo; c <= hi; c += 4) {
      circleLanes(k, _mm_loadu_ps(cx + c), dyy, lanes);
      const int32_t n = std::min(4, hi - c + 1);
      if (c == lo) left = lanes.reached & 1;
      if (c + n - 1 == hi) right = (lanes.reached >> (n - 1)) & 1;
      const int mask = lanes.covered & ((1 << n) - 1);
      if (over) {
        FLCompositePx* px[4];
        for (int32_t l = 0; l < 4; ++l) px[l] = l < n && live[r][c + l] ? &pix[r][c + l] : nullptr;
        circleOver(lanes, mask, px);
        continue;
      }
      for (int m = mask; m != 0; m &= m - 1) {
        const int32_t lane = __builtin_ctz(unsigned(m));
        add(r, c + lane, lane);
      }
    }
    const auto follow = [&](int32_t c) {  // one column past an end: whether it is reached
      circleLanes(k, _mm_set1_ps(cx[c]), dyy, lanes);
      if (lanes.covered & 1) add(r, c, 0);
      return (lanes.reached & 1) != 0;
    };
    for (int32_t c = lo - 1; left && c >= c0; --c) left = follow(c);
    for (int32_t c = hi + 1; right && c < c1; ++c) right = follow(c);
  }
}

// The composite of one tile row, a tile column at a time: its pixels in one tile column share
// one item list, walked once for them all, each item going to the pixels it can touch, in
// list order, so every pixel still takes its items back to front through the same per-item
// functions as the GPU kernel: the image is the same to the bit. What fl_composite_item does
// the same way at every pixel of a sprite is done once: its output filter, its setup, and
// the rows and columns outside its box, which it would reject first, are left out, and so
// are the pixels whose coverage must be zero; the many items of a tile that miss a pixel
// then cost nothing there.
// Flattened: the per-pixel functions are inlined into the loops, so what stays the same over
// an item's pixels is loaded once.
__attribute__((flatten)) void compositeRows(const FLFrame* F, const uint32_t* A, const float* T, const float* OB,
                                            const float* ZB, const float* W, float* O, int32_t y0, int32_t y1) {
  const FLItem* items = FL_ITEMS(F, A);
  const uint32_t* starts = A + F->oTileStart;
  const uint32_t* lists = A + F->oTileItems;
  const int32_t rows = y1 - y0;
  FLCompositePx pix[FL_TILE][FL_TILE];
  bool live[FL_TILE][FL_TILE];     // the mask leaves something to draw
  // pixel centres, as fl_composite_begin takes them; cx read four at a time past its end
  float cx[FL_TILE + 3], cy[FL_TILE];
  for (int32_t x0 = 0; x0 < F->outW; x0 += FL_TILE) {
    const int32_t cols = std::min(FL_TILE, F->outW - x0);
    bool anyLive = false;
    for (int32_t c = 0; c < FL_TILE + 3; ++c) cx[c] = float(x0 + c) + 0.5f;
    for (int32_t r = 0; r < rows; ++r) {
      cy[r] = float(y0 + r) + 0.5f;
      for (int32_t c = 0; c < cols; ++c) {
        live[r][c] = fl_composite_begin(x0 + c, y0 + r, F, A, OB, ZB, &pix[r][c]) != 0;
        anyLive = anyLive || live[r][c];
      }
    }
    const uint32_t t = uint32_t(y0 / FL_TILE) * uint32_t(F->tilesX) + uint32_t(x0 / FL_TILE);
    const uint32_t kEnd = starts[t + 1];
    for (uint32_t k = anyLive ? starts[t] : kEnd; k < kEnd; ++k) {
      // The items of a list lie scattered over the arena: the next ones are asked for ahead.
      if (k + kPrefetchAhead < kEnd) {
        const char* next = reinterpret_cast<const char*>(items + lists[k + kPrefetchAhead]);
        __builtin_prefetch(next);
        __builtin_prefetch(next + 64);
        __builtin_prefetch(next + 128);
      }
      const FLItem& item = items[lists[k]];
      if (FL_IS_INST(item.kind)) {  // no box: every pixel of the tile takes it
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
      if (fl_round_bounded(&item, &setup)) {
        if (circleLanesApply(item, setup)) {
          circleRows(F, item, setup, cx, cy, x0, c0, c1, r0, r1, live, pix);
          continue;
        }
        for (int32_t r = r0; r < r1; ++r) {
          int32_t a, b;
          reachedColumns(item, cx, x0, c0, c1, cy[r] - item.y, &a, &b);
          for (int32_t c = a; c < b; ++c)
            if (live[r][c]) fl_composite_sprite(F, A, T, W, &item, &setup, &pix[r][c]);
        }
        continue;
      }
      // With one sample its centre is (x, y), so the pixels out of its reach, which add
      // nothing, are known here too.
      const bool one = setup.nS == 1;
      for (int32_t r = r0; r < r1; ++r) {
        const float dy = cy[r] - item.y;
        for (int32_t c = c0; c < c1; ++c)
          if (live[r][c] && (!one || fl_in_reach(cx[c] - item.x, dy, setup.limit)))
            fl_composite_sprite(F, A, T, W, &item, &setup, &pix[r][c]);
      }
    }
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < cols; ++c) fl_composite_end(F, &pix[r][c], O);
  }
}

}  // namespace

void renderPassCPU(const RenderBuild& build, const FramePass& pass, const float* T, const float* OB, const float* ZB,
                   float* W, float* O, const ParallelFor& parallelFor) {
  const FLFrame* F = &build.frame;
  const uint32_t* A = build.arena.data();
  const int32_t w = pass.width, h = pass.height, arg = pass.arg;
  switch (pass.kind) {
    case PassKind::Volume:
      rowPass(parallelFor, w, h, [&](int32_t x, int32_t y) { fl_volume_px(x, y, F, A, O); });
      return;
    case PassKind::GBuffer:
      rowPass(parallelFor, w, h, [&](int32_t x, int32_t y) { fl_gbuffer_px(x, y, F, A, W); });
      return;
    case PassKind::Occlusion:
      rowPass(parallelFor, w, h, [&](int32_t x, int32_t y) { fl_ao_px(x, y, F, A, W); });
      return;
    case PassKind::Blur: rowPass(parallelFor, w, h, [&](int32_t x, int32_t y) { fl_blur_px(x, y, F, W, arg); }); return;
    case PassKind::ShadowMap:
      rowPass(parallelFor, w, h, [&](int32_t x, int32_t y) { fl_shadowmap_px(x, y, F, A, W, arg); });
      return;
    case PassKind::Composite:
      if (h <= 0) return;
      // One task per tile row, so each entry of a tile list is read once.
      parallelFor((h + FL_TILE - 1) / FL_TILE, [&](int32_t task) {
        const int32_t y0 = task * FL_TILE;
        compositeRows(F, A, T, OB, ZB, W, O, y0, std::min(y0 + FL_TILE, h));
      });
      return;
  }
}

void renderCPU(const RenderBuild& build, const float* T, const float* OB, const float* ZB, float* O,
               const ParallelFor& parallelFor) {
  const auto work = zeroedWork(build.workFloats);
  for (const FramePass& pass : framePasses(build)) renderPassCPU(build, pass, T, OB, ZB, work.get(), O, parallelFor);
}

}  // namespace fl
