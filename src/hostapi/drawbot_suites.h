// What every custom-UI drawing needs: the drawing suites, the supplier and surface of
// the current drawing, its screen scale, the panel theme, and the custom-UI registration.
#pragma once
#include <cstdint>

#include "hostapi/suites.h"
#include "drawbot.h"
#include "pf_custom_ui.h"

namespace fl {

struct DrawbotSuites {
  // surfaceVersion is 1 or 2; only version 2 can tell the screen scale.
  DrawbotSuites(PF_InData* in, PF_ContextH context, int32_t surfaceVersion);
  ~DrawbotSuites();
  DrawbotSuites(const DrawbotSuites&) = delete;
  DrawbotSuites& operator=(const DrawbotSuites&) = delete;

  // Destroyed in reverse order: Path, Surface, Supplier, Draw.
  ScopedSuite<DRAWBOT_DrawbotSuite1> draw;
  ScopedSuite<DRAWBOT_SupplierSuite1> supplier;
  // Held at the version asked for; version 2 only adds the scale query at its end.
  ScopedSuite<DRAWBOT_SurfaceSuite1> surface;
  ScopedSuite<DRAWBOT_PathSuite1> path;
  DRAWBOT_SupplierRef supplierRef = nullptr;
  DRAWBOT_SurfaceRef surfaceRef = nullptr;
  int32_t valid = 0;     // 1 when supplier and surface were obtained
  float uiScale = 1.0f;  // drawing units to screen pixels
  int32_t surfaceVersion;
};

// True when the host's panel background is light.
bool isLightTheme(PF_InData* in);

// Asks the host for a custom UI in the effect controls. A refusal is logged and the
// effect goes on without its drawn controls: always 0.
PF_Err registerCustomUI(PF_InData* in);

}  // namespace fl
