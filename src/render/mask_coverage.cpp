#include "render/mask_coverage.h"

#include <algorithm>
#include <cmath>

namespace fl {
namespace {

struct Crossing {
  float x;
  int32_t winding;
};

// One mask's padded coverage grid and what it is built from.
struct MaskGrid {
  int32_t w = 0, h = 0;  // with the borders
  int32_t bx = 0, by = 0;
  std::vector<float> g;
  std::vector<float> dist;
  std::vector<std::vector<Crossing>> rows;
  std::vector<double> line, tmp;
};

// The box-filter radius of a feather and the border it needs on each side; radius 0 when the
// axis is not feathered.
void featherBorder(double f, bool linear, int32_t cap, double& r, int32_t& border) {
  r = 0;
  border = 1;
  if (!(f > 0.001)) return;
  const double s = linear ? f : std::sqrt(f * f / 4 + 1);
  r = std::max((s - 1) / 2, 0.0);
  const double passes = linear ? 1 : 3;
  border = int32_t(std::min(std::ceil((r + 1) * passes) + 1, double(cap)));
}

// One pass of the box filter of radius r over v[0..n), the ends repeating; tmp is scratch.
void boxPass(double* v, int32_t n, double r, std::vector<double>& tmp) {
  tmp.assign(v, v + n);
  const double* src = tmp.data();
  const int64_t k = int64_t(std::floor(r));
  const double frac = r - double(k), norm = 1.0 / (2 * r + 1);
  auto at = [&](int64_t i) { return src[std::clamp<int64_t>(i, 0, n - 1)]; };
  double S = 0;
  for (int64_t j = -k; j <= k; ++j) S += at(j);
  for (int64_t i = 0; i < n; ++i) {
    v[i] = (S + frac * (at(i - k - 1) + at(i + k + 1))) * norm;
    S += at(i + k + 1) - at(i - k);
  }
}

// Feathers the grid along rows with radius rx, then along columns with ry; an axis whose
// radius is not above 0.0001 is left as it is.
void feather(MaskGrid& m, double rx, double ry, int passes) {
  if (rx > 0.0001) {
    m.line.resize(size_t(m.w));
    for (int32_t y = 0; y < m.h; ++y) {
      float* row = m.g.data() + size_t(y) * size_t(m.w);
      std::copy(row, row + m.w, m.line.begin());
      for (int p = 0; p < passes; ++p) boxPass(m.line.data(), m.w, rx, m.tmp);
      std::copy(m.line.begin(), m.line.end(), row);
    }
  }
  if (ry > 0.0001) {
    // Columns in groups of 16, gathered row by row, so the grid is read a cache line at a time.
    constexpr int32_t kGroup = 16;
    m.line.resize(size_t(m.h) * kGroup);
    for (int32_t x0 = 0; x0 < m.w; x0 += kGroup) {
      const int32_t cols = std::min(kGroup, m.w - x0);
      for (int32_t y = 0; y < m.h; ++y) {
        const float* row = m.g.data() + size_t(y) * size_t(m.w) + x0;
        for (int32_t c = 0; c < cols; ++c) m.line[size_t(c) * size_t(m.h) + size_t(y)] = row[c];
      }
      for (int32_t c = 0; c < cols; ++c)
        for (int p = 0; p < passes; ++p) boxPass(m.line.data() + size_t(c) * size_t(m.h), m.h, ry, m.tmp);
      for (int32_t y = 0; y < m.h; ++y) {
        float* row = m.g.data() + size_t(y) * size_t(m.w) + x0;
        for (int32_t c = 0; c < cols; ++c) row[c] = float(m.line[size_t(c) * size_t(m.h) + size_t(y)]);
      }
    }
  }
}

// Fills the inside of the outline with 1 by the non-zero winding rule, pixel centres at +0.5.
void scanlineFill(const std::vector<float>& xs, const std::vector<float>& ys, MaskGrid& m) {
  m.rows.resize(size_t(m.h));
  for (auto& r : m.rows) r.clear();
  const size_t n = xs.size();
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    const double x0 = xs[i], y0 = ys[i], x1 = xs[j], y1 = ys[j];
    if (y0 == y1) continue;
    const double from = std::max(std::ceil(std::min(y0, y1) - 0.5), 0.0);
    const double to = std::min(std::ceil(std::max(y0, y1) - 0.5) - 1, double(m.h - 1));
    const int32_t winding = y0 < y1 ? 1 : -1;
    if (from > to) continue;
    for (int32_t y = int32_t(from); y <= int32_t(to); ++y)
      m.rows[size_t(y)].push_back({float((y + 0.5 - y0) * (x1 - x0) / (y1 - y0) + x0), winding});
  }
  for (int32_t y = 0; y < m.h; ++y) {
    std::vector<Crossing>& c = m.rows[size_t(y)];
    if (c.size() < 2) continue;
    std::sort(c.begin(), c.end(), [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
    float* row = m.g.data() + size_t(y) * size_t(m.w);
    int32_t sum = 0;
    for (size_t k = 0; k + 1 < c.size(); ++k) {
      sum += c[k].winding;
      if (sum == 0) continue;
      const double a = std::max(std::ceil(double(c[k].x) - 0.5), 0.0);
      const double b = std::min(std::ceil(double(c[k + 1].x) - 0.5) - 1, double(m.w - 1));
      if (a <= b) std::fill(row + int64_t(a), row + int64_t(b) + 1, 1.0f);
    }
  }
}

// Antialiases every edge over about a pixel and moves it outwards by e (inwards when negative),
// from the distance to the nearest edge within |e| + 1.
void softEdge(const std::vector<float>& xs, const std::vector<float>& ys, float e, MaskGrid& m) {
  const float E = std::fabs(e) + 1, E2 = E * E;
  m.dist.assign(m.g.size(), E2 + 1);
  const size_t n = xs.size();
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    const float x0 = xs[i], y0 = ys[i], dx = xs[j] - x0, dy = ys[j] - y0;
    const float len2 = dx * dx + dy * dy;
    const int32_t r0 = int32_t(std::max(std::floor(std::min(y0, ys[j]) - E - 0.5f), 0.0f));
    const int32_t r1 = int32_t(std::min(std::ceil(std::max(y0, ys[j]) + E), float(m.h - 1)));
    const int32_t c0 = int32_t(std::max(std::floor(std::min(x0, xs[j]) - E - 0.5f), 0.0f));
    const int32_t c1 = int32_t(std::min(std::ceil(std::max(x0, xs[j]) + E), float(m.w - 1)));
    for (int32_t y = r0; y <= r1; ++y) {
      float* row = m.dist.data() + size_t(y) * size_t(m.w);
      const float py = float(y) + 0.5f - y0;
      // Only the columns beside the part of the edge within E of this row can come within E
      // of it; a pixel farther keeps a distance that is never read, so a long slanted edge
      // costs its length, not its box.
      int32_t a = c0, b = c1;
      if (dy != 0) {
        const float t0 = std::clamp((py - E) / dy, 0.0f, 1.0f), t1 = std::clamp((py + E) / dy, 0.0f, 1.0f);
        const float xa = x0 + std::min(t0, t1) * dx, xb = x0 + std::max(t0, t1) * dx;
        a = std::max(a, int32_t(std::clamp(std::floor(std::min(xa, xb) - E) - 2, -1.0f, float(m.w))));
        b = std::min(b, int32_t(std::clamp(std::ceil(std::max(xa, xb) + E) + 2, -1.0f, float(m.w))));
      }
      for (int32_t x = a; x <= b; ++x) {
        const float px = float(x) + 0.5f - x0;
        const float t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0f, 1.0f) : 0.0f;
        const float qx = px - t * dx, qy = py - t * dy;
        row[x] = std::min(row[x], qx * qx + qy * qy);
      }
    }
  }
  for (size_t k = 0; k < m.g.size(); ++k) {
    if (!(m.dist[k] <= E2)) continue;
    float d = std::sqrt(m.dist[k]);
    if (m.g[k] > 0.5f) d = -d;
    m.g[k] = std::clamp(e - d + 0.5f, 0.0f, 1.0f);
  }
}

float combine(int32_t mode, float c, float m) {
  switch (mode) {
    case 1: return m + c - m * c;
    case 2: return (1 - m) * c;
    case 3: return m * c;
    case 4: return std::max(m, c);
    case 5: return std::min(m, c);
    case 6: return std::fabs(c - m);
    default: return std::min(m + c, 1.0f);
  }
}

}  // namespace

