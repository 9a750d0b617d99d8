/*
 * Paints the curve and gradient editors onto the host's drawing surface from a layout worked out
 * beforehand. The two editor calls work from back to front: background or colour columns, then the
 * curve with its points or the stop markers, then the buttons, since later paint covers earlier.
 * Small helpers create a path, pen or brush, use it and release it at scope end; when the host
 * can't make one, that shape is left out and the rest is still tried. Positions must match the hit
 * tests of the event code, which repeat the same arithmetic.
 */
#include "nodes/editor_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "nodes/editor_model.h"
#include "platform/text.h"

namespace fl {
namespace {

constexpr float kDefaultFontSize = 12;

DRAWBOT_ColorRGBA rgb(int r, int g, int b, float a = 1) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }
const DRAWBOT_ColorRGBA kLightGrey{0.78f, 0.78f, 0.78f, 0.8f};

// A path, pen or brush of the supplier, released when it goes.
class Object {
 public:
  explicit Object(const DrawbotSuites& s) : s_(s) {}
  ~Object() {
    if (ref_) s_.supplier->ReleaseObject(ref_);
  }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  // Only for an empty Object: writing a second reference here would lose the first without
  // releasing it.
  DRAWBOT_ObjectRef* out() { return &ref_; }
  DRAWBOT_ObjectRef get() const { return ref_; }
  explicit operator bool() const { return ref_ != nullptr; }

