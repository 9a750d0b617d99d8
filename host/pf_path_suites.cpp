// "PF Path Query Suite" and "PF Path Data Suite": the masks of the effect's layer as paths, in
// the pixels of the call's downsampling, and any outline handed out (mask or text) measured
// by true arc length.
#include <cmath>

#include "host/aegp_view.h"
#include "host/effect.h"
#include "pf_path.h"

namespace host::aegp {
namespace {

// The layer of the effect making the call, and the effect itself; null members when unbound.
struct EffectView {
  LayerView layer;
  Effect* effect = nullptr;
};

// Goes from the effect_ref to its bound uid, then to its place in the project, then to the layer.
// The cast waits until both lookups succeed, so an unknown pointer is never used as an Effect.
// Callers test only the layer, because the effect is set whenever the layer is.
EffectView effectView(PF_ProgPtr effectRef) {
  EffectView v;
  const int64_t uid = H().bindings.uidOf(effectRef);
  EffectPlace place;
  if (uid == 0 || !findEffect(H().project, uid, place)) return v;
  v.layer = layerOf(layerHandle(place.compId, place.layerId));
  v.effect = static_cast<Effect*>(effectRef);  // a bound effect_ref is its Effect
  return v;
}

// A downsample factor num / den; an unusable one counts as 1.
double factor(const PF_RationalScale& r) { return (r.den == 0 || r.num <= 0) ? 1.0 : double(r.num) / double(r.den); }

A_Err numPaths(PF_ProgPtr effectRef, A_long* numP) {
  // Results are cleared first, so a call that fails still leaves a defined value. The other calls
  // here with results do the same.
  if (numP) *numP = 0;
  // An error from enter() takes precedence over a bad argument.
  if (A_Err e = enter("PF_NumPaths")) return e;
  const EffectView v = effectView(effectRef);
  if (!numP || !v.layer.layer) return A_Err_PARAMETER;
  *numP = A_long(v.layer.layer->masks.size());
  return A_Err_NONE;
}

// Indexes run from 0 to one less than PF_NumPaths reports, in mask order. The id returned is what
// PF_CheckoutPath looks for.
A_Err pathInfo(PF_ProgPtr effectRef, A_long index, PF_PathID* idP) {
  if (idP) *idP = 0;
  if (A_Err e = enter("PF_PathInfo")) return e;
  const EffectView v = effectView(effectRef);
  if (!idP || !v.layer.layer || index < 0 || std::size_t(index) >= v.layer.layer->masks.size()) return A_Err_PARAMETER;
  *idP = pathIdOf(v.layer.layer->masks[std::size_t(index)]);
  return A_Err_NONE;
}

// Hands out a snapshot that the same effect must check in. An unknown id is not an error, so
// callers have to test the pointer as well as the result.
A_Err checkoutPath(PF_ProgPtr effectRef, PF_PathID id, A_long what, A_long, A_u_long scale, PF_PathOutlinePtr* pathPP) {
  if (pathPP) *pathPP = nullptr;
  if (A_Err e = enter("PF_CheckoutPath")) return e;
  const EffectView v = effectView(effectRef);
  // A zero scale is refused because it divides below: 50 over a scale of 25 gives 2.0.
  if (!pathPP || !v.layer.layer || scale == 0) return A_Err_PARAMETER;
  for (const Mask& m : v.layer.layer->masks) {
    // Id 0 stands for no path, as in PF_PathInfo's cleared result, so it never matches a mask.
    if (pathIdOf(m) != id || id == 0) continue;
    const PF_InData& in = v.effect->inData();
    *pathPP = H().paths.checkout(effectRef, outlineAt(m.outline, double(what) / double(scale), factor(in.downsample_x),
                                                      factor(in.downsample_y)));
    break;
  }
  return A_Err_NONE;  // no such path: no outline
}

// Only the effect that checked the outline out can return it; outlines of a text set are refused.
// The path id and the flag are ignored.
A_Err checkinPath(PF_ProgPtr effectRef, PF_PathID, PF_PathBoolean, PF_PathOutlinePtr pathP) {
  if (A_Err e = enter("PF_CheckinPath")) return e;
  return H().paths.checkin(effectRef, pathP) ? A_Err_NONE : A_Err_PARAMETER;
}

// Reports open when the call fails. The effect is not consulted, so mask and text outlines both
// work.
A_Err pathIsOpen(PF_ProgPtr, PF_PathOutlinePtr pathP, PF_PathBoolean* openP) {
  if (openP) *openP = 1;
  if (A_Err e = enter("PF_PathIsOpen")) return e;
  // The shared pointer keeps the outline alive to the end of the call, even if it is checked in
  // meanwhile.
  const auto outline = H().paths.outline(pathP);
  if (!openP || !outline) return A_Err_PARAMETER;
  *openP = outline->open ? 1 : 0;
  return A_Err_NONE;
}

A_Err pathNumSegments(PF_ProgPtr, PF_PathOutlinePtr pathP, A_long* numP) {
  if (numP) *numP = 0;
  if (A_Err e = enter("PF_PathNumSegments")) return e;
  const auto outline = H().paths.outline(pathP);
  if (!numP || !outline) return A_Err_PARAMETER;
  const int64_t n = segmentCount(*outline);
  // The count is 64-bit, so one too large for the result is refused, not cut short.
  if (n > 0x7FFFFFFF) return A_Err_PARAMETER;
  *numP = A_long(n);
  return A_Err_NONE;
}

// `frequency` must be at least 1 but does not alter the table, which is measured from the segment
// alone. The table lives until PF_PathCleanupSegLength.
A_Err prepareSegLength(PF_ProgPtr, PF_PathOutlinePtr pathP, A_long seg, A_long frequency, PF_PathSegPrepPtr* prepPP) {
  if (prepPP) *prepPP = nullptr;
  if (A_Err e = enter("PF_PathPrepareSegLength")) return e;
  const auto outline = H().paths.outline(pathP);
  if (!prepPP || !outline || seg < 0 || seg >= segmentCount(*outline) || frequency < 1) return A_Err_PARAMETER;
  *prepPP = H().paths.newPrep(pathP, seg, measure(segmentOf(*outline, seg)));
  return A_Err_NONE;
}

A_Err getSegLength(PF_ProgPtr, PF_PathOutlinePtr pathP, A_long seg, PF_PathSegPrepPtr* prepPP, PF_PathFpLong* lengthP) {
  if (lengthP) *lengthP = 0;
  if (A_Err e = enter("PF_PathGetSegLength")) return e;
  // The table must have been prepared for this very outline and segment; one made for segment 2 is
  // refused for segment 3. The outline itself is not looked up.
  const auto m = prepPP ? H().paths.prep(*prepPP, pathP, seg) : nullptr;
  if (!lengthP || !m) return A_Err_PARAMETER;
  *lengthP = m->length;
  return A_Err_NONE;
}

// Here the table comes before the segment number, the reverse of the other segment calls. `length`
// is passed on without a range check.
A_Err evalSegLength(PF_ProgPtr, PF_PathOutlinePtr pathP, PF_PathSegPrepPtr* prepPP, A_long seg, PF_PathFpLong length,
                    PF_PathFpLong* xP, PF_PathFpLong* yP) {
  if (xP) *xP = 0;
  if (yP) *yP = 0;
  if (A_Err e = enter("PF_PathEvalSegLength")) return e;
  const auto m = prepPP ? H().paths.prep(*prepPP, pathP, seg) : nullptr;
  if (!xP || !yP || !m) return A_Err_PARAMETER;
  pointAtLength(*m, length, *xP, *yP);
  return A_Err_NONE;
}

// The caller's handle is cleared only on success, so repeating the call with it is refused. After
// a mismatch both handle and table remain.
A_Err cleanupSegLength(PF_ProgPtr, PF_PathOutlinePtr pathP, A_long seg, PF_PathSegPrepPtr* prepPP) {
  if (A_Err e = enter("PF_PathCleanupSegLength")) return e;
  if (!prepPP || !H().paths.disposePrep(*prepPP, pathP, seg)) return A_Err_PARAMETER;
  *prepPP = nullptr;
  return A_Err_NONE;
}

// Both tables are filled by position, so the functions must follow the member order of the suite
// structs.
const PF_PathQuerySuite1 pathQuerySuite{numPaths, pathInfo, checkoutPath, checkinPath};
const PF_PathDataSuite1 pathDataSuite{pathIsOpen,   pathNumSegments, prepareSegLength,
                                      getSegLength, evalSegLength,   cleanupSegLength};

}  // namespace

// The tables have static storage, so the registered addresses stay valid for the whole run.
void installPathSuites(Host& host) {
  host.suites.add(kPFPathQuerySuite, kPFPathQuerySuiteVersion1, &pathQuerySuite);
  host.suites.add(kPFPathDataSuite, kPFPathDataSuiteVersion1, &pathDataSuite);
}

}  // namespace host::aegp
