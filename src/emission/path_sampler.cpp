/*
 * Turns pairs of uniform numbers into birth points along a set of outlines or inside their fill,
 * and reads the layer colour under a point. init reduces the settings to a trimmed part with a
 * wrapping window inside it, then builds running sums of weights, per fill bucket or per path.
 * sample searches those sums with its first number and reuses the remainder as the position within
 * the chosen entry. It changes nothing in the sampler, so threads can share one once init has
 * finished.
 */
#include "emission/path_sampler.h"

#include <algorithm>
#include <cmath>

namespace fl {
namespace {

constexpr double kBelowOne = 0.999999999999;

double percentOr(double v, double fallback) { return std::isfinite(v) ? v / 100.0 : fallback; }

// The number of entries of a running sum not above c, at most last.
std::size_t entriesNotAbove(const std::vector<double>& running, double c, std::size_t last) {
  // An entry of zero weight repeats the sum before it, so the search passes over it: with sums 1,
  // 1, 4 and c = 1 the result is 2.
  const auto k = std::size_t(std::upper_bound(running.begin(), running.end(), c) - running.begin());
  return std::min(k, last);
}

}  // namespace

void PathSampler::init(const PathSet* set, int32_t emitType, double trim, double trimEndPercent, double offsetPercent,
                       double rangePercent) {
  *this = PathSampler{};
  pathSet = set;
  if (!set || set->paths.empty() || !(set->totalLength > 1e-6)) return;
  const double s = std::clamp(percentOr(trim, 1.0), 0.0, 1.0);
  const double e = std::clamp(percentOr(trimEndPercent, 1.0), 0.0, 1.0);
  trimStart = std::min(s, e);
  trimEnd = std::max(s, e);
  const double o = percentOr(offsetPercent, 0.0);
  offset = o - std::floor(o);
  if (!(offset < 1.0)) offset = 0;  // a tiny negative offset rounds up to 1
  emitRange = std::clamp(percentOr(rangePercent, 1.0), 0.0, 1.0);
  if (!(emitRange > 1e-9) || !(trimEnd - trimStart > 1e-9)) return;

  if (PathEmitType(emitType) == PathEmitType::Volume) {
    pathFill = set->fill();
    const PathFill& f = *pathFill;
    if (f.area > 1e-6 && f.bucketCount > 0) {
      const double extent = double(f.maxX) - double(f.minX);
      const double a = f.minX + extent * trimStart, b = f.minX + extent * trimEnd;
      // The window starts at u and wraps at b back to a. With a = 0, b = 100, offset 0.75 and
      // emitRange 0.5, u is 75 and w is 125, which gives the intervals 75..100 and 0..25.
      const double u = a + (b - a) * offset, w = u + (b - a) * emitRange;
      if (w > b + 1e-9) {
        xRanges[0][0] = float(u), xRanges[0][1] = float(b);
        xRanges[1][0] = float(a), xRanges[1][1] = float(a + (w - b));
        xRangeCount = 2;
      } else {
        xRanges[0][0] = float(u), xRanges[0][1] = float(w);
        xRangeCount = 1;
      }
      const double bw = f.bucketWidth;
      bucketCumulative.resize(std::size_t(f.bucketCount));
      double sum = 0;
      for (int32_t k = 0; k < f.bucketCount; ++k) {
        const double x0 = f.minX + k * bw, x1 = f.minX + (k + 1) * bw;
        double overlap = 0;
        for (int32_t r = 0; r < xRangeCount; ++r)
          overlap += std::max(0.0, std::min(x1, double(xRanges[r][1])) - std::max(x0, double(xRanges[r][0])));
        // A bucket weighs its covered width times its bucketLength; the clamp stops rounding at
        // the interval ends from counting more than the full width.
        const double coverage = std::clamp(overlap / std::max(bw, 1e-9), 0.0, 1.0);
        sum += coverage * bw * f.bucketLength[std::size_t(k)];
        bucketCumulative[std::size_t(k)] = sum;
      }
      totalWeight = sum;
      volume = true;
      valid = totalWeight > 1e-9;
      return;
    }
    pathFill.reset();
    emitType = int32_t(PathEmitType::EdgeWeighted);  // no closed outline: the outlines by length
  }
  computeWeights(PathEmitType(emitType) != PathEmitType::Edge);
}

void PathSampler::computeWeights(bool byLength) {
  const std::size_t n = pathSet ? pathSet->paths.size() : 0;
  weights.assign(n, 0.0);
  cumulative.assign(n, 0.0);
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double length =
        i < pathSet->cumLengths.size() && !pathSet->cumLengths[i].empty() ? pathSet->cumLengths[i].back() : 0.0;
    const double w = (trimEnd - trimStart) * length * emitRange;
    // Emitting lengths of 10 and 30 weigh 10 and 30 by length, otherwise 1 and 1; a path with next
    // to nothing to emit from weighs zero and is not drawn.
    weights[i] = w > 1e-6 ? (byLength ? w : 1.0) : 0.0;
    sum += weights[i];
    cumulative[i] = sum;
  }
  totalWeight = sum;
  valid = totalWeight > 0;
}

