/*
 * Draws one small figure per node kind from filled and stroked circles, lines and polygons, all
 * placed as offsets from a centre point. `drawKindIcon` picks the figure from the kind and passes
 * the canvas, centre and colour on unchanged. The figures keep no state, except that the curve
 * dots of `motionPath` are worked out once by `motionPathDots` from `bezier` and then reused.
 * Sizes are fixed, so a figure grows only if the canvas itself scales.
 */
#include "panel/kind_icons.h"

#include <algorithm>
#include <cmath>

#include "tables/node_kind.h"

namespace fl::panel {
namespace {

constexpr float kPi = 3.14159265358979f;

struct Dot {
  float dx, dy, r;
};
constexpr Dot kSpray[45] = {
    {2.98f, -7.67f, 0.51f}, {6.87f, -7.39f, 0.8f},  {0.94f, -7.35f, 0.84f}, {-1.02f, -7.28f, 0.91f},
    {4.48f, -7.27f, 0.91f}, {-3.07f, -7.25f, 0.94f}, {5.83f, -6.25f, 0.54f}, {1.77f, -5.86f, 0.57f},
    {-0.09f, -5.75f, 0.68f}, {-3.75f, -5.55f, 0.69f}, {3.18f, -5.07f, 0.92f}, {6.29f, -4.87f, 0.72f},
    {0.99f, -4.78f, 0.62f}, {4.83f, -4.66f, 0.51f}, {-4.28f, -4.17f, 0.52f}, {-1.7f, -4.17f, 1.22f},
    {-0.87f, -2.3f, 0.51f}, {-4.58f, -2.07f, 0.77f}, {-2.7f, -2.07f, 0.92f}, {-1.43f, -1.26f, 0.46f},
    {3.26f, -1.11f, 0.97f}, {0.26f, -1.05f, 1.04f}, {-4.18f, -0.58f, 0.64f}, {1.87f, -0.17f, 0.59f},
    {-2.57f, 0.05f, 0.79f}, {-5.47f, 0.42f, 0.52f}, {-0.66f, 1.1f, 0.61f},  {2.86f, 1.16f, 0.78f},
    {1.03f, 1.18f, 0.76f},  {-5.59f, 1.93f, 0.8f},  {-3.41f, 1.93f, 1.07f}, {-4.32f, 3.81f, 0.58f},
    {-6.01f, 4.03f, 0.93f}, {-2.85f, 4.03f, 0.78f}, {0.84f, 4.66f, 0.64f},  {3.49f, 5.29f, 1.29f},
    {-1.16f, 5.38f, 1.24f}, {-4.31f, 5.86f, 0.82f}, {1.46f, 5.91f, 0.57f},  {-6.41f, 6.8f, 1.25f},
    {-2.82f, 7.09f, 0.96f}, {0.46f, 7.29f, 0.76f},  {3.61f, 7.45f, 0.59f},  {-1.09f, 7.46f, 0.58f},
    {2.08f, 7.46f, 0.59f},
};

void emitter(Canvas& c, float cx, float cy, Rgba col) {
  for (const Dot& d : kSpray) c.fillCircle(cx + d.dx, cy + d.dy, d.r, col);
}

// A ball from three discs: a rim at 58% of the colour, the full colour shifted up and left so that
// the rim shows at the lower right, and a highlight. The highlight adds 0.2 per channel and is
// capped at 1, so 0.9 becomes 1.0 and not 1.1.
void particle(Canvas& c, float cx, float cy, Rgba col) {
  c.fillCircle(cx, cy, 7.4f, {col.r * 0.58f, col.g * 0.58f, col.b * 0.58f, col.a});
  c.fillCircle(cx - 0.7f, cy - 0.7f, 6.6f, col);
  c.fillCircle(cx - 2.6f, cy - 2.6f, 2, {std::min(col.r + 0.2f, 1.0f), std::min(col.g + 0.2f, 1.0f),
                                         std::min(col.b + 0.2f, 1.0f), col.a});
}

// Four blades a quarter turn apart, each one closed outline traced in polar form: out along the
// leading edge, round the tip, and back in along the trailing edge.
void force(Canvas& c, float cx, float cy, Rgba col) {
  for (int k = 0; k < 4; ++k) {
    const float a = float(k) * kPi / 2 - 0.2f;
    // Holds 13 + 12 + 12 points; changing a loop's step count means changing this size too, as
    // `put` does not check it.
    PointF pts[37];
    int n = 0;
    const auto put = [&](float r, float t) { pts[n++] = {cx + r * std::cos(t), cy + r * std::sin(t)}; };
    // Leading edge: radius 2 to 8.8 while the angle eases from a to a + 0.4.
    for (int j = 0; j <= 12; ++j) {
      const float u = float(j) / 12;
      put(2 + 6.8f * u, a + 0.4f * std::sin(u * kPi / 2));
    }
    // Tip: radius 8.8 down to 7.5 over one more radian, ending at a + 1.4. It starts at j = 1
    // because j = 0 would repeat the last point of the leading edge.
    for (int j = 1; j <= 12; ++j) {
      const float u = float(j) / 12;
      put(8.8f - 1.3f * u * u * u, a + 0.4f + u);
    }
    // Trailing edge: radius 7.5 back to 2 while the angle falls by 1.25, ending at a + 0.15, just
    // beside the blade's first point.
    for (int j = 1; j <= 12; ++j) {
      const float v = float(j) / 12;
      put(7.5f - 5.5f * v, a + 0.4f + 1 - 1.25f * (1 - std::cos(v * kPi / 2)));
    }
    c.fillPolygon(pts, n, col);
  }
  c.strokeCircle(cx, cy, 1.95f, 1.9f, col);
}

void auxiliary(Canvas& c, float cx, float cy, Rgba col) {
  const float hx = cx + 0.76176465f, hy = cy + 0.7122994f, hubR = 2.9679143f, satR = 2.1270053f;
  const float k = 0.09893048f;
  const float offs[4][2] = {{-35.5f, -67.1f}, {67.5f, -60.9f}, {-67.5f, 7.1f}, {58.9f, 67.1f}};
  for (const auto& o : offs) {
    const float sx = cx + o[0] * k, sy = cy + o[1] * k;
    // The floor keeps the divisions below defined if a satellite is ever placed on the hub's
    // centre.
    const float len = std::max(std::hypot(sx - hx, sy - hy), 0.001f);
    const float dx = (sx - hx) / len, dy = (sy - hy) / len;
    // The line runs from rim to rim, so it does not show inside the open rings. For the first
    // satellite the centres are about 8.5 apart, and less the radii 2.97 and 2.13 that leaves a
    // line of about 3.4.
    c.drawLine(hx + hubR * dx, hy + hubR * dy, sx - satR * dx, sy - satR * dy, 1.25f, col);
  }
  c.strokeCircle(hx, hy, hubR, 1.25f, col);
  for (const auto& o : offs) c.strokeCircle(cx + o[0] * k, cy + o[1] * k, satR, 1.25f, col);
}

// Three rows 5.2 apart, each 17 wide. The sine repeats every 12 points, so the 24 steps make two
// full waves.
void turbulence(Canvas& c, float cx, float cy, Rgba col) {
  for (float o : {-5.2f, 0.0f, 5.2f}) {
    PointF pts[25];
    for (int i = 0; i <= 24; ++i)
      pts[i] = {cx + 17 * float(i) / 24 - 8.5f, cy + o + 1.7f * std::sin(kPi * float(i) / 6)};
    c.strokePolyline(pts, 25, 1.65f, col);
  }
}

// Point on a fixed cubic curve at t from 0 to 1, relative to the icon's centre; t = 0 is (-8.5,
// 6), where `motionPath` puts its larger start dot.
PointF bezier(float t) {
  const PointF p[4] = {{-8.5f, 6}, {-2.5f, -12}, {0.5f, 13}, {8, -5.5f}};
  const float s = 1 - t;
  const float a = s * s * s, b = 3 * s * s * t, cc = 3 * s * t * t, d = t * t * t;
  return {a * p[0].x + b * p[1].x + cc * p[2].x + d * p[3].x, a * p[0].y + b * p[1].y + cc * p[2].y + d * p[3].y};
}

void motionPath(Canvas& c, float cx, float cy, Rgba col) {
  for (const PointF& d : motionPathDots()) c.fillCircle(cx + d.x, cy + d.y, 0.95f, col);
  c.fillCircle(cx - 8.5f, cy + 6, 2.3f, col);
  // The arrowhead's anchor and direction are the curve's point and tangent at t = 0.935, written
  // out as numbers. They do not follow a change to the control points in `bezier`.
  const float ax = cx + 6.592478f, ay = cy - 2.4201076f;
  const float len = std::hypot(20.840063f, -39.63139f);
  const float ux = 20.840063f / len, uy = -39.63139f / len;
  const float bx = ax - 5.6f * 0.45f * ux, by = ay - 5.6f * 0.45f * uy;
  // The tip lies 3.08 ahead of the anchor and the base 2.52 behind it, 3.2 to each side along the
  // normal (-uy, ux).
  const PointF tri[3] = {{ax + 5.6f * 0.55f * ux, ay + 5.6f * 0.55f * uy},
                         {bx + 3.2f * -uy, by + 3.2f * ux},
                         {bx - 3.2f * -uy, by - 3.2f * ux}};
  c.fillPolygon(tri, 3, col);
}

void transform(Canvas& c, float cx, float cy, Rgba col) {
  c.fillCircle(cx, cy, 1.5f, col);
  // right, left, down, up: the axis and one side of it
  const float axes[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  for (const auto& a : axes) {
    const float ax = a[0], ay = a[1], sx = -ay, sy = ax;  // the side, turned a quarter
    // The shaft ends at 5, past the head's base at 4.4, so the two overlap and leave no gap.
    c.drawLine(cx, cy, cx + 5 * ax, cy + 5 * ay, 1.7f, col);
    const PointF tri[3] = {{cx + 8.6f * ax, cy + 8.6f * ay},
                           {cx + 4.4f * ax - 3.3f * sx, cy + 4.4f * ay - 3.3f * sy},
                           {cx + 4.4f * ax + 3.3f * sx, cy + 4.4f * ay + 3.3f * sy}};
    c.fillPolygon(tri, 3, col);
  }
}

void replica(Canvas& c, float cx, float cy, Rgba col) {
  c.fillCircle(cx + 5.4f, cy - 3.4f, 3.7f, col);
  c.strokeCircle(cx - 0.4f, cy + 0.2f, 2.85f, 1.5f, col);
  c.strokeCircle(cx - 5.6f, cy + 3.4f, 2.1f, 1.4f, col);
}

}  // namespace

const std::vector<PointF>& motionPathDots() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid.
  static const std::vector<PointF> dots = [] {
    std::vector<PointF> out;
    PointF prev = bezier(0);
    float walked = 0;
    for (int i = 1; i <= 200; ++i) {
      // Stops at t = 0.86 to leave the end of the curve free for the arrowhead.
      const PointF p = bezier(0.86f * float(i) / 200);
      walked += std::hypot(p.x - prev.x, p.y - prev.y);
      prev = p;
      if (walked >= 2.6f) {
        // Subtracting the spacing, not resetting to 0, carries the overshoot into the next dot so
        // that errors do not add up. One step is far shorter than 2.6, so at most one dot is due
        // per step.
        walked -= 2.6f;
        out.push_back(p);
      }
    }
    return out;
  }();
  return dots;
}

void drawKindIcon(Canvas& canvas, int32_t kind, float cx, float cy, Rgba colour) {
  switch (NodeKind(kind)) {
    case NodeKind::Emitter: return emitter(canvas, cx, cy, colour);
    case NodeKind::Force: return force(canvas, cx, cy, colour);
    case NodeKind::Auxiliary: return auxiliary(canvas, cx, cy, colour);
    case NodeKind::Turbulence: return turbulence(canvas, cx, cy, colour);
    case NodeKind::MotionPath: return motionPath(canvas, cx, cy, colour);
    case NodeKind::Transform: return transform(canvas, cx, cy, colour);
    case NodeKind::Replica: return replica(canvas, cx, cy, colour);
    default: return particle(canvas, cx, cy, colour);
  }
}

}  // namespace fl::panel