 private:
  // A reference, so an Object must not outlive the DrawbotSuites it was made from.
  const DrawbotSuites& s_;
  DRAWBOT_ObjectRef ref_ = nullptr;
};

bool newPath(const DrawbotSuites& s, Object& path) {
  return s.supplier->NewPath && s.supplier->NewPath(s.supplierRef, path.out()) == kDRAWBOT_Err_NONE && path;
}

void paint(const DrawbotSuites& s, float x, float y, float w, float h, const DRAWBOT_ColorRGBA& c) {
  const DRAWBOT_RectF32 r{x, y, w, h};
  if (s.surface->PaintRect) s.surface->PaintRect(s.surfaceRef, &c, &r);
}

void stroke(const DrawbotSuites& s, const Object& path, const DRAWBOT_ColorRGBA& c, float width) {
  Object pen(s);
  if (s.supplier->NewPen && s.supplier->NewPen(s.supplierRef, &c, width, pen.out()) == kDRAWBOT_Err_NONE && pen &&
      s.surface->StrokePath)
    s.surface->StrokePath(s.surfaceRef, pen.get(), path.get());
}

void fill(const DrawbotSuites& s, const Object& path, const DRAWBOT_ColorRGBA& c) {
  Object brush(s);
  if (s.supplier->NewBrush && s.supplier->NewBrush(s.supplierRef, &c, brush.out()) == kDRAWBOT_Err_NONE && brush &&
      s.surface->FillPath)
    s.surface->FillPath(s.surfaceRef, brush.get(), path.get(), kDRAWBOT_FillType_Winding);
}

void strokeEditorRect(const DrawbotSuites& s, float x, float y, float w, float h, const DRAWBOT_ColorRGBA& c) {
  Object path(s);
  if (!newPath(s, path)) return;
  const DRAWBOT_RectF32 r{x, y, w, h};
  s.path->AddRect(path.get(), &r);
  stroke(s, path, c, 1);
}

void drawEditorDot(const DrawbotSuites& s, float cx, float cy, float radius, const DRAWBOT_ColorRGBA& c, bool filled) {
  Object path(s);
  if (!newPath(s, path) || !s.path->AddArc) return;
  const DRAWBOT_PointF32 centre{cx, cy};
  s.path->AddArc(path.get(), &centre, radius, 0, 360);
  if (filled)
    fill(s, path, c);
  else
    stroke(s, path, c, 1.2f);
}

void drawEditorText(const DrawbotSuites& s, const std::string& text, float x, float y, const DRAWBOT_ColorRGBA& c,
                    bool centred) {
  float size = 0;
  // A missing or failing call, or a size outside 1 to 100, falls back to 12; the negated test
  // catches NaN as well.
  if (!s.supplier->GetDefaultFontSize || s.supplier->GetDefaultFontSize(s.supplierRef, &size) != kDRAWBOT_Err_NONE ||
      !(size > 1 && size < 100))
    size = kDefaultFontSize;
  Object brush(s), font(s);
  if (!s.supplier->NewBrush || s.supplier->NewBrush(s.supplierRef, &c, brush.out()) != kDRAWBOT_Err_NONE || !brush)
    return;
  if (!s.supplier->NewDefaultFont || s.supplier->NewDefaultFont(s.supplierRef, size, font.out()) != kDRAWBOT_Err_NONE ||
      !font || !s.surface->DrawString)
    return;
  // Named, so the characters stay alive until DrawString has read them.
  const std::u16string wide = toUtf16(text);
  const DRAWBOT_PointF32 origin{x, y};
  s.surface->DrawString(s.surfaceRef, brush.get(), font.get(), reinterpret_cast<const uint16_t*>(wide.c_str()), &origin,
                        centred ? kDRAWBOT_TextAlignment_Center : kDRAWBOT_TextAlignment_Left,
                        kDRAWBOT_TextTruncation_None, 0);
}

void drawEditorButton(const DrawbotSuites& s, const ButtonBox& b, const char* label, bool disabled) {
  if (b.width > 0 && b.height > 0) paint(s, b.x, b.y, b.width, b.height, rgb(45, 45, 45));
  // A one-unit pen is centred on its path, so the half-pixel inset puts the outline on whole
  // pixels inside the box.
  strokeEditorRect(s, b.x + 0.5f, b.y + 0.5f, b.width - 1, b.height - 1, rgb(115, 115, 115));
  if (b.kind == EditorButton::Previous || b.kind == EditorButton::Next) {
    // The sign of d turns the arrow: Previous runs from cx + 2 to cx - 2 and back, giving a
    // left-pointing tip, and Next mirrors it.
    const float cx = b.x + 10.5f, cy = b.y + 10.5f, d = b.kind == EditorButton::Previous ? 2.0f : -2.0f;
    Object path(s);
    if (!newPath(s, path)) return;
    s.path->MoveTo(path.get(), cx + d, cy - 4);
    s.path->LineTo(path.get(), cx - d, cy);
    s.path->LineTo(path.get(), cx + d, cy + 4);
    stroke(s, path, disabled ? rgb(106, 106, 106) : rgb(160, 160, 160), 1.5f);
  } else if (b.kind == EditorButton::Presets) {
    Object path(s);
    if (newPath(s, path)) {
      s.path->MoveTo(path.get(), b.x + 7, b.y + 7);
      s.path->LineTo(path.get(), b.x + 12, b.y + 10.5f);
      s.path->LineTo(path.get(), b.x + 7, b.y + 14);
      s.path->Close(path.get());
      fill(s, path, rgb(160, 160, 160));
    }
    // Shifted 4 right of centre to make room for the triangle.
    drawEditorText(s, label, b.x + b.width / 2 + 4, b.y + 15, rgb(199, 199, 199), true);
  } else {
    drawEditorText(s, label, b.x + b.width / 2, b.y + 15, disabled ? rgb(105, 105, 105) : rgb(199, 199, 199), true);
  }
}

const char* buttonLabel(EditorButton kind, bool smooth, bool curve) {
  switch (kind) {
    // The curve's toggle names what it switches to, the gradient's what it is.
    case EditorButton::Toggle: return (curve ? smooth : !smooth) ? "Linear" : "Smooth";
    case EditorButton::Flip: return "Flip";
    case EditorButton::Copy: return "Copy";
    case EditorButton::Paste: return "Paste";
    case EditorButton::Presets: return "Presets";
    default: return "";
  }
}

void drawButtons(const DrawbotSuites& s, const EditorLayout& l, bool smooth, bool curve, bool pasteOk, int32_t count) {
  for (int32_t i = 0; i < l.buttonCount; ++i) {
    const ButtonBox& b = l.buttons[i];
    // Previous and Next need a second entry to go to. The flag only changes the colour; the click
    // code doesn't consult it.
    const bool disabled = (b.kind == EditorButton::Paste && !pasteOk) ||
                          ((b.kind == EditorButton::Previous || b.kind == EditorButton::Next) && count < 2);
    drawEditorButton(s, b, buttonLabel(b.kind, smooth, curve), disabled);
  }
}

void drawHandles(const DrawbotSuites& s, const EditorLayout& l, const Curve& c, int32_t i) {
  // The value axis points up but screen y grows down, hence the minus. With slope 1 in a 200 by
  // 100 box, f is -0.5 and len about 1.118, so the right handle ends 23.3 right of the point and
  // 11.6 above it.
  const float f = -curveSlopeAt(c, i) * l.innerH / std::max(l.innerW, 1.0f);
  const float len = std::sqrt(f * f + 1);
  // len is at least 1, so this turns away only infinity and NaN, from an extreme or undefined
  // slope.
  if (!std::isnormal(len)) return;
  const float px = l.innerX + c.x[i] * l.innerW, py = l.innerY + (1 - c.y[i]) * l.innerH;
  for (const float side : {-1.0f, 1.0f}) {
    if ((side < 0 && i == 0) || (side > 0 && i == c.count - 1)) continue;
    const float hx = px + side / len * 26, hy = py + side * f / len * 26;
    Object line(s);
    if (newPath(s, line)) {
      s.path->MoveTo(line.get(), px, py);
      s.path->LineTo(line.get(), hx, hy);
      stroke(s, line, rgb(64, 150, 243, 0.8f), 1);
    }
    drawEditorDot(s, hx, hy, 3.2f, rgb(64, 150, 243), true);
  }
}

}  // namespace