bool PathSampler::sample(double u, float v, PathSample& out) const {
  out = PathSample{};
  if (!valid) return false;
  // Staying below one keeps c under the last sum, so the search finds an entry above it; a u that
  // is not finite draws as 0.
  const double c = std::clamp(std::isfinite(u) ? u : 0.0, 0.0, kBelowOne) * totalWeight;

  if (volume) {
    const PathFill& f = *pathFill;
    auto own = [&](std::size_t k) { return bucketCumulative[k] - (k > 0 ? bucketCumulative[k - 1] : 0.0); };
    std::size_t k = entriesNotAbove(bucketCumulative, c, std::size_t(f.bucketCount) - 1);
    while (k > 0 && !(own(k) > 0)) --k;
    const double before = k > 0 ? bucketCumulative[k - 1] : 0.0;
    // The part of c beyond the earlier sums, divided by the bucket's own weight, is a fraction
    // that picks the height.
    const double r = own(k) > 0 ? std::clamp((c - before) / own(k), 0.0, 1.0) : 0.5;
    double d = r * f.bucketLength[k];
    double y = f.minY;
    const uint32_t first = f.bucketStart[k], last = f.bucketStart[k + 1];
    // Carries d up through the bucket's spans and skips the gaps: with spans 0..2 and 5..8 and d =
    // 3, the first uses up 2 and y becomes 6. If rounding leaves some of d over, y stays at the
    // last span's end.
    for (uint32_t s = first; s < last; ++s) {
      const double y0 = f.spans[2 * s], y1 = f.spans[2 * s + 1];
      if (y1 - y0 >= d) {
        y = y0 + d;
        break;
      }
      d -= y1 - y0;
      y = y1;
    }
    const double x0 = f.minX + double(k) * f.bucketWidth, x1 = f.minX + double(k + 1) * f.bucketWidth;
    double pieces[2][2];
    int32_t count = 0;
    double total = 0;
    for (int32_t i = 0; i < xRangeCount; ++i) {
      const double a = std::max(x0, double(xRanges[i][0])), b = std::min(x1, double(xRanges[i][1]));
      if (b > a) pieces[count][0] = a, pieces[count][1] = b, total += b - a, ++count;
    }
    double x = (x0 + x1) / 2;
    if (count > 0) {
      // v runs over the covered pieces laid end to end, which keeps x out of the gap between them.
      double along = std::clamp(double(v), 0.0, 1.0) * total;
      for (int32_t i = 0; i < count; ++i) {
        const double len = pieces[i][1] - pieces[i][0];
        x = pieces[i][0] + std::min(along, len);
        if (along <= len) break;
        along -= len;
      }
    }
    out.position = {float(x), float(y), 0.0f};
    const double extent = double(f.maxX) - double(f.minX);
    out.fraction = extent > 0 ? float(std::clamp((x - f.minX) / extent, 0.0, 1.0)) : 0.0f;
    // No outline direction applies inside the fill, so the normal points away from the centre of
    // its box, or along -y at the centre itself.
    const double nx = x - (double(f.minX) + f.maxX) / 2, ny = y - (double(f.minY) + f.maxY) / 2;
    const double len = std::sqrt(nx * nx + ny * ny);
    if (len > 1e-12 && std::isfinite(len))
      out.normal = {float(nx / len), float(ny / len), 0.0f};
    else
      out.normal = {0.0f, -1.0f, 0.0f};
    out.tangent = {-out.normal.y, out.normal.x, 0.0f};
    return true;
  }

  const std::size_t paths = weights.size();
  std::size_t i = entriesNotAbove(cumulative, c, paths - 1);
  while (i > 0 && !(weights[i] > 0)) --i;
  const double before = i > 0 ? cumulative[i - 1] : 0.0;
  // Held below one because r = 1 with a full window and no offset would wrap p to 0, the other end
  // of the trimmed part.
  const double r = weights[i] > 0 ? std::clamp((c - before) / weights[i], 0.0, kBelowOne) : 0.0;
  double p = r * emitRange + offset;
  p -= std::floor(p);
  const double coordinate = trimStart + (trimEnd - trimStart) * p;
  if (!pathSet->pointOnPath(int32_t(i), coordinate, out.position, out.tangent, out.normal)) {
    out = PathSample{};
    return false;
  }
  out.pathIndex = int32_t(i);
  out.pathU = coordinate;
  out.trimStart = float(trimStart);
  out.trimEnd = float(trimEnd);
  const double total = pathSet->totalLength;
  // The chosen path has a positive weight, which computeWeights gives only to a path with recorded
  // lengths, so back() has an element to read.
  const double length = pathSet->cumLengths[i].back();
  const double start = i < pathSet->pathStart.size() ? pathSet->pathStart[i] : 0.0;
  out.fraction = total > 0 ? float(std::clamp((coordinate * length + start) / total, 0.0, 1.0)) : 0.0f;
  return true;
}