bool rasterizeMasks(const std::vector<Mask>& masks, int32_t outW, int32_t outH, float dsx, float dsy, float offX,
                    float offY, std::vector<float>& coverage) {
  std::vector<float>().swap(coverage);
  if (outW < 1 || outH < 1 || masks.empty() || !(dsx > 0) || !(dsy > 0) || !std::isfinite(offX) ||
      !std::isfinite(offY))
    return false;
  const double lim = 4.0 * (double(outW) + double(outH)) + 1000;
  const int32_t borderCap = int32_t(std::min<int64_t>(int64_t(outW) + outH, INT32_MAX / 8));
  const size_t P = size_t(outW) * size_t(outH);
  bool any = false;
  MaskGrid m;
  std::vector<float> xs, ys;
  for (const Mask& mask : masks) {
    if (mask.mode < 1 || mask.mode > 7) continue;
    xs.clear();
    ys.clear();
    for (const V3& p : mask.points) {
      const double x = (double(p.x) - offX) * dsx, y = (double(p.y) - offY) * dsy;
      if (!std::isfinite(x) || !std::isfinite(y)) continue;
      xs.push_back(float(std::clamp(x, -1e7, 1e7)));
      ys.push_back(float(std::clamp(y, -1e7, 1e7)));
    }
    const double ed = double(mask.expansion) * std::sqrt(double(dsx) * dsy);
    const float e = std::isfinite(ed) ? float(std::clamp(ed, -lim, lim)) : 0.0f;
    auto featherOf = [&](float f, float ds) {
      const double v = std::fabs(double(f)) * ds;
      return std::isfinite(v) ? std::min(v, lim) : 0.0;
    };
    const double fx = featherOf(mask.feather.x, dsx), fy = featherOf(mask.feather.y, dsy);
    const float o = std::isfinite(mask.opacity) ? std::clamp(mask.opacity, 0.0f, 1.0f) : 0.0f;

    // A large expansion moves the outline far: its points need not be closer than |e| / 6.
    if (std::fabs(e) > 8 && xs.size() > 3) {
      std::vector<float> tx{xs[0]}, ty{ys[0]};
      const double gap = std::fabs(double(e)) / 6;
      for (size_t i = 1; i < xs.size(); ++i)
        if (std::hypot(double(xs[i]) - tx.back(), double(ys[i]) - ty.back()) >= gap) {
          tx.push_back(xs[i]);
          ty.push_back(ys[i]);
        }
      if (tx.size() > 2) xs.swap(tx), ys.swap(ty);
    }

    double rx, ry;
    featherBorder(fx, mask.linearFeather, borderCap, rx, m.bx);
    featherBorder(fy, mask.linearFeather, borderCap, ry, m.by);
    m.w = outW + 2 * m.bx;
    m.h = outH + 2 * m.by;
    m.g.assign(size_t(m.w) * size_t(m.h), 0.0f);
    if (xs.size() > 2) {
      for (size_t i = 0; i < xs.size(); ++i) xs[i] += float(m.bx), ys[i] += float(m.by);
      scanlineFill(xs, ys, m);
      softEdge(xs, ys, e, m);
      feather(m, rx, ry, mask.linearFeather ? 1 : 3);
    }

    if (!any) coverage.assign(P, mask.mode == 2 || mask.mode == 3 || mask.mode == 5 ? 1.0f : 0.0f);
    any = true;
    for (int32_t y = 0; y < outH; ++y) {
      const float* g = m.g.data() + size_t(y + m.by) * size_t(m.w) + size_t(m.bx);
      float* c = coverage.data() + size_t(y) * size_t(outW);
      for (int32_t x = 0; x < outW; ++x) {
        float v = std::clamp(g[x], 0.0f, 1.0f);
        if (mask.inverted) v = 1 - v;
        c[x] = combine(mask.mode, c[x], v * o);
      }
    }
  }
  return any;
}

}  // namespace fl