Rgba hostUIColors(PF_InData* in) {
  const bool light = isLightTheme(in);
  Rgba fallback =
      light ? Rgba{40 / 255.0f, 40 / 255.0f, 40 / 255.0f, 1} : Rgba{176 / 255.0f, 176 / 255.0f, 176 / 255.0f, 1};
  ScopedSuite<PFAppSuite1> app(in, kPFAppSuite, kPFAppSuiteVersion1);
  PF_App_Color text{}, back{};
  if (!app || !app->PF_AppGetColor || !app->PF_AppGetBgColor ||
      app->PF_AppGetColor(PF_App_Color_TEXT, &text) != PF_Err_NONE || app->PF_AppGetBgColor(&back) != PF_Err_NONE)
    return fallback;
  auto lum = [](const PF_App_Color& c) { return (0.299 * c.red + 0.587 * c.green + 0.114 * c.blue) / 65535.0; };
  // Brightness runs from 0 to 1. Text at 0.8 on a panel at 0.2 differs by 0.6 and is used; at 0.4
  // on 0.2 the difference is too small, and the panel's own brightness picks the grey.
  if (std::fabs(lum(text) - lum(back)) > 0.25)
    return {text.red / 65535.0f, text.green / 65535.0f, text.blue / 65535.0f, 1};
  return lum(back) > 0.5 ? Rgba{40 / 255.0f, 40 / 255.0f, 40 / 255.0f, 1}
                         : Rgba{176 / 255.0f, 176 / 255.0f, 176 / 255.0f, 1};
}

void drawCurveEditor(const DrawbotSuites& s, const EditorLayout& l, const Curve& c, int32_t selected, bool pasteOk,
                     const char* axisLabel, const Rgba& text) {
  if (l.plotW > 0 && l.plotH > 0) paint(s, l.plotX, l.plotY, l.plotW, l.plotH, rgb(45, 45, 45));
  if (l.innerW > 0 && l.innerH > 0) paint(s, l.innerX, l.innerY, l.innerW, l.innerH, rgb(42, 42, 42));
  const DRAWBOT_ColorRGBA frame = rgb(73, 73, 73);
  // One unit longer than the box, so the side lines also cover the corners where the bottom line
  // ends.
  if (l.innerH + 1 > 0) {
    paint(s, l.innerX, l.innerY, 1, l.innerH + 1, frame);
    paint(s, l.innerX + l.innerW, l.innerY, 1, l.innerH + 1, frame);
  }
  if (l.innerW > 0) paint(s, l.innerX, l.innerY, l.innerW, 1, frame);
  if (l.innerW + 1 > 0) paint(s, l.innerX, l.innerY + l.innerH, l.innerW + 1, 1, frame);
  if (l.innerW - 1 > 0)
    paint(s, l.innerX + 1, std::round(l.innerY + l.innerH * 0.5f), l.innerW - 1, 1, rgb(65, 65, 65));
  strokeEditorRect(s, l.plotX + 0.5f, l.plotY + 0.5f, l.plotW - 1, l.plotH - 1, rgb(128, 128, 128));

  // The curve's path lives only as long as the clip: released before the buttons are drawn.
  if (Object curvePath(s); newPath(s, curvePath)) {
    // About one segment per pixel, never fewer than 16: a width of 200.7 gives 200 segments and
    // 201 points, with t exactly 0 and 1 at the ends.
    const int32_t n = l.innerW >= 17 ? int32_t(l.innerW) : 16;
    for (int32_t i = 0; i <= n; ++i) {
      const float t = float(i) / float(n);
      const float x = l.innerX + l.innerW * t, y = l.innerY + (1 - evalCurve(c, t)) * l.innerH;
      if (i == 0)
        s.path->MoveTo(curvePath.get(), x, y);
      else
        s.path->LineTo(curvePath.get(), x, y);
    }
    // Saved before clipping, so the pop gives the buttons and texts the earlier clip again.
    s.surface->PushStateStack(s.surfaceRef);
    // The plot less its one-pixel outline, cut to whole numbers, so a handle of a point near the
    // edge doesn't run over the frame.
    const DRAWBOT_RectF32 clip{float(int32_t(l.plotX + 1)), float(int32_t(l.plotY + 1)), float(int32_t(l.plotW - 2)),
                               float(int32_t(l.plotH - 2))};
    s.surface->Clip(s.surfaceRef, &clip);
    stroke(s, curvePath, rgb(230, 230, 230), 1.25f);
    if (!c.linear && selected >= 0 && selected < c.count) drawHandles(s, l, c, selected);
    for (int32_t i = 0; i < c.count; ++i) {
      const float px = l.innerX + c.x[i] * l.innerW, py = l.innerY + (1 - c.y[i]) * l.innerH;
      if (i == selected) drawEditorDot(s, px, py, 5, rgb(230, 230, 230), true);
      drawEditorDot(s, px, py, 5, rgb(203, 203, 203), false);
    }
    s.surface->PopStateStack(s.surfaceRef);
  }
  drawButtons(s, l, !c.linear, true, pasteOk, c.count);

  const DRAWBOT_ColorRGBA tc{text.r, text.g, text.b, text.a};
  char line[64];
  // The index may be -1 or past the end; then both texts show a dash. Otherwise they show rounded
  // hundredths: an x of 0.346 reads 35.
  const bool has = selected >= 0 && selected < c.count;
  if (has)
    std::snprintf(line, sizeof line, "%s: %ld", axisLabel, std::lroundf(100 * c.x[selected]));
  else
    std::snprintf(line, sizeof line, "%s: -", axisLabel);
  drawEditorText(s, line, l.textX, l.textY1, tc, false);
  if (has)
    std::snprintf(line, sizeof line, "Value: %ld", std::lroundf(100 * c.y[selected]));
  else
    std::snprintf(line, sizeof line, "Value: -");
  drawEditorText(s, line, l.textX, l.textY2, tc, false);
}

