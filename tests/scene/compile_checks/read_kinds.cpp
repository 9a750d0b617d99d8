// Built by the tests with -fsyntax-only: as it stands every read names a row of the kind it
// expects and the file compiles; with FL_WRONG_KIND set to 1..4 one read meets a row of
// another kind, and the build must stop on the reader's constraint.
#include "scene/track_reader.h"
#include "tables/main_table.h"
#include "tables/particle_table.h"

#ifndef FL_WRONG_KIND
#define FL_WRONG_KIND 0
#endif

void readKinds(const fl::TrackReader& r, float (&rgb)[3]) {
  using P = fl::ParticleParam;
#if FL_WRONG_KIND == 1
  r.colour<P::ParticleColor>(rgb);  // a popup
#elif FL_WRONG_KIND == 2
  (void)r.number<P::TextureRatio>();  // a check box
#elif FL_WRONG_KIND == 3
  (void)r.popup<P::Color>();  // a colour
#elif FL_WRONG_KIND == 4
  (void)fl::popupItems<fl::MainParam::Quality>;
  (void)fl::popupItems<fl::MainParam::ShutterAngle>;  // a float slider
#else
  r.colour<P::Color>(rgb);
  (void)r.number<P::Size>();
  (void)r.popup<P::ParticleColor>();
  (void)r.check<P::TextureRatio>();
  (void)fl::popupItems<fl::MainParam::Quality>;
#endif
}
