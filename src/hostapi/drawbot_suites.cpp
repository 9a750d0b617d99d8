/*
 * Connects the effect's custom UI to the host's drawing interface. The DrawbotSuites constructor
 * turns a UI context into a drawing reference, and that into the supplier and surface to draw
 * with; valid is set last, so test it before using them. The theme query and the UI registration
 * stand apart from that object and treat a missing host service as a normal case.
 */
#include "hostapi/drawbot_suites.h"

#include <cmath>

#include "platform/log.h"

namespace fl {

DrawbotSuites::DrawbotSuites(PF_InData* in, PF_ContextH context, int32_t version)
    : draw(in, kDRAWBOT_DrawSuite, kDRAWBOT_DrawSuite_Version1),
      supplier(in, kDRAWBOT_SupplierSuite, kDRAWBOT_SupplierSuite_Version1),
      surface(in, kDRAWBOT_SurfaceSuite, version),
      path(in, kDRAWBOT_PathSuite, kDRAWBOT_PathSuite_Version1),
      surfaceVersion(version) {
  ScopedSuite<PF_EffectCustomUISuite2> ui(in, kPFEffectCustomUISuite, kPFEffectCustomUISuiteVersion2);
  if (!ui || !draw || !supplier || !surface || !path) return;
  if (!ui->PF_GetDrawingReference || !draw->GetSupplier || !draw->GetSurface) return;
  DRAWBOT_DrawRef drawing = nullptr;
  if (ui->PF_GetDrawingReference(context, &drawing) != PF_Err_NONE || !drawing) return;
  DRAWBOT_SupplierRef sup = nullptr;
  DRAWBOT_SurfaceRef sur = nullptr;
  if (draw->GetSupplier(drawing, &sup) != kDRAWBOT_Err_NONE || draw->GetSurface(drawing, &sur) != kDRAWBOT_Err_NONE ||
      !sup || !sur)
    return;
  supplierRef = sup;
  surfaceRef = sur;
  // GetTransformToScreenScale is reached through the version 2 layout, so the cast is made only
  // when that version or a later one was requested.
  const auto* surface2 = version > 1 ? reinterpret_cast<const DRAWBOT_SurfaceSuite2*>(surface.get()) : nullptr;
  if (surface2 && surface2->GetTransformToScreenScale) {
    float scale = 0.0f;
    // A failed call, or a scale that is not finite or not above 0.25, leaves uiScale as it was and
    // does not stop the object from becoming valid.
    if (surface2->GetTransformToScreenScale(sur, &scale) == kDRAWBOT_Err_NONE && std::isfinite(scale) && scale > 0.25f)
      uiScale = scale;
  }
  valid = 1;
}

DrawbotSuites::~DrawbotSuites() = default;

bool isLightTheme(PF_InData* in) {
  ScopedSuite<PFAppSuite1> app(in, kPFAppSuite, kPFAppSuiteVersion1);
  if (!app || !app->PF_AppGetBgColor) return false;
  PF_App_Color c{};
  if (app->PF_AppGetBgColor(&c) != PF_Err_NONE) return false;
  // Weighted brightness of 16-bit channels: a grey of 40000 gives about 0.61 and counts as light,
  // 36000 gives about 0.549 and does not.
  return (0.299 * c.red + 0.587 * c.green + 0.114 * c.blue) / 65535.0 > 0.55;
}

// Every path returns PF_Err_NONE; a failure is only logged, so callers cannot learn of it from the
// result.
PF_Err registerCustomUI(PF_InData* in) {
  if (!in || !in->inter.register_ui) {
    logLine("register_ui failed: %d (continuing without custom UI)", int(PF_Err_INVALID_CALLBACK));
    return PF_Err_NONE;
  }
  PF_CustomUIInfo info{};
  info.events = PF_CustomEFlag_EFFECT;
  const PF_Err err = in->inter.register_ui(in->effect_ref, &info);
  if (err != PF_Err_NONE) logLine("register_ui failed: %d (continuing without custom UI)", int(err));
  return PF_Err_NONE;
}

}  // namespace fl