void drawGradientEditor(const DrawbotSuites& s, const EditorLayout& l, const Gradient& g, int32_t selected,
                        bool pasteOk) {
  const int32_t columns = std::max(int32_t(l.plotW), 1);
  for (int32_t j = 0; j < columns && l.plotH > 0; ++j) {
    // Sampled at the pixel's centre. With plotX 10, innerX 15 and innerW 100, column 55 gives
    // (65.5 - 15) / 100 = 0.505; columns outside the inner range are held at 0 or 1.
    const float t = std::min(1.0f, std::max(0.0f, (l.plotX + float(j) + 0.5f - l.innerX) / l.innerW));
    float r, gr, b;
    evalGradient(g, t, r, gr, b);
    paint(s, l.plotX + float(j), l.plotY, 1, l.plotH, DRAWBOT_ColorRGBA{r, gr, b, 1});
  }
  strokeEditorRect(s, l.plotX + 0.5f, l.plotY + 0.5f, l.plotW - 1, l.plotH - 1, rgb(128, 128, 128));
  // Markers start 35 above the plot's lower edge and are 30 high; inMarker adds a margin of 2
  // around them.
  const float m = l.plotY + l.plotH - 35;
  auto sx = [&](int32_t i) { return std::round(g.pos[i] * l.innerW + l.innerX); };
  if (g.count > 0) {
    float lo = sx(0), hi = sx(0);
    // Searched over all stops, so the bar spans them even when positions are out of order.
    for (int32_t i = 1; i < g.count; ++i) lo = std::min(lo, sx(i)), hi = std::max(hi, sx(i));
    if (hi - lo + 1 > 0) paint(s, lo, m + 14, hi - lo + 1, 1, kLightGrey);
  }
  auto marker = [&](int32_t i) {
    // Five left of the rounded centre, so the 11-wide marker has the stop in its middle column.
    const float t = sx(i) - 5;
    const bool sel = i == selected;
    paint(s, t, m, 11, 30, DRAWBOT_ColorRGBA{g.r[i], g.g[i], g.b[i], 1});
    paint(s, t, m + 14, 11, 1, kLightGrey);
    strokeEditorRect(s, t + 0.5f, m + 0.5f, 10, 29, sel ? rgb(64, 150, 243) : rgb(83, 83, 83));
    strokeEditorRect(s, t + 1.5f, m + 1.5f, 8, 27, sel ? rgb(255, 255, 255) : rgb(178, 178, 178));
    strokeEditorRect(s, t + 2.5f, m + 19.5f, 5, 5, rgb(83, 83, 83));
  };
  // The selected marker goes on last and lies on top. markerAt searches from the top down,
  // selected first and then from the last index, so a click takes the marker that is seen.
  for (int32_t i = 0; i < g.count; ++i)
    if (i != selected) marker(i);
  if (selected >= 0 && selected < g.count) marker(selected);
  drawButtons(s, l, !g.linear, false, pasteOk, g.count);
}

}  // namespace fl
