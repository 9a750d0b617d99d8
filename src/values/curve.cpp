/*
 * Repairs, samples and integrates curves and colour gradients over x from 0 to 1. Normalizing
 * sorts the points and bounds their values, and sampling relies on that order because it finds
 * segments by binary search. prepareCurve stores widths, scaled slopes and segment lookups
 * computed from a curve, so it must run again after the curve changes. Likewise,
 * buildCurveIntegral must fill a table before curveIntegralAt reads it.
 */
#include "values/curve.h"

#include <algorithm>
#include <cmath>

namespace fl {

// Colours are packed as 0xRRGGBB. The count must match the listed values, because
// setGradientPreset copies exactly that many.
const GradientPreset kGradientPresets[kGradientPresetCount] = {
    {"Black to white", 2, {0.0f, 1.0f}, {0x000000, 0xFFFFFF}},
    {"White to black", 2, {0.0f, 1.0f}, {0xFFFFFF, 0x000000}},
    {"Fire", 4, {0.0f, 0.35f, 0.65f, 1.0f}, {0x000000, 0xA01500, 0xFF8A00, 0xFFF3B0}},
    {"Ice", 3, {0.0f, 0.5f, 1.0f}, {0x03101F, 0x2F8FD8, 0xE8FBFF}},
    {"Sunset", 4, {0.0f, 0.45f, 0.75f, 1.0f}, {0x1B1036, 0xC2366B, 0xFF8C42, 0xFFE29A}},
    {"Rainbow", 7, {0.0f, 0.17f, 0.33f, 0.5f, 0.67f, 0.83f, 1.0f},
     {0xFF0000, 0xFF9900, 0xFFEE00, 0x33DD33, 0x2299FF, 0x5533FF, 0xCC33FF}},
};

namespace {

void makeDefaultCurve(Curve& c) {
  c.count = 2;
  c.linear = 0;
  c.x[0] = 0.0f;
  c.y[0] = 1.0f;
  c.x[1] = 1.0f;
  c.y[1] = 1.0f;
  c.tangent[0] = c.tangent[1] = 0.0f;
  c.hasTangent[0] = c.hasTangent[1] = 0;
}

// At least two points, because sampling a segment reads both i and i + 1.
bool validCount(int32_t n) { return n >= 2 && n <= kMaxCurvePoints; }

}  // namespace

// Finds the last point at or below x, limited to the final segment. With xs {0, 0.25, 0.5, 1} and
// x = 0.5, lo goes 0, 1, 2 and segment 2 is returned.
int curveSegmentOf(const float* xs, int32_t count, float x) {
  if (count == 2) return 0;
  int lo = 0, hi = count - 1;
  while (hi - lo >= 2) {
    const int mid = (lo + hi) / 2;
    if (x >= xs[mid])
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

namespace {

// Bundles a point's fields so that sorting moves them together.
struct CurvePoint {
  float x, y, tangent;
  uint8_t hasTangent;
};

struct GradientStop {
  float pos, r, g, b;
};

float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

void setCurveConstant(Curve& c, float level) {
  // NaN becomes 0 before the clamp.
  const float v = std::isnan(level) ? 0.0f : curveClamp01(level);
  c.count = 2;
  c.linear = 0;
  c.x[0] = 0.0f;
  c.x[1] = 1.0f;
  c.y[0] = c.y[1] = v;
  c.tangent[0] = c.tangent[1] = 0.0f;
  c.hasTangent[0] = c.hasTangent[1] = 0;
}

void normalizeCurve(Curve& c) {
  if (!validCount(c.count)) {
    makeDefaultCurve(c);
    return;
  }
  const int32_t n = c.count;
  CurvePoint work[kMaxCurvePoints];
  for (int32_t i = 0; i < n; ++i) {
    work[i].x = curveClamp01(finiteOr(c.x[i], 0.5f));
    work[i].y = curveClamp01(finiteOr(c.y[i], 1.0f));
    work[i].tangent = std::min(1000.0f, std::max(-1000.0f, finiteOr(c.tangent[i], 0.0f)));
    work[i].hasTangent = c.hasTangent[i] ? 1 : 0;
  }
  // Stable, so among points sharing an x the earlier one stays first and is the one kept below.
  std::stable_sort(work, work + n, [](const CurvePoint& a, const CurvePoint& b) { return a.x < b.x; });
  // The outer points are pulled to the ends: x values 0.2, 0.5, 0.8 become 0, 0.5, 1.
  work[0].x = 0.0f;
  work[n - 1].x = 1.0f;

  CurvePoint kept[kMaxCurvePoints];
  int32_t k = 0;
  kept[k++] = work[0];
  // An inner point within 1e-5 of the last kept one is dropped, which keeps segments from having
  // almost no width.
  for (int32_t i = 1; i < n - 1; ++i)
    if (work[i].x - kept[k - 1].x > 1e-5f) kept[k++] = work[i];
  // Compared in double: the float nearest 0.99999 lies just below it and is kept.
  if (k > 1 && double(kept[k - 1].x) >= 0.99999)
    kept[k - 1] = work[n - 1];
  else
    kept[k++] = work[n - 1];
  kept[0].x = 0.0f;
  kept[k - 1].x = 1.0f;

  for (int32_t i = 0; i < kMaxCurvePoints; ++i) {
    const bool used = i < k;
    c.x[i] = used ? kept[i].x : 0.0f;
    c.y[i] = used ? kept[i].y : 0.0f;
    c.tangent[i] = used ? kept[i].tangent : 0.0f;
    c.hasTangent[i] = used ? kept[i].hasTangent : 0;
  }
  // At least 2, since the first and last points both survive.
  c.count = k;
  c.linear = c.linear ? 1 : 0;
}

namespace {

// The slope at point i of a cubic curve: its tangent, or the secant of its neighbours inside.
float slopeAt(const Curve& c, int i) {
  if (c.hasTangent[i]) return c.tangent[i];
  // End points without a tangent of their own are flat.
  if (i <= 0 || i >= c.count - 1) return 0.0f;
  const float span = c.x[i + 1] - c.x[i - 1];
  return span > 1e-6f ? (c.y[i + 1] - c.y[i - 1]) / span : 0.0f;
}

}  // namespace

float evalCurve(const Curve& c, float x) {
  if (c.count < 2 || c.count > kMaxCurvePoints) return 1.0f;
  if (std::isnan(x)) x = 0.0f;
  x = curveClamp01(x);
  const int32_t n = c.count;
  const int i = curveSegmentOf(c.x, n, x);
  const float w = c.x[i + 1] - c.x[i];
  // In double: the float nearest 1e-7 lies above it, so a segment that wide is evaluated.
  if (double(w) <= 1e-7) return curveClamp01(c.y[i + 1]);
  const float t = (x - c.x[i]) / w;
  const float y0 = c.y[i], y1 = c.y[i + 1];
  if (c.linear) return curveClamp01(y0 + t * (y1 - y0));
  // Slopes are per unit of x, but t crosses the segment in one unit, hence the factor w: slope 2
  // over width 0.25 becomes 0.5.
  return curveHermite(y0, y1, w * slopeAt(c, i), w * slopeAt(c, i + 1), t);
}

void prepareCurve(const Curve& c, PreparedCurve& out) {
  out = PreparedCurve{};
  if (c.count < 2 || c.count > kMaxCurvePoints) {
    out.count = 0;
    return;
  }
  const int32_t n = c.count;
  out.count = n;
  out.linear = c.linear;
  out.sorted = 1;
  for (int32_t i = 0; i < n; ++i) {
    out.x[i] = c.x[i];
    out.y[i] = c.y[i];
    // Negated so that NaN, as well as equal or falling x, clears the flag.
    if (i > 0 && !(c.x[i] > c.x[i - 1])) out.sorted = 0;
  }
  for (int32_t i = 0; i + 1 < n; ++i) {
    const float w = c.x[i + 1] - c.x[i];
    out.width[i] = w;
    out.slope0[i] = w * slopeAt(c, i);
    out.slope1[i] = w * slopeAt(c, i + 1);
  }
  // With a single segment from 0 to 1, t is simply x.
  out.unit = n == 2 && c.x[0] == 0.0f && c.x[1] == 1.0f;
  for (int32_t i = 0; i + 1 < n; ++i) out.flat[i] = double(out.width[i]) <= 1e-7;
  // The binary search needs ordered points, so buckets are filled only for a sorted curve. The
  // last bucket covers x = 1.
  if (out.sorted)
    for (int32_t b = 0; b <= PreparedCurve::kBuckets; ++b)
      out.bucket[b] = uint8_t(curveSegmentOf(c.x, n, float(b) / float(PreparedCurve::kBuckets)));
}

void normalizeGradient(Gradient& g) {
  if (!validCount(g.count)) {
    g = Gradient{};
    return;
  }
  const int32_t n = g.count;
  GradientStop work[kMaxCurvePoints];
  for (int32_t i = 0; i < n; ++i)
    work[i] = {curveClamp01(finiteOr(g.pos[i], 0.0f)), curveClamp01(finiteOr(g.r[i], 0.0f)),
               curveClamp01(finiteOr(g.g[i], 0.0f)), curveClamp01(finiteOr(g.b[i], 0.0f))};
  // Unlike curve points, stops sharing a position are all kept, and their order decides which
  // colour lies on each side of the edge.
  std::stable_sort(work, work + n, [](const GradientStop& a, const GradientStop& b) { return a.pos < b.pos; });
  for (int32_t i = 0; i < kMaxCurvePoints; ++i) {
    const GradientStop s = i < n ? work[i] : GradientStop{0.0f, 0.0f, 0.0f, 0.0f};
    g.pos[i] = s.pos;
    g.r[i] = s.r;
    g.g[i] = s.g;
    g.b[i] = s.b;
  }
  g.linear = g.linear ? 1 : 0;
}

void evalGradient(const Gradient& g, float x, float& r, float& gr, float& b) {
  if (g.count < 1) {
    r = gr = b = 1.0f;
    return;
  }
  if (g.count > kMaxCurvePoints) {
    // A count this large would index past the arrays, so the default gradient is sampled instead.
    static const Gradient fallback{};
    evalGradient(fallback, x, r, gr, b);
    return;
  }
  if (std::isnan(x)) x = 0.0f;
  x = curveClamp01(x);
  const int32_t n = g.count;
  if (x <= g.pos[0]) {
    r = g.r[0], gr = g.g[0], b = g.b[0];
    return;
  }
  if (x >= g.pos[n - 1]) {
    r = g.r[n - 1], gr = g.g[n - 1], b = g.b[n - 1];
    return;
  }
  const int i = curveSegmentOf(g.pos, n, x);
  const float width = g.pos[i + 1] - g.pos[i];
  // Stops that practically coincide give the right-hand colour instead of dividing by a tiny
  // width.
  float t = double(width) > 1e-7 ? (x - g.pos[i]) / width : 1.0f;
  if (!g.linear) {
    t = curveClamp01(t);
    // Smoothstep eases in and out of each stop: t = 0.25 becomes 0.15625.
    t = t * t * (3.0f - 2.0f * t);
  }
  r = g.r[i] + t * (g.r[i + 1] - g.r[i]);
  gr = g.g[i] + t * (g.g[i + 1] - g.g[i]);
  b = g.b[i] + t * (g.b[i + 1] - g.b[i]);
}

void setGradientPreset(int index, Gradient& g) {
  if (index < 0 || index >= kGradientPresetCount) return;
  const GradientPreset& p = kGradientPresets[index];
  // The interpolation mode survives the reset; a bad index returns earlier and leaves g unchanged.
  const int32_t linear = g.linear;
  g = Gradient{};
  g.linear = linear;
  g.count = p.count;
  for (int32_t i = 0; i < p.count; ++i) {
    g.pos[i] = p.position[i];
    g.r[i] = float((p.colour[i] >> 16) & 255u) / 255.0f;
    g.g[i] = float((p.colour[i] >> 8) & 255u) / 255.0f;
    g.b[i] = float(p.colour[i] & 255u) / 255.0f;
  }
  normalizeGradient(g);
}

// Applies Simpson's rule to 256 equal steps, so table[k] holds the area from 0 to k/256. A
// constant 0.5 gives table[128] = 0.25 and table[256] = 0.5.
void buildCurveIntegral(float (&table)[kCurveIntegralSize], const Curve& c) {
  table[0] = 0.0f;
  double sum = 0.0;
  double fa = evalCurve(c, 0.0f);
  for (int k = 0; k < 256; ++k) {
    const double a = k / 256.0, b = (k + 1) / 256.0;
    const double fm = evalCurve(c, float((a + b) / 2.0));
    const double fb = evalCurve(c, float(b));
    sum += (b - a) / 6.0 * (fa + 4.0 * fm + fb);
    table[k + 1] = float(sum);
    // The end sample becomes the next step's start, saving one evaluation per step.
    fa = fb;
  }
}

float curveIntegralAt(const float (&table)[kCurveIntegralSize], float x) {
  // Written so that NaN also returns 0.
  if (!(x > 0.0f)) return 0.0f;
  if (x >= 1.0f) return table[256];
  const float u = x * 256.0f;
  const int k = int(u);
  if (k >= 256) return table[256];
  // Interpolates between entries: x = 0.3 gives u = 76.8, which is 0.8 of the way from table[76]
  // to table[77].
  return table[k] + (table[k + 1] - table[k]) * (u - float(k));
}

}  // namespace fl
