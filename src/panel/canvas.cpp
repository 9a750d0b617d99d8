/*
 * Draws anti-aliased shapes and images in software into an array of opaque 32-bit pixels. Shape
 * calls take unscaled coordinates, multiply them by the canvas scale to get device pixels, and use
 * spanInClip to cut the area they visit to the current clip. For the pixels left, they work out
 * how much of each one the shape covers and blend the colour by that fraction, mostly through
 * blendPixel. The clip is shared state: resize sets it to the whole canvas, pushClip narrows it
 * and popClip restores it, so resize comes before any drawing and pushes and pops are paired.
 */
#include "panel/canvas.h"

#include <algorithm>
#include <cmath>

namespace fl::panel {
namespace {

// The pixels [lo, hi) that a device span [a, b) touches (floor of a to ceil of b), cut to the
// clip's [c0, c1) while still in floating point, so that coordinates from the project far
// outside any window never reach an integer conversion. False when empty or not finite.
bool spanInClip(double a, double b, int32_t c0, int32_t c1, int32_t& lo, int32_t& hi) {
  if (!std::isfinite(a) || !std::isfinite(b)) return false;
  const double l = std::max(std::floor(a), double(c0));
  const double h = std::min(std::ceil(b), double(c1));
  // With a = 2.3, b = 5.1 and a clip of [0, 4), l is 2 and h is min(6, 4) = 4, so pixels 2 and 3
  // are visited. On false, lo and hi are left unset and must not be read.
  if (!(l < h)) return false;
  lo = int32_t(l);
  hi = int32_t(h);
  return true;
}

// NaN fails the first comparison and becomes 0, so a bad coverage draws nothing and a bad channel
// turns black.
double clamp01(double v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

bool finite(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// Half the stroke width and the coverage factor of strokes thinner than a device pixel.
struct Stroke {
  double half, factor;
};
// W is in device pixels. A width of 0.4 gives half 0.5 and factor 0.4, a one-pixel line at 40%
// strength, so thin strokes fade instead of breaking up. A width of 3 gives half 1.5 at full
// strength.
Stroke strokeOf(double W) { return W < 1 ? Stroke{0.5, W} : Stroke{W / 2, 1}; }

// Projects the point onto the segment and holds the projection between the two ends. A zero-length
// segment keeps t at 0 and measures to its single point. The result stays squared so that callers
// can compare many segments and take one square root per pixel.
double segmentDistanceSquared(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double len2 = dx * dx + dy * dy;
  double t = 0;
  if (len2 > 0) t = std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0);
  const double qx = ax + t * dx - px, qy = ay + t * dy - py;
  return qx * qx + qy * qy;
}

uint32_t packOpaque(uint8_t r, uint8_t g, uint8_t b) {
  return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

}  // namespace

uint8_t channelByte(float v) {
  // Non-negative after the clamp, so truncating v * 255 + 0.5 rounds halves up.
  return uint8_t(int32_t(clamp01(v) * 255.0 + 0.5));
}

void Canvas::resize(int32_t w, int32_t h, float s) {
  width = std::max(w, 0);
  height = std::max(h, 0);
  // A scale that is not finite, or not above 0.1, falls back to 1, so the drawing methods always
  // multiply by a usable number.
  scale = (std::isfinite(s) && s > 0.1f) ? s : 1.0f;
  pixels.assign(size_t(width) * size_t(height), 0xFF000000u);
  // Clips pushed before a resize refer to the old size, so they are dropped rather than restored
  // later.
  clipStack.clear();
  clip = {0, 0, width, height};
}

// The old clip is saved before anything can return, so every push needs a matching popClip, even
// one whose rectangle could not be placed.
void Canvas::pushClip(float x, float y, float w, float h) {
  clipStack.push_back(clip);
  const double s = scale;
  // The far edges are rounded from x + w and y + h, not from a rounded size, so neighbouring
  // rectangles share an edge. At scale 1.5, x = 1 and w = 1 give edges 2 and 3, and the next
  // rectangle at x = 2 starts at 3.
  const double edges[4] = {std::floor(double(x) * s + 0.5), std::floor(double(y) * s + 0.5),
                           std::floor((double(x) + w) * s + 0.5), std::floor((double(y) + h) * s + 0.5)};
  for (double e : edges)
    if (std::isnan(e)) {
      clip.x1 = clip.x0;  // nothing can be inside a rectangle we cannot place
      return;
    }
  // The intersection, taken in floating point: each edge held inside the current clip.
  const auto cut = [](double v, int32_t lo, int32_t hi) { return int32_t(std::clamp(v, double(lo), double(hi))); };
  ClipRect next{cut(edges[0], clip.x0, clip.x1), cut(edges[1], clip.y0, clip.y1), cut(edges[2], clip.x0, clip.x1),
                cut(edges[3], clip.y0, clip.y1)};
  // A negative width or height would put the far edge before the near one. Raising it makes the
  // clip empty and keeps x0 <= x1, which the next push relies on because std::clamp needs ordered
  // bounds.
  next.x1 = std::max(next.x1, next.x0);
  next.y1 = std::max(next.y1, next.y0);
  clip = next;
}

void Canvas::popClip() {
  // A pop without a matching push falls back to the whole canvas.
  if (clipStack.empty()) {
    clip = {0, 0, width, height};
    return;
  }
  clip = clipStack.back();
  clipStack.pop_back();
}

// Ignores the clip and overwrites every pixel.
void Canvas::clear(float r, float g, float b) {
  std::fill(pixels.begin(), pixels.end(), packOpaque(channelByte(r), channelByte(g), channelByte(b)));
}

void Canvas::blendPixel(int32_t ix, int32_t iy, Rgba c, float coverage) {
  // This test also bounds the index below, because the clip set by resize and narrowed by pushClip
  // stays within the canvas.
  if (ix < clip.x0 || ix >= clip.x1 || iy < clip.y0 || iy >= clip.y1) return;
  const float a = coverage * c.a;
  if (!(a > 0)) return;  // also refuses NaN
  uint32_t& p = pixels[size_t(iy) * size_t(width) + size_t(ix)];
  if (a >= 0.999f) {
    p = packOpaque(channelByte(c.r), channelByte(c.g), channelByte(c.b));
    return;
  }
  // Reads the low byte only, so the caller shifts the wanted channel down first. Mixing is linear
  // in the stored values: old 0, new 1 and a = 0.5 give 0.5, which is stored as 128.
  const auto mix = [a](uint32_t old, float v) {
    const float o = float(old & 0xFFu) / 255.0f;
    return channelByte(o + (v - o) * a);
  };
  p = packOpaque(mix(p >> 16, c.r), mix(p >> 8, c.g), mix(p, c.b));
}

void Canvas::fillRectDevice(double X0, double Y0, double X1, double Y1, Rgba c) {
  int32_t cx0, cx1, ry0, ry1;
  if (!spanInClip(X0, X1, clip.x0, clip.x1, cx0, cx1) || !spanInClip(Y0, Y1, clip.y0, clip.y1, ry0, ry1)) return;
  // Fully covered pixels of an opaque colour take the colour as it is, without blending.
  const bool opaque = c.a >= 0.999f;
  const uint32_t packed = packOpaque(channelByte(c.r), channelByte(c.g), channelByte(c.b));
  for (int32_t iy = ry0; iy < ry1; ++iy) {
    // Overlap of the rectangle with this row. Multiplied by the column overlap below, it gives the
    // exact covered area. A span from 1.25 to 3.5 covers pixels 1, 2 and 3 by 0.75, 1 and 0.5.
    const double cy = clamp01(std::min(Y1, double(iy) + 1) - std::max(Y0, double(iy)));
    uint32_t* row = &pixels[size_t(iy) * size_t(width)];
    for (int32_t ix = cx0; ix < cx1; ++ix) {
      const double cx = clamp01(std::min(X1, double(ix) + 1) - std::max(X0, double(ix)));
      const double cov = cx * cy;
      // The direct write needs no clip test because both loop ranges were already cut to the clip.
      if (opaque && cov >= 1) row[ix] = packed;
      else if (cov > 0) blendPixel(ix, iy, c, float(cov));
    }
  }
}

void Canvas::fillRect(float x, float y, float w, float h, Rgba c) {
  // Written as a negated comparison so that NaN sizes are refused along with zero and negative
  // ones.
  if (!(w > 0) || !(h > 0)) return;
  const double s = scale;
  fillRectDevice(double(x) * s, double(y) * s, (double(x) + w) * s, (double(y) + h) * s, c);
}

void Canvas::strokeRect(float x, float y, float w, float h, float thickness, Rgba c) {
  if (!(w > 0) || !(h > 0) || !finite({x, y, w, h, thickness})) return;
  // The border lies inside the rectangle and is at most half its shorter side. A 10 by 4 rectangle
  // with thickness 3 gets t = 2, so the top and bottom bands fill it and the side bands have no
  // height left.
  const float t = std::min(std::min(w, h) / 2, thickness);
  fillRect(x, y, w, t, c);
  fillRect(x, y + h - t, w, t, c);
  // The side bands run only between the top and bottom ones, so a translucent colour is not
  // blended twice in the corners.
  fillRect(x, y + t, t, h - 2 * t, c);
  fillRect(x + w - t, y + t, t, h - 2 * t, c);
}

void Canvas::fillGradientRect(float x, float y, float w, float h, Rgba top, Rgba bottom) {
  if (!(w > 0) || !(h > 0) || !finite({x, y, w, h})) return;
  const double s = scale;
  const double n = std::ceil(double(h) * s);
  // One strip per started device row, and at least one. A height of 3 device pixels gives t = 0,
  // 0.5 and 1, so the first strip has the top colour and the last the bottom colour.
  const double m = n < 2 ? 1 : n;
  // Strip i spans device rows Y0 + i to min(Y0 + i + 1, Y1). Walking whole device rows r near
  // the clip (strip top r + frac) keeps the loop short and exact even when Y0 lies so far out
  // that adding 1 to a strip index there changes nothing.
  const double Y0 = double(y) * s, Y1 = (double(y) + h) * s;
  const double base = std::floor(Y0), frac = Y0 - base;
  // Starts one row above the clip because a strip beginning at r + frac reaches into row r + 1.
  const double first = std::max(base, double(clip.y0) - 1);
  const double last = std::min(base + (m - 1), double(clip.y1));
  // Must come before the integer conversions: once it passes, both ends lie between one row above
  // the clip and its bottom edge.
  if (!(first <= last)) return;
  for (int32_t r = int32_t(first); r <= int32_t(last); ++r) {
    const double i = double(r) - base;
    const double t = n < 2 ? 0 : i / (n - 1);
    const auto lerp = [t](float a, float b) { return float(a + (b - a) * t); };
    const Rgba c{lerp(top.r, bottom.r), lerp(top.g, bottom.g), lerp(top.b, bottom.b), lerp(top.a, bottom.a)};
    const double sy = double(r) + frac;
    const double ey = std::min(sy + 1, Y1);
    if (ey > sy) fillRectDevice(double(x) * s, sy, (double(x) + w) * s, ey, c);
  }
}

void Canvas::fillCircle(float cx, float cy, float radius, Rgba c) {
  if (!(radius > 0)) return;
  const double s = scale, Cx = double(cx) * s, Cy = double(cy) * s, R = double(radius) * s;
  int32_t x0, x1, y0, y1;
  if (!spanInClip(Cx - R - 1, Cx + R + 1, clip.x0, clip.x1, x0, x1) ||
      !spanInClip(Cy - R - 1, Cy + R + 1, clip.y0, clip.y1, y0, y1))
    return;
  // A circle narrower than a pixel fades with its diameter. R = 0.25 on a pixel centre gives 0.75
  // * 0.5 = 0.375 coverage.
  const double factor = R < 0.5 ? 2 * R : 1;
  for (int32_t iy = y0; iy < y1; ++iy)
    for (int32_t ix = x0; ix < x1; ++ix) {
      const double d = std::hypot(ix + 0.5 - Cx, iy + 0.5 - Cy);
      // Coverage falls from 1 to 0 across the pixel centred on the edge, so the box above needs a
      // margin beyond R.
      const double cov = clamp01(R - d + 0.5) * factor;
      if (cov > 0) blendPixel(ix, iy, c, float(cov));
    }
}

void Canvas::strokeCircle(float cx, float cy, float radius, float w, Rgba c) {
  if (!(radius > 0) || !(w > 0)) return;
  const double s = scale, Cx = double(cx) * s, Cy = double(cy) * s, R = double(radius) * s;
  const Stroke st = strokeOf(double(w) * s);
  const double reach = R + st.half + 1;
  int32_t x0, x1, y0, y1;
  if (!spanInClip(Cx - reach, Cx + reach, clip.x0, clip.x1, x0, x1) ||
      !spanInClip(Cy - reach, Cy + reach, clip.y0, clip.y1, y0, y1))
    return;
  for (int32_t iy = y0; iy < y1; ++iy)
    for (int32_t ix = x0; ix < x1; ++ix) {
      const double d = std::hypot(ix + 0.5 - Cx, iy + 0.5 - Cy);
      // Measures from the ring's centre line. With R = 10 and a stroke 2 wide, a pixel centre at
      // distance 11 gets 1 - 1 + 0.5 = 0.5.
      const double cov = clamp01(st.half - std::abs(d - R) + 0.5) * st.factor;
      if (cov > 0) blendPixel(ix, iy, c, float(cov));
    }
}

void Canvas::drawLine(float x0, float y0, float x1, float y1, float w, Rgba c) {
  const PointF pts[2] = {{x0, y0}, {x1, y1}};
  strokePolyline(pts, 2, w, c);
}

void Canvas::strokePolyline(const PointF* points, int32_t count, float w, Rgba c) {
  if (points == nullptr || count <= 0) return;
  if (count == 1) {
    fillCircle(points[0].x, points[0].y, w / 2, c);
    return;
  }
  const double s = scale;
  double bx0 = INFINITY, by0 = INFINITY, bx1 = -INFINITY, by1 = -INFINITY;
  for (int32_t k = 0; k < count; ++k) {
    // One point that is not finite drops the whole line before any pixel is touched.
    if (!finite({points[k].x, points[k].y})) return;
    bx0 = std::min(bx0, double(points[k].x) * s);
    bx1 = std::max(bx1, double(points[k].x) * s);
    by0 = std::min(by0, double(points[k].y) * s);
    by1 = std::max(by1, double(points[k].y) * s);
  }
  const Stroke st = strokeOf(double(w) * s);
  if (!std::isfinite(st.half)) return;
  int32_t ix0, ix1, iy0, iy1;
  if (!spanInClip(bx0 - st.half - 1, bx1 + st.half + 1, clip.x0, clip.x1, ix0, ix1) ||
      !spanInClip(by0 - st.half - 1, by1 + st.half + 1, clip.y0, clip.y1, iy0, iy1))
    return;
  for (int32_t iy = iy0; iy < iy1; ++iy)
    for (int32_t ix = ix0; ix < ix1; ++ix) {
      const double px = ix + 0.5, py = iy + 0.5;
      double d2 = INFINITY;
      // Taking the nearest of all segments blends each pixel once, so translucent joints do not
      // darken. It also rounds the joints and ends. The cost is the clipped bounding box times the
      // number of segments.
      for (int32_t k = 0; k + 1 < count; ++k)
        d2 = std::min(d2, segmentDistanceSquared(px, py, points[k].x * s, points[k].y * s, points[k + 1].x * s,
                                                 points[k + 1].y * s));
      const double d = std::sqrt(d2);
      const double cov = clamp01(st.half - d + 0.5) * st.factor;
      if (cov > 0) blendPixel(ix, iy, c, float(cov));
    }
}

void Canvas::fillPolygon(const PointF* points, int32_t count, Rgba c) {
  if (points == nullptr || count <= 2) return;
  const double s = scale;
  std::vector<double> xs(static_cast<size_t>(count)), ys(static_cast<size_t>(count));
  double bx0 = INFINITY, by0 = INFINITY, bx1 = -INFINITY, by1 = -INFINITY;
  for (int32_t k = 0; k < count; ++k) {
    if (!finite({points[k].x, points[k].y})) return;
    xs[size_t(k)] = double(points[k].x) * s;
    ys[size_t(k)] = double(points[k].y) * s;
    bx0 = std::min(bx0, xs[size_t(k)]);
    bx1 = std::max(bx1, xs[size_t(k)]);
    by0 = std::min(by0, ys[size_t(k)]);
    by1 = std::max(by1, ys[size_t(k)]);
  }
  int32_t ix0, ix1, iy0, iy1;
  if (!spanInClip(bx0 - 1, bx1 + 1, clip.x0, clip.x1, ix0, ix1) ||
      !spanInClip(by0 - 1, by1 + 1, clip.y0, clip.y1, iy0, iy1))
    return;
  for (int32_t iy = iy0; iy < iy1; ++iy)
    for (int32_t ix = ix0; ix < ix1; ++ix) {
      const double px = ix + 0.5, py = iy + 0.5;
      int winding = 0;
      double d2 = INFINITY;
      for (size_t k = 0; k < size_t(count); ++k) {
        // Joins the last point to the first, so callers need not repeat the starting point.
        const size_t n = (k + 1) % size_t(count);
        const double ax = xs[k], ay = ys[k], bx = xs[n], by = ys[n];
        const double side = (bx - ax) * (py - ay) - (px - ax) * (by - ay);
        // Counts edges that cross this row to the right of the pixel centre, up as +1 and down as
        // -1. Including one end of the edge and excluding the other counts a shared corner once
        // and skips horizontal edges.
        if (ay <= py) {
          if (by > py && side > 0) ++winding;
        } else if (by <= py && side < 0) {
          --winding;
        }
        d2 = std::min(d2, segmentDistanceSquared(px, py, ax, ay, bx, by));
      }
      const double d = std::sqrt(d2);
      // Both sides meet at 0.5 on the outline: 0.2 inside gives 0.7 and 0.2 outside gives 0.3.
      const double cov = winding != 0 ? clamp01(d + 0.5) : clamp01(0.5 - d);
      if (cov > 0) blendPixel(ix, iy, c, float(cov));
    }
}

void Canvas::drawImage(const Image& image, float x, float y, float w, float h, float opacity) {
  if (image.width < 1 || image.height < 1 || !(w > 0) || !(h > 0)) return;
  // The buffer must hold four bytes per pixel. A shorter one is refused, since texel indexes it
  // without a check of its own.
  if (image.pixels.size() < size_t(image.width) * size_t(image.height) * 4) return;
  const double s = scale;
  const double X0 = double(x) * s, X1 = X0 + double(w) * s, Y0 = double(y) * s, Y1 = Y0 + double(h) * s;
  int32_t ix0, ix1, iy0, iy1;
  if (!spanInClip(X0, X1, clip.x0, clip.x1, ix0, ix1) || !spanInClip(Y0, Y1, clip.y0, clip.y1, iy0, iy1)) return;
  const double fx = image.width / (double(w) * s), fy = image.height / (double(h) * s);
  // More samples than the image has pixels would add nothing; the cap keeps a tiny box cheap.
  const int32_t nx = int32_t(std::clamp(std::floor(fx), 1.0, double(image.width)));
  const int32_t ny = int32_t(std::clamp(std::floor(fy), 1.0, double(image.height)));
  const auto texel = [&image](int32_t px, int32_t py, int ch) {
    // Positions outside the image repeat its border pixel, so blending with a neighbour works at
    // the edges.
    px = std::clamp(px, 0, image.width - 1);
    py = std::clamp(py, 0, image.height - 1);
    return double(image.pixels[(size_t(py) * size_t(image.width) + size_t(px)) * 4 + size_t(ch)]);
  };
  for (int32_t iy = iy0; iy < iy1; ++iy) {
    const double cy = clamp01(std::min(Y1, double(iy) + 1) - std::max(Y0, double(iy)));
    // Maps the row's centre into image space, where the -0.5 puts pixel centres on whole numbers.
    const double v = (iy + 0.5 - Y0) * fy - 0.5;
    for (int32_t ix = ix0; ix < ix1; ++ix) {
      const double cx = clamp01(std::min(X1, double(ix) + 1) - std::max(X0, double(ix)));
      const double u = (ix + 0.5 - X0) * fx - 0.5;
      double sum[4] = {0, 0, 0, 0};
      for (int32_t k = 0; k < ny; ++k)
        for (int32_t j = 0; j < nx; ++j) {
          // Samples sit one image pixel apart, centred on u. An image 100 wide drawn 25 wide has
          // fx = 4 and nx = 4, so the first column has u = 1.5 and samples positions 0, 1, 2 and
          // 3. The clamp comes before the integer conversion below.
          const double su = std::clamp(u + j - (nx - 1) / 2.0, -1.0, double(image.width));
          const double sv = std::clamp(v + k - (ny - 1) / 2.0, -1.0, double(image.height));
          const double fu = std::floor(su), fv = std::floor(sv);
          const double tu = su - fu, tv = sv - fv;
          const int32_t px = int32_t(fu), py = int32_t(fv);
          for (int ch = 0; ch < 4; ++ch) {
            const double top = texel(px, py, ch) + (texel(px + 1, py, ch) - texel(px, py, ch)) * tu;
            const double bot = texel(px, py + 1, ch) + (texel(px + 1, py + 1, ch) - texel(px, py + 1, ch)) * tu;
            sum[ch] += top + (bot - top) * tv;
          }
        }
      const double count = double(nx) * double(ny) * 255.0;
      // Averages the samples and brings bytes down to 0..1. Opacity scales alpha alone, leaving
      // the colour channels as they are.
      const Rgba c{float(sum[0] / count), float(sum[1] / count), float(sum[2] / count),
                   float(opacity * (sum[3] / count))};
      const double cov = cx * cy;
      if (cov > 0) blendPixel(ix, iy, c, float(cov));
    }
  }
}

}  // namespace fl::panel
