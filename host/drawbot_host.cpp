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

namespace host {
namespace {

// Kinds of the objects the host keeps track of.
constexpr char kDrawingKind = 'D', kImageKind = 'I', kPathKind = 'P';

Host& H() { return Host::current(); }

struct Image {
  CairoSurface surface;
};
struct PathSegment {
  char op;  // 'M', 'L', 'C', 'Z'
  float v[6];
};
struct Path {
  std::vector<PathSegment> segments;
};

std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* format, ...) {
  char buf[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

Drawing* drawingOf(const void* ref) {
  return H().ui.hasObject(ref, kDrawingKind) ? static_cast<Drawing*>(const_cast<void*>(ref)) : nullptr;
}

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

uint8_t premultiply(uint8_t c, uint8_t a) { return uint8_t((unsigned(c) * a + 127) / 255); }

DRAWBOT_Err newImageFromBuffer(DRAWBOT_SupplierRef supplier, int32_t width, int32_t height, int32_t rowBytes,
                               DRAWBOT_PixelLayout layout, const void* data, DRAWBOT_ImageRef* image) {
  if (!image) return kDRAWBOT_Err_BAD_PARAMETER;
  *image = nullptr;
  const bool sizeOk = width > 0 && height > 0 && width <= 16384 && height <= 16384 && rowBytes >= width * 4;
  H().calls.add(fmt("DRAWBOT NewImageFromBuffer %dx%d rowbytes=%d layout=%d hash=%016llx", width, height, rowBytes,
                    layout,
                    (unsigned long long)(sizeOk && data ? fnv1a64(data, std::size_t(rowBytes) * height) : 0)));
  if (!drawingOf(supplier) || !data || !sizeOk) return kDRAWBOT_Err_BAD_PARAMETER;
  if (layout != kDRAWBOT_PixelLayout_32BGRA_Straight && layout != kDRAWBOT_PixelLayout_32ARGB_Straight)
    return kDRAWBOT_Err_BAD_PARAMETER;
  if (DRAWBOT_Err e = H().faults.callFails("NewImageFromBuffer")) return e;
  CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  cairo_surface_t* s = surface.get();
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return kDRAWBOT_Err_GENERIC;
  cairo_surface_flush(s);
  uint8_t* dst = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const auto* src = static_cast<const uint8_t*>(data);
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = src + std::size_t(y) * rowBytes;
    auto* out = reinterpret_cast<uint32_t*>(dst + std::size_t(y) * stride);
    for (int x = 0; x < width; ++x, in += 4) {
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

DRAWBOT_Err releaseObject(DRAWBOT_ObjectRef object) {
  H().calls.add("DRAWBOT ReleaseObject");
  if (!H().ui.removeObject(object, kImageKind) && !H().ui.removeObject(object, kPathKind))
    return kDRAWBOT_Err_BAD_PARAMETER;
  H().counts.add("drawbot-object", -1);
  return kDRAWBOT_Err_NONE;
}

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
  if (!d || d->depth == 0) return kDRAWBOT_Err_BAD_PARAMETER;
  cairo_restore(d->cr.get());
  --d->depth;
  H().counts.add("drawbot-state", -1);
  return kDRAWBOT_Err_NONE;
}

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
  if (cairo_matrix_invert(&cm) != CAIRO_STATUS_SUCCESS) return kDRAWBOT_Err_BAD_PARAMETER;
  cairo_matrix_init(&cm, m->a, m->b, m->c, m->d, m->tx, m->ty);
  cairo_transform(d->cr.get(), &cm);
  return kDRAWBOT_Err_NONE;
}

DRAWBOT_Err drawImage(DRAWBOT_SurfaceRef surface, DRAWBOT_ImageRef image, const DRAWBOT_PointF32* origin,
                      float opacity) {
  if (!origin) return kDRAWBOT_Err_BAD_PARAMETER;
  H().calls.add(fmt("DRAWBOT DrawImage %g %g opacity=%g", origin->x, origin->y, opacity));
  Drawing* d = drawingOf(surface);
  if (!d || !H().ui.hasObject(image, kImageKind)) return kDRAWBOT_Err_BAD_PARAMETER;
  auto* img = reinterpret_cast<Image*>(image);
  cairo_set_source_surface(d->cr.get(), img->surface.get(), origin->x, origin->y);
  cairo_paint_with_alpha(d->cr.get(), std::fmin(1.0, std::fmax(0.0, double(opacity))));
  return kDRAWBOT_Err_NONE;
}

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
DRAWBOT_Err addRect(DRAWBOT_PathRef p, const DRAWBOT_RectF32* r) {
  if (!r) return kDRAWBOT_Err_BAD_PARAMETER;
  if (DRAWBOT_Err e = moveTo(p, r->left, r->top)) return e;
  lineTo(p, r->left + r->width, r->top);
  lineTo(p, r->left + r->width, r->top + r->height);
  lineTo(p, r->left, r->top + r->height);
  return addSegment(p, {'Z', {}});
}
DRAWBOT_Err closePath(DRAWBOT_PathRef p) { return addSegment(p, {'Z', {}}); }

const DRAWBOT_DrawbotSuite1 drawSuite{getSupplier, getSurface};
const DRAWBOT_SurfaceSuite1 surfaceSuite1{pushState, popState, clip, transform, drawImage};
const DRAWBOT_SurfaceSuite2 surfaceSuite2{pushState, popState, clip, transform, drawImage, screenScale};
const DRAWBOT_PathSuite1 pathSuite{moveTo, lineTo, bezierTo, addRect, closePath};

}  // namespace

uint64_t fnv1a64(const void* data, std::size_t size) {
  uint64_t h = 0xcbf29ce484222325ull;
  const auto* p = static_cast<const uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

Canvas::Canvas(int width, int height, double scale, uint16_t red, uint16_t green, uint16_t blue)
    : width_(width > 0 ? width : 1), height_(height > 0 ? height : 1), scale_(scale > 0 ? scale : 1.0) {
  surface_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth(), pixelHeight()));
  const CairoContext cr(cairo_create(surface()));
  cairo_set_source_rgb(cr.get(), red / 65535.0, green / 65535.0, blue / 65535.0);
  cairo_paint(cr.get());
}

int Canvas::pixelWidth() const { return int(std::ceil(width_ * scale_)); }
int Canvas::pixelHeight() const { return int(std::ceil(height_ * scale_)); }

uint32_t Canvas::rgba(int x, int y) const {
  if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return 0;
  cairo_surface_flush(surface());
  const uint8_t* row = cairo_image_surface_get_data(surface()) + std::size_t(y) * cairo_image_surface_get_stride(surface());
  const uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
  const uint32_t a = p >> 24;
  auto un = [a](uint32_t c) { return a ? (c * 255 + a / 2) / a : 0; };
  return (un((p >> 16) & 0xFF) << 24) | (un((p >> 8) & 0xFF) << 16) | (un(p & 0xFF) << 8) | a;
}

bool Canvas::writePng(const std::string& path, std::string& error) const {
  cairo_surface_flush(surface());
  const cairo_status_t st = cairo_surface_write_to_png(surface(), path.c_str());
  if (st != CAIRO_STATUS_SUCCESS) {
    error = "cannot write " + path + ": " + cairo_status_to_string(st);
    return false;
  }
  return true;
}

Drawing::Drawing(Canvas& canvas) : canvas(&canvas), cr(cairo_create(canvas.surface())) {
  cairo_scale(cr.get(), canvas.scale(), canvas.scale());
  Host::current().ui.knowObject(this, kDrawingKind);
}

Drawing::~Drawing() {
  cairo_surface_flush(canvas->surface());
  Host::current().ui.removeObject(this, kDrawingKind);
}

DRAWBOT_DrawRef drawRef(Drawing* drawing) { return reinterpret_cast<DRAWBOT_DrawRef>(drawing); }

void UiState::setLayoutQueriesPresent(bool present) {
  supplierSuite.SupportsPixelLayoutBGRA = present ? querySupportsBGRA : nullptr;
  supplierSuite.PrefersPixelLayoutBGRA = present ? queryPrefersBGRA : nullptr;
  supplierSuite.SupportsPixelLayoutARGB = present ? querySupportsARGB : nullptr;
  supplierSuite.PrefersPixelLayoutARGB = present ? queryPrefersARGB : nullptr;
}

void installDrawbotSuites(Host& host) {
  host.ui.supplierSuite =
      DRAWBOT_SupplierSuite1{newImageFromBuffer, newPath, querySupportsBGRA, queryPrefersBGRA, querySupportsARGB,
                             queryPrefersARGB,
                             releaseObject};
  host.suites.add(kDRAWBOT_DrawSuite, kDRAWBOT_DrawSuite_Version1, &drawSuite);
  host.suites.add(kDRAWBOT_SupplierSuite, kDRAWBOT_SupplierSuite_Version1, &host.ui.supplierSuite);
  host.suites.add(kDRAWBOT_SurfaceSuite, kDRAWBOT_SurfaceSuite_Version1, &surfaceSuite1);
  host.suites.add(kDRAWBOT_SurfaceSuite, kDRAWBOT_SurfaceSuite_Version2, &surfaceSuite2);
  host.suites.add(kDRAWBOT_PathSuite, kDRAWBOT_PathSuite_Version1, &pathSuite);
}

}  // namespace host