void sampleLayerBilinear(const LayerImage& layer, double x, double y, float out[4]) {
  out[0] = out[1] = out[2] = out[3] = 0.0f;
  const ImageView& im = layer.image;
  if (!im.pixels || im.width <= 0 || im.height <= 0) return;
  // Checked before any conversion to int: beyond one pixel outside nothing is covered.
  if (!std::isfinite(x) || !std::isfinite(y) || x < -1.0 || y < -1.0 || x > im.width + 1.0 || y > im.height + 1.0)
    return;
  // Pixel centres lie at half coordinates: x = 2.75 gives fx = 2.25, so columns 2 and 3 weigh 0.75
  // and 0.25.
  const double fx = x - 0.5, fy = y - 0.5;
  const double cx = std::floor(fx), cy = std::floor(fy);
  const double tx = fx - cx, ty = fy - cy;
  const int32_t c = int32_t(cx), r = int32_t(cy);
  double a = 0, red = 0, green = 0, blue = 0;
  const int32_t dc[4] = {0, 1, 0, 1}, dr[4] = {0, 0, 1, 1};
  const double w[4] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
  for (int k = 0; k < 4; ++k) {
    const int32_t px = c + dc[k], py = r + dr[k];
    if (px < 0 || py < 0 || px >= im.width || py >= im.height || !(w[k] > 0)) continue;
    const float* p = im.pixels + std::size_t(py) * std::size_t(im.stride) + std::size_t(px) * 4;
    // Weighting by alpha keeps clear neighbours from darkening the colour: opaque red beside a
    // clear pixel at equal weights gives red 1 and alpha 0.5.
    const double aw = double(p[3]) * w[k];
    a += aw;
    blue += p[0] * aw;
    green += p[1] * aw;
    red += p[2] * aw;
  }
  if (a > 1e-6) {
    out[0] = float(red / a);
    out[1] = float(green / a);
    out[2] = float(blue / a);
  }
  out[3] = float(a);
}

}  // namespace fl
