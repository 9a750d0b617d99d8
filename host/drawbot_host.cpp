// "DRAWBOT Draw Suite", "DRAWBOT Supplier Suite", "DRAWBOT Surface Suite" (versions 1 and 2)
// and "DRAWBOT Path Suite", drawn with cairo. Every call is written to the call log.
#include "host/drawbot_host.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "host/custom_ui.h"
#include "host/host.h"
#include "host/replace_file.h"
#include "host/utf16.h"

namespace host {
namespace {

// Kinds of the objects the host keeps track of.
constexpr char kDrawingKind = 'D', kImageKind = 'I', kPathKind = 'P', kPenKind = 'N', kBrushKind = 'B',
               kFontKind = 'F';
// The kinds releaseObject may free. Drawings are left out because an event's context owns them, so
// releasing a drawing, supplier or surface reference finds no match and returns an error.
constexpr char kReleasable[] = {kImageKind, kPathKind, kPenKind, kBrushKind, kFontKind};

Host& H() { return Host::current(); }

// Holds its own premultiplied copy of the plug-in's pixels, so the source buffer can be changed or
// freed once the image exists.
struct Image {
  CairoSurface surface;
};
// One recorded step. How much of v is in use depends on op: two values for 'M' and 'L', six for
// 'C', five for the arc's 'A' and none for 'Z'. tracePath and pathText must agree on this layout
// with the functions that add segments.
struct PathSegment {
  char op;  // 'M', 'L', 'C', 'Z'
  float v[6];
};
struct Path {
  std::vector<PathSegment> segments;
};
// The width is in the units in force when the path is stroked, so a surface transform or the
// canvas scale widens the line.
struct Pen {
  DRAWBOT_ColorRGBA color;
  float size;
};
struct Brush {
  DRAWBOT_ColorRGBA color;
};
struct Font {
  float size;
};

// The interface font: the family the host's text layers fall back to.
constexpr const char* kUiFontFamily = "DejaVu Sans";

std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 255 characters is cut off, not overflowed. Callers therefore join strings of open
// length, such as path text or drawn strings, outside this function.
std::string fmt(const char* format, ...) {
  char buf[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

// Supplier and surface references are the Drawing's own address under other types, so this one
// check serves all three. The address is looked up before the cast, and a reference kept after its
// event has ended gives null because ~Drawing has removed it.
Drawing* drawingOf(const void* ref) {
  return H().ui.hasObject(ref, kDrawingKind) ? static_cast<Drawing*>(const_cast<void*>(ref)) : nullptr;
}

// The output is cleared before the reference is checked, so a failure leaves null. The supplier
// returned is the drawing itself and ends with it; there is nothing to release.
DRAWBOT_Err getSupplier(DRAWBOT_DrawRef drawer, DRAWBOT_SupplierRef* supplier) {
  H().calls.add("DRAWBOT GetSupplier");
  if (!supplier) return kDRAWBOT_Err_BAD_PARAMETER;
  *supplier = nullptr;
  Drawing* d = drawingOf(drawer);
  if (!d) return kDRAWBOT_Err_BAD_PARAMETER;
  if (DRAWBOT_Err e = H().faults.callFails("GetSupplier")) return e;
  *supplier = reinterpret_cast<DRAWBOT_SupplierRef>(d);
  return kDRAWBOT_Err_NONE;
}

DRAWBOT_Err getSurface(DRAWBOT_DrawRef drawer, DRAWBOT_SurfaceRef* surface) {
  H().calls.add("DRAWBOT GetSurface");
  if (!surface) return kDRAWBOT_Err_BAD_PARAMETER;
  *surface = nullptr;
  Drawing* d = drawingOf(drawer);
  if (!d) return kDRAWBOT_Err_BAD_PARAMETER;
  if (DRAWBOT_Err e = H().faults.callFails("GetSurface")) return e;
  *surface = reinterpret_cast<DRAWBOT_SurfaceRef>(d);
  return kDRAWBOT_Err_NONE;
}

// Scales a channel by alpha with rounding in integers. For c = 200 and a = 128: (25600 + 127) /
// 255 gives 100. Alpha 255 returns c unchanged and alpha 0 gives 0.
uint8_t premultiply(uint8_t c, uint8_t a) { return uint8_t((unsigned(c) * a + 127) / 255); }

DRAWBOT_Err newImageFromBuffer(DRAWBOT_SupplierRef supplier, int32_t width, int32_t height, int32_t rowBytes,
                               DRAWBOT_PixelLayout layout, const void* data, DRAWBOT_ImageRef* image) {
  if (!image) return kDRAWBOT_Err_BAD_PARAMETER;
  *image = nullptr;
  // The width limit is tested before width * 4 is formed, so the product stays at or below 65536
  // and cannot overflow.
  const bool sizeOk = width > 0 && height > 0 && width <= 16384 && height <= 16384 && rowBytes >= width * 4;
  // The hash reads rowBytes * height bytes, row padding included, so it is taken only when the
  // sizes pass and data is not null; otherwise 0 is logged. Logging comes before the checks below
  // so that refused calls are recorded too.
  H().calls.add(fmt("DRAWBOT NewImageFromBuffer %dx%d rowbytes=%d layout=%d hash=%016llx", width, height, rowBytes,
                    layout,
                    (unsigned long long)(sizeOk && data ? fnv1a64(data, std::size_t(rowBytes) * height) : 0)));
  if (!drawingOf(supplier) || !data || !sizeOk) return kDRAWBOT_Err_BAD_PARAMETER;
  if (layout != kDRAWBOT_PixelLayout_32BGRA_Straight && layout != kDRAWBOT_PixelLayout_32ARGB_Straight)
    return kDRAWBOT_Err_BAD_PARAMETER;
  if (DRAWBOT_Err e = H().faults.callFails("NewImageFromBuffer")) return e;
  // On failure cairo returns an error surface and not null, which is why the status is tested
  // before its pixels are touched.
  CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  cairo_surface_t* s = surface.get();
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return kDRAWBOT_Err_GENERIC;
  // Cairo requires a flush before its pixel memory is accessed directly, and the matching
  // mark_dirty after the loop so that it notices the new contents.
  cairo_surface_flush(s);
  uint8_t* dst = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const auto* src = static_cast<const uint8_t*>(data);
  for (int y = 0; y < height; ++y) {
    // Source and destination rows are stepped separately because the plug-in's rowBytes and
    // cairo's stride may differ.
    const uint8_t* in = src + std::size_t(y) * rowBytes;
    auto* out = reinterpret_cast<uint32_t*>(dst + std::size_t(y) * stride);
    for (int x = 0; x < width; ++x, in += 4) {
      // The input has straight alpha in one of two byte orders. Cairo's ARGB32 wants premultiplied
      // colour in a native-endian 32-bit word with alpha on top, so the word is built by shifts
      // and not by copying bytes.
      uint8_t a, r, g, b;
      if (layout == kDRAWBOT_PixelLayout_32BGRA_Straight) {
        b = in[0], g = in[1], r = in[2], a = in[3];
      } else {
        a = in[0], r = in[1], g = in[2], b = in[3];
      }
      out[x] = (uint32_t(a) << 24) | (uint32_t(premultiply(r, a)) << 16) | (uint32_t(premultiply(g, a)) << 8) |
               premultiply(b, a);
    }
  }
  cairo_surface_mark_dirty(s);
  // The registry owns the image from here on. The count raised next is lowered by releaseObject,
  // so what is left over is what the plug-in did not release.
  Image* img = H().ui.keepObject(std::make_unique<Image>(Image{std::move(surface)}), kImageKind);
  H().counts.add("drawbot-object");
  *image = reinterpret_cast<DRAWBOT_ImageRef>(img);
  return kDRAWBOT_Err_NONE;
}

DRAWBOT_Err newPath(DRAWBOT_SupplierRef supplier, DRAWBOT_PathRef* path) {
  H().calls.add("DRAWBOT NewPath");
  if (!path) return kDRAWBOT_Err_BAD_PARAMETER;
  *path = nullptr;
  if (!drawingOf(supplier)) return kDRAWBOT_Err_BAD_PARAMETER;
  if (DRAWBOT_Err e = H().faults.callFails("NewPath")) return e;
  Path* p = H().ui.keepObject(std::make_unique<Path>(), kPathKind);
  H().counts.add("drawbot-object");
  *path = reinterpret_cast<DRAWBOT_PathRef>(p);
  return kDRAWBOT_Err_NONE;
}

// Shared body of the four layout queries. The value is read from H().ui at the time of the call,
// so a test can change the answer between two calls.
DRAWBOT_Err layoutAnswer(const char* name, DRAWBOT_SupplierRef supplier, DRAWBOT_Boolean* out, bool value) {
  H().calls.add(std::string("DRAWBOT ") + name);
  if (!out || !drawingOf(supplier)) return kDRAWBOT_Err_BAD_PARAMETER;
  *out = value ? 1 : 0;
  return kDRAWBOT_Err_NONE;
}
DRAWBOT_Err querySupportsBGRA(DRAWBOT_SupplierRef s, DRAWBOT_Boolean* out) {
  return layoutAnswer("SupportsPixelLayoutBGRA", s, out, H().ui.supportsBGRA);
}
DRAWBOT_Err queryPrefersBGRA(DRAWBOT_SupplierRef s, DRAWBOT_Boolean* out) {
  return layoutAnswer("PrefersPixelLayoutBGRA", s, out, H().ui.prefersBGRA);
}
DRAWBOT_Err querySupportsARGB(DRAWBOT_SupplierRef s, DRAWBOT_Boolean* out) {
  return layoutAnswer("SupportsPixelLayoutARGB", s, out, H().ui.supportsARGB);
}
DRAWBOT_Err queryPrefersARGB(DRAWBOT_SupplierRef s, DRAWBOT_Boolean* out) {
  return layoutAnswer("PrefersPixelLayoutARGB", s, out, H().ui.prefersARGB);
}

// Tries each releasable kind, since the reference carries none that can be read before it is known
// to be valid. A second release of the same object finds nothing, returns an error and leaves the
// count alone.
DRAWBOT_Err releaseObject(DRAWBOT_ObjectRef object) {
  H().calls.add("DRAWBOT ReleaseObject");
  for (char kind : kReleasable) {
    if (!H().ui.removeObject(object, kind)) continue;
    H().counts.add("drawbot-object", -1);
    return kDRAWBOT_Err_NONE;
  }
  return kDRAWBOT_Err_BAD_PARAMETER;
}

// Colours are logged on the 0..255 scale the plug-ins think in, alpha as it is.
std::string colorText(const DRAWBOT_ColorRGBA& c) {
  // Values are logged before clamping: red 0.5 with alpha 1 and no green or blue gives "127.5 0 0
  // 1", and red 1.5 shows as 382.5.
  return fmt("%g %g %g %g", double(c.red) * 255, double(c.green) * 255, double(c.blue) * 255, double(c.alpha));
}
// Refuses null, NaN and infinity but accepts finite values outside 0..1, which setSource clamps
// when drawing.
bool colorOk(const DRAWBOT_ColorRGBA* c) {
  return c && std::isfinite(c->red) && std::isfinite(c->green) && std::isfinite(c->blue) && std::isfinite(c->alpha);
}
// Clamps each channel to 0..1, so 1.5 paints as 1 and -0.2 as 0, while the pen or brush keeps the
// value it was given.
void setSource(cairo_t* cr, const DRAWBOT_ColorRGBA& c) {
  auto ch = [](float v) { return std::fmin(1.0, std::fmax(0.0, double(v))); };
  cairo_set_source_rgba(cr, ch(c.red), ch(c.green), ch(c.blue), ch(c.alpha));
}

// Common end of the pen, brush and font constructors: checks the supplier, asks for a fault, then
// moves a copy to the registry and counts it. The caller must already have checked out and set it
// to null, because the early returns here do not write it.
template <typename T>
DRAWBOT_Err keep(const char* call, DRAWBOT_SupplierRef supplier, T object, char kind, DRAWBOT_ObjectRef* out) {
  if (!drawingOf(supplier)) return kDRAWBOT_Err_BAD_PARAMETER;
  if (DRAWBOT_Err e = H().faults.callFails(call)) return e;
  T* kept = H().ui.keepObject(std::make_unique<T>(object), kind);
  H().counts.add("drawbot-object");
  *out = reinterpret_cast<DRAWBOT_ObjectRef>(kept);
  return kDRAWBOT_Err_NONE;
}

// The colour is checked before logging because colorText reads through the pointer, so a call with
// a bad colour or width leaves no log line.
DRAWBOT_Err newPen(DRAWBOT_SupplierRef supplier, const DRAWBOT_ColorRGBA* color, float size, DRAWBOT_PenRef* pen) {
  if (!pen) return kDRAWBOT_Err_BAD_PARAMETER;
  *pen = nullptr;
  if (!colorOk(color) || !std::isfinite(size) || size < 0) return kDRAWBOT_Err_BAD_PARAMETER;
  H().calls.add("DRAWBOT NewPen " + colorText(*color) + fmt(" width=%g", double(size)));
  return keep("NewPen", supplier, Pen{*color, size}, kPenKind, pen);
}

DRAWBOT_Err newBrush(DRAWBOT_SupplierRef supplier, const DRAWBOT_ColorRGBA* color, DRAWBOT_BrushRef* brush) {
  if (!brush) return kDRAWBOT_Err_BAD_PARAMETER;
  *brush = nullptr;
  if (!colorOk(color)) return kDRAWBOT_Err_BAD_PARAMETER;
  H().calls.add("DRAWBOT NewBrush " + colorText(*color));
  return keep("NewBrush", supplier, Brush{*color}, kBrushKind, brush);
}

DRAWBOT_Err defaultFontSize(DRAWBOT_SupplierRef supplier, float* size) {
  H().calls.add("DRAWBOT GetDefaultFontSize");
  if (!size || !drawingOf(supplier)) return kDRAWBOT_Err_BAD_PARAMETER;
  if (DRAWBOT_Err e = H().faults.callFails("GetDefaultFontSize")) return e;
  *size = H().ui.defaultFontSize;
  return kDRAWBOT_Err_NONE;
}

// The size is logged before its range is checked, so a refused size such as 0 or NaN still appears
// in the log. Accepted sizes are above 0 and up to 1000.
DRAWBOT_Err newDefaultFont(DRAWBOT_SupplierRef supplier, float size, DRAWBOT_FontRef* font) {
  if (!font) return kDRAWBOT_Err_BAD_PARAMETER;
  *font = nullptr;
  H().calls.add(fmt("DRAWBOT NewDefaultFont %g", double(size)));
  if (!std::isfinite(size) || size <= 0 || size > 1000) return kDRAWBOT_Err_BAD_PARAMETER;
  return keep("NewDefaultFont", supplier, Font{size}, kFontKind, font);
}

// Saves cairo's whole graphics state, clip and transform included. The depth is kept per drawing,
// while the "drawbot-state" count runs across drawings, so a push left unpopped when its drawing
// ends still shows in the count.
DRAWBOT_Err pushState(DRAWBOT_SurfaceRef surface) {
  H().calls.add("DRAWBOT PushStateStack");
  Drawing* d = drawingOf(surface);
  if (!d) return kDRAWBOT_Err_BAD_PARAMETER;
  cairo_save(d->cr.get());
  ++d->depth;
  H().counts.add("drawbot-state");
  return kDRAWBOT_Err_NONE;
}

DRAWBOT_Err popState(DRAWBOT_SurfaceRef surface) {
  H().calls.add("DRAWBOT PopStateStack");
  Drawing* d = drawingOf(surface);
  // An unmatched cairo_restore would put the context into a lasting error state in which later
  // drawing does nothing, so a pop at depth 0 is refused here.
  if (!d || d->depth == 0) return kDRAWBOT_Err_BAD_PARAMETER;
  cairo_restore(d->cr.get());
  --d->depth;
  H().counts.add("drawbot-state", -1);
  return kDRAWBOT_Err_NONE;
}

// Cairo intersects the new rectangle with the clip in force, so clips can only shrink. popState is
// the way back to a larger one.
DRAWBOT_Err clip(DRAWBOT_SurfaceRef surface, const DRAWBOT_RectF32* r) {
  if (!r) return kDRAWBOT_Err_BAD_PARAMETER;
  H().calls.add(fmt("DRAWBOT Clip %g %g %g %g", r->left, r->top, r->width, r->height));
  Drawing* d = drawingOf(surface);
  if (!d) return kDRAWBOT_Err_BAD_PARAMETER;
  cairo_rectangle(d->cr.get(), r->left, r->top, r->width, r->height);
  cairo_clip(d->cr.get());
  return kDRAWBOT_Err_NONE;
}

DRAWBOT_Err transform(DRAWBOT_SurfaceRef surface, const DRAWBOT_MatrixF32* m) {
  if (!m) return kDRAWBOT_Err_BAD_PARAMETER;
  H().calls.add(fmt("DRAWBOT Transform %g %g %g %g %g %g", m->a, m->b, m->c, m->d, m->tx, m->ty));
  Drawing* d = drawingOf(surface);
  if (!d) return kDRAWBOT_Err_BAD_PARAMETER;
  cairo_matrix_t cm;
  cairo_matrix_init(&cm, m->a, m->b, m->c, m->d, m->tx, m->ty);
  // Tests whether the matrix can be inverted, since applying one that cannot, such as a zero
  // scale, would put the cairo context into a lasting error state.
  if (cairo_matrix_invert(&cm) != CAIRO_STATUS_SUCCESS) return kDRAWBOT_Err_BAD_PARAMETER;
  // The inversion above overwrote cm in place, so the matrix is built again before use.
  cairo_matrix_init(&cm, m->a, m->b, m->c, m->d, m->tx, m->ty);
  // Combines with the transform already in force and does not replace it, so the canvas scale set
  // by the Drawing constructor is kept.
  cairo_transform(d->cr.get(), &cm);
  return kDRAWBOT_Err_NONE;
}

DRAWBOT_Err drawImage(DRAWBOT_SurfaceRef surface, DRAWBOT_ImageRef image, const DRAWBOT_PointF32* origin,
                      float opacity) {
  if (!origin) return kDRAWBOT_Err_BAD_PARAMETER;
  H().calls.add(fmt("DRAWBOT DrawImage %g %g opacity=%g", origin->x, origin->y, opacity));
  Drawing* d = drawingOf(surface);
  // The image reference must be known to the registry before the cast below, since its surface is
  // read straight away.
  if (!d || !H().ui.hasObject(image, kImageKind)) return kDRAWBOT_Err_BAD_PARAMETER;
  auto* img = reinterpret_cast<Image*>(image);
  cairo_set_source_surface(d->cr.get(), img->surface.get(), origin->x, origin->y);
  // Opacity is clamped to 0..1. A NaN becomes 0, because fmax returns its other operand, and the
  // image is then invisible.
  cairo_paint_with_alpha(d->cr.get(), std::fmin(1.0, std::fmax(0.0, double(opacity))));
  return kDRAWBOT_Err_NONE;
}

// A set reportedScale wins over the canvas's own scale, which changes what the plug-in is told
// without changing how the canvas is drawn.
DRAWBOT_Err screenScale(DRAWBOT_SurfaceRef surface, float* scale) {
  H().calls.add("DRAWBOT GetTransformToScreenScale");
  Drawing* d = drawingOf(surface);
  if (!d || !scale) return kDRAWBOT_Err_BAD_PARAMETER;
  if (DRAWBOT_Err e = H().faults.callFails("GetTransformToScreenScale")) return e;
  *scale = H().ui.reportedScale ? *H().ui.reportedScale : float(d->canvas->scale());
  return kDRAWBOT_Err_NONE;
}

Path* pathOf(DRAWBOT_PathRef ref) {
  return H().ui.hasObject(ref, kPathKind) ? reinterpret_cast<Path*>(ref) : nullptr;
}
// Every path-building call ends here, so this is where an unknown path reference is refused.
// Points are stored as given; the transform that counts is the one in force when the path is
// filled or stroked.
DRAWBOT_Err addSegment(DRAWBOT_PathRef ref, PathSegment s) {
  Path* p = pathOf(ref);
  if (!p) return kDRAWBOT_Err_BAD_PARAMETER;
  p->segments.push_back(s);
  return kDRAWBOT_Err_NONE;
}
DRAWBOT_Err moveTo(DRAWBOT_PathRef p, float x, float y) { return addSegment(p, {'M', {x, y}}); }
DRAWBOT_Err lineTo(DRAWBOT_PathRef p, float x, float y) { return addSegment(p, {'L', {x, y}}); }
DRAWBOT_Err bezierTo(DRAWBOT_PathRef p, const DRAWBOT_PointF32* c1, const DRAWBOT_PointF32* c2,
                     const DRAWBOT_PointF32* e) {
  if (!c1 || !c2 || !e) return kDRAWBOT_Err_BAD_PARAMETER;
  return addSegment(p, {'C', {c1->x, c1->y, c2->x, c2->y, e->x, e->y}});
}
// Records four corners and a close. Left 10, top 20, width 30, height 40 gives M 10 20, L 40 20, L
// 40 60, L 10 60, Z. Only the first step is tested because the others use the same reference,
// which is valid once that one has passed.
DRAWBOT_Err addRect(DRAWBOT_PathRef p, const DRAWBOT_RectF32* r) {
  if (!r) return kDRAWBOT_Err_BAD_PARAMETER;
  if (DRAWBOT_Err e = moveTo(p, r->left, r->top)) return e;
  lineTo(p, r->left + r->width, r->top);
  lineTo(p, r->left + r->width, r->top + r->height);
  lineTo(p, r->left, r->top + r->height);
  return addSegment(p, {'Z', {}});
}
DRAWBOT_Err closePath(DRAWBOT_PathRef p) { return addSegment(p, {'Z', {}}); }
// Kept as its start, its end and the arc between ('A': centre, radius, start, sweep).
DRAWBOT_Err addArc(DRAWBOT_PathRef p, const DRAWBOT_PointF32* c, float radius, float start, float sweep) {
  if (!c || !std::isfinite(radius) || radius < 0 || !std::isfinite(start) || !std::isfinite(sweep))
    return kDRAWBOT_Err_BAD_PARAMETER;
  return addSegment(p, {'A', {c->x, c->y, radius, start, sweep}});
}

// Replays the recorded steps as cairo's current path, dropping whatever path was there before. The
// Path itself is not changed, so it can be drawn any number of times.
void tracePath(cairo_t* cr, const Path& p) {
  cairo_new_path(cr);
  for (const PathSegment& s : p.segments) {
    switch (s.op) {
      case 'M': cairo_move_to(cr, s.v[0], s.v[1]); break;
      case 'L': cairo_line_to(cr, s.v[0], s.v[1]); break;
      case 'C': cairo_curve_to(cr, s.v[0], s.v[1], s.v[2], s.v[3], s.v[4], s.v[5]); break;
      case 'Z': cairo_close_path(cr); break;
      case 'A': {
        // Start and sweep are in degrees and cairo takes radians. Start 0 with sweep 90 runs from
        // 0 to pi/2.
        const double a0 = double(s.v[3]) * M_PI / 180, a1 = double(s.v[3] + s.v[4]) * M_PI / 180;
        // The sign of the sweep picks the direction. cairo_arc would raise an end angle below the
        // start by full turns, so start 90 with sweep -90 would draw the other 270 degrees.
        if (s.v[4] >= 0)
          cairo_arc(cr, s.v[0], s.v[1], s.v[2], a0, a1);
        else
          cairo_arc_negative(cr, s.v[0], s.v[1], s.v[2], a0, a1);
        break;
      }
    }
  }
}

// Writes the path on one line for the log, for example "M 10 20 L 40 20 Z". An empty path gives an
// empty string, which is why the trailing space is removed only when there is text.
std::string pathText(const Path& p) {
  std::string out;
  for (const PathSegment& s : p.segments) {
    const int n = s.op == 'M' || s.op == 'L' ? 2 : s.op == 'C' ? 6 : s.op == 'A' ? 5 : 0;
    out += s.op;
    for (int i = 0; i < n; ++i) out += fmt(" %g", double(s.v[i]));
    out += ' ';
  }
  if (!out.empty()) out.pop_back();
  return out;
}

DRAWBOT_Err paintRect(DRAWBOT_SurfaceRef surface, const DRAWBOT_ColorRGBA* color, const DRAWBOT_RectF32* r) {
  if (!colorOk(color) || !r) return kDRAWBOT_Err_BAD_PARAMETER;
  H().calls.add("DRAWBOT PaintRect " + colorText(*color) +
                fmt(" rect %g %g %g %g", double(r->left), double(r->top), double(r->width), double(r->height)));
  Drawing* d = drawingOf(surface);
  if (!d) return kDRAWBOT_Err_BAD_PARAMETER;
  cairo_t* cr = d->cr.get();
  // Starts from an empty path so that points left by an earlier call are not filled along with the
  // rectangle. cairo_fill clears the path again afterwards.
  cairo_new_path(cr);
  cairo_rectangle(cr, r->left, r->top, r->width, r->height);
  setSource(cr, *color);
  cairo_fill(cr);
  return kDRAWBOT_Err_NONE;
}

DRAWBOT_Err fillPath(DRAWBOT_SurfaceRef surface, DRAWBOT_BrushRef brush, DRAWBOT_PathRef path, DRAWBOT_FillType fill) {
  Drawing* d = drawingOf(surface);
  const Path* p = pathOf(path);
  // All three references are checked before the log line is written, because that line reads the
  // brush colour and the path steps. A bad one gets a fixed text in its place.
  if (!d || !p || !H().ui.hasObject(brush, kBrushKind)) {
    H().calls.add("DRAWBOT FillPath (bad reference)");
    return kDRAWBOT_Err_BAD_PARAMETER;
  }
  const Brush& b = *reinterpret_cast<const Brush*>(brush);
  H().calls.add("DRAWBOT FillPath " + colorText(b.color) + fmt(" fill=%d path ", fill) + pathText(*p));
  cairo_t* cr = d->cr.get();
  tracePath(cr, *p);
  // Any fill value other than even-odd falls back to the winding rule. The rule is set on each
  // call because cairo keeps it between fills.
  cairo_set_fill_rule(cr, fill == kDRAWBOT_FillType_EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  setSource(cr, b.color);
  cairo_fill(cr);
  return kDRAWBOT_Err_NONE;
}

// Works like fillPath with a pen. The line width is set before stroking each time because cairo
// keeps the last one used on the context.
DRAWBOT_Err strokePath(DRAWBOT_SurfaceRef surface, DRAWBOT_PenRef pen, DRAWBOT_PathRef path) {
  Drawing* d = drawingOf(surface);
  const Path* p = pathOf(path);
  if (!d || !p || !H().ui.hasObject(pen, kPenKind)) {
    H().calls.add("DRAWBOT StrokePath (bad reference)");
    return kDRAWBOT_Err_BAD_PARAMETER;
  }
  const Pen& n = *reinterpret_cast<const Pen*>(pen);
  H().calls.add("DRAWBOT StrokePath " + colorText(n.color) + fmt(" width=%g path ", double(n.size)) + pathText(*p));
  cairo_t* cr = d->cr.get();
  tracePath(cr, *p);
  cairo_set_line_width(cr, n.size);
  setSource(cr, n.color);
  cairo_stroke(cr);
  return kDRAWBOT_Err_NONE;
}

DRAWBOT_Err clipBounds(DRAWBOT_SurfaceRef surface, DRAWBOT_Rect32* out) {
  H().calls.add("DRAWBOT GetClipBounds");
  Drawing* d = drawingOf(surface);
  if (!d || !out) return kDRAWBOT_Err_BAD_PARAMETER;
  if (DRAWBOT_Err e = H().faults.callFails("GetClipBounds")) return e;
  double x0, y0, x1, y1;
  // The extents come back in the coordinates of the current transform, so the same clip reads
  // differently after a call to transform.
  cairo_clip_extents(d->cr.get(), &x0, &y0, &x1, &y1);
  // The host's window reaches left of the frame over the label column: its clip may start there.
  if (d->depth == 0 && H().ui.clipLeft) x0 = *H().ui.clipLeft;
  // Edges are rounded outwards so that the result covers the whole clip: 1.2 to 9.1 gives left 1
  // and width 10 - 1 = 9. With clipLeft at -50 and a right edge of 200, left is -50 and width 250.
  out->left = int32_t(std::floor(x0));
  out->top = int32_t(std::floor(y0));
  out->width = int32_t(std::ceil(x1)) - out->left;
  out->height = int32_t(std::ceil(y1)) - out->top;
  return kDRAWBOT_Err_NONE;
}

// Draws one line of text with its baseline at origin->y. The UTF-16 input is converted once, and
// the same UTF-8 text is logged, measured and shown.
DRAWBOT_Err drawString(DRAWBOT_SurfaceRef surface, DRAWBOT_BrushRef brush, DRAWBOT_FontRef font, const uint16_t* text,
                       const DRAWBOT_PointF32* origin, DRAWBOT_TextAlignment align, DRAWBOT_TextTruncation truncation,
                       float truncationWidth) {
  Drawing* d = drawingOf(surface);
  if (!d || !text || !origin || !H().ui.hasObject(brush, kBrushKind) || !H().ui.hasObject(font, kFontKind)) {
    H().calls.add("DRAWBOT DrawString (bad reference)");
    return kDRAWBOT_Err_BAD_PARAMETER;
  }
  const Brush& b = *reinterpret_cast<const Brush*>(brush);
  const Font& f = *reinterpret_cast<const Font*>(font);
  const std::string utf8 = utf8Of(text);
  H().calls.add("DRAWBOT DrawString \"" + utf8 + "\" " + colorText(b.color) +
                fmt(" at %g %g size=%g align=%d trunc=%d %g", double(origin->x), double(origin->y), double(f.size),
                    align, truncation, double(truncationWidth)));
  cairo_t* cr = d->cr.get();
  cairo_select_font_face(cr, kUiFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, f.size);
  cairo_text_extents_t ext;
  // Measured after the face and size are set, since the advance depends on both.
  cairo_text_extents(cr, utf8.c_str(), &ext);
  double x = origin->x;
  // Alignment moves the starting point by the measured advance. With an advance of 40 and x = 100,
  // centred text starts at 80 and right-aligned text at 60.
  if (align == kDRAWBOT_TextAlignment_Center) x -= ext.x_advance / 2;
  if (align == kDRAWBOT_TextAlignment_Right) x -= ext.x_advance;
  cairo_new_path(cr);
  cairo_move_to(cr, x, origin->y);
  setSource(cr, b.color);
  cairo_show_text(cr, utf8.c_str());
  return kDRAWBOT_Err_NONE;
}

// The suite tables are filled by position, so the order of the functions must match the order of
// the fields in the suite structures.
const DRAWBOT_DrawbotSuite1 drawSuite{getSupplier, getSurface};
const DRAWBOT_SurfaceSuite1 surfaceSuite1{pushState,  popState,   clip,       transform, drawImage,
                                          paintRect,  fillPath,   strokePath, clipBounds, drawString};
// Version 2 is version 1 with screenScale added at the end; both share the same functions, so a
// plug-in gets the same drawing from either.
const DRAWBOT_SurfaceSuite2 surfaceSuite2{pushState,  popState,   clip,       transform,  drawImage,  paintRect,
                                          fillPath,   strokePath, clipBounds, drawString, screenScale};
const DRAWBOT_PathSuite1 pathSuite{moveTo, lineTo, bezierTo, addRect, closePath, addArc};

}  // namespace

// 64-bit FNV-1a: each byte is XORed in before the multiplication, and overflow wraps as unsigned
// arithmetic does. Empty input returns the starting constant. Changing anything here changes the
// image hashes in the call log.
uint64_t fnv1a64(const void* data, std::size_t size) {
  uint64_t h = 0xcbf29ce484222325ull;
  const auto* p = static_cast<const uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

// Sizes below 1 become 1 and a scale that is zero, negative or NaN becomes 1, so the surface has
// at least one pixel each way. The 16-bit background is painted opaque, with 65535 as full
// intensity.
Canvas::Canvas(int width, int height, double scale, uint16_t red, uint16_t green, uint16_t blue)
    : width_(width > 0 ? width : 1), height_(height > 0 ? height : 1), scale_(scale > 0 ? scale : 1.0) {
  surface_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth(), pixelHeight()));
  const CairoContext cr(cairo_create(surface()));
  cairo_set_source_rgb(cr.get(), red / 65535.0, green / 65535.0, blue / 65535.0);
  cairo_paint(cr.get());
}

// Rounded up so that a partly covered last column still has a pixel: width 101 at scale 1.5 is
// 151.5 and gives 152.
int Canvas::pixelWidth() const { return int(std::ceil(width_ * scale_)); }
int Canvas::pixelHeight() const { return int(std::ceil(height_ * scale_)); }

// Takes device pixels, not panel units, and returns 0 outside the canvas, the same as for a fully
// transparent pixel. The result has red in the top byte and alpha in the lowest.
uint32_t Canvas::rgba(int x, int y) const {
  if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return 0;
  cairo_surface_flush(surface());
  const uint8_t* row = cairo_image_surface_get_data(surface()) + std::size_t(y) * cairo_image_surface_get_stride(surface());
  const uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
  const uint32_t a = p >> 24;
  // Undoes the premultiplication with rounding, and avoids dividing by zero when alpha is 0. Low
  // alpha loses precision: 200 at alpha 128 is stored as 100 and reads back as (25500 + 64) / 128
  // = 199.
  auto un = [a](uint32_t c) { return a ? (c * 255 + a / 2) / a : 0; };
  return (un((p >> 16) & 0xFF) << 24) | (un((p >> 8) & 0xFF) << 16) | (un(p & 0xFF) << 8) | a;
}

bool Canvas::writePng(const std::string& path, std::string& error) const {
  cairo_surface_flush(surface());
  return replaceWithPng(surface(), path, error);
}

// The call is qualified with host:: because the member name hides the free function that writes
// the surface.
bool Canvas::writePng(NewFile& file, std::string& error) const {
  cairo_surface_flush(surface());
  return host::writePng(surface(), file, error);
}

// Scales the context once, so plug-ins draw in panel units while the surface holds screen pixels:
// at scale 2, x = 10 lands on pixel 20. Registering the address is what makes references to this
// drawing valid. The canvas must outlive the drawing, since the destructor uses it.
Drawing::Drawing(Canvas& canvas) : canvas(&canvas), cr(cairo_create(canvas.surface())) {
  cairo_scale(cr.get(), canvas.scale(), canvas.scale());
  Host::current().ui.knowObject(this, kDrawingKind);
}

// Flushes so that the pixels are complete when the canvas is read, then removes the address. From
// then on drawingOf refuses supplier and surface references the plug-in has kept.
Drawing::~Drawing() {
  cairo_surface_flush(canvas->surface());
  Host::current().ui.removeObject(this, kDrawingKind);
}

DRAWBOT_DrawRef drawRef(Drawing* drawing) { return reinterpret_cast<DRAWBOT_DrawRef>(drawing); }

// Changes the live table in host.ui, the one whose address installDrawbotSuites registers. A
// plug-in has to test these entries for null before calling them.
void UiState::setLayoutQueriesPresent(bool present) {
  supplierSuite.SupportsPixelLayoutBGRA = present ? querySupportsBGRA : nullptr;
  supplierSuite.PrefersPixelLayoutBGRA = present ? queryPrefersBGRA : nullptr;
  supplierSuite.SupportsPixelLayoutARGB = present ? querySupportsARGB : nullptr;
  supplierSuite.PrefersPixelLayoutARGB = present ? queryPrefersARGB : nullptr;
}

void installDrawbotSuites(Host& host) {
  // Fills the whole table, so the four layout queries are present after this whatever
  // setLayoutQueriesPresent did earlier; call that one afterwards.
  host.ui.supplierSuite =
      DRAWBOT_SupplierSuite1{newImageFromBuffer, newPath, querySupportsBGRA, queryPrefersBGRA, querySupportsARGB,
                             queryPrefersARGB,
                             releaseObject,
                             newPen,
                             newBrush,
                             defaultFontSize,
                             newDefaultFont};
  host.suites.add(kDRAWBOT_DrawSuite, kDRAWBOT_DrawSuite_Version1, &drawSuite);
  // This table is registered from inside the host and not from a constant like the others, because
  // its entries can change per host.
  host.suites.add(kDRAWBOT_SupplierSuite, kDRAWBOT_SupplierSuite_Version1, &host.ui.supplierSuite);
  host.suites.add(kDRAWBOT_SurfaceSuite, kDRAWBOT_SurfaceSuite_Version1, &surfaceSuite1);
  host.suites.add(kDRAWBOT_SurfaceSuite, kDRAWBOT_SurfaceSuite_Version2, &surfaceSuite2);
  host.suites.add(kDRAWBOT_PathSuite, kDRAWBOT_PathSuite_Version1, &pathSuite);
}

}  // namespace host
