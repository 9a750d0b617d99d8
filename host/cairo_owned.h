// Owners of cairo objects: each frees its object when it goes out of scope, also when a
// caller returns early.
#pragma once
#include <cairo.h>

#include <memory>

namespace host {

struct CairoSurfaceDestroy {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using CairoSurface = std::unique_ptr<cairo_surface_t, CairoSurfaceDestroy>;

struct CairoContextDestroy {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using CairoContext = std::unique_ptr<cairo_t, CairoContextDestroy>;

}  // namespace host
