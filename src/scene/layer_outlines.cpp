/*
 * Collects the outlines of one layer at one time into a PathSet. The host's mask paths come first,
 * checked out one by one and sampled by arc length; text is read only when no single path was
 * asked for and the masks gave nothing. One point budget runs through the whole call, so long
 * outlines leave fewer points for later ones. Derived data is updated once, after the last path is
 * in.
 */
#include "scene/layer_outlines.h"

#include <algorithm>

#include "aegp_layer_data.h"
#include "geometry/vec.h"
#include "hostapi/host_time.h"
#include "scene/masks.h"

namespace fl {
namespace {

// Every glyph contour of the text at the time, at full resolution.
void readTextOutlines(const SuiteSet& suites, const InstanceId& instance, double time, double subdivision,
                      const PF_PathDataSuite1* data, uint64_t& budget, PathSet* out) {
  ScopedSuite<AEGP_TextLayerSuite1> text(suites.in, kAEGPTextLayerSuite, kAEGPTextLayerSuiteVersion1);
  if (!text) return;
  const A_Time t = toHostTime(time, kTimeScale);
  AEGP_TextOutlinesH outlines = nullptr;
  if (text->AEGP_GetNewTextOutlines(instance.layer, &t, &outlines) != A_Err_NONE || !outlines) return;
  // Disposed when sampling ends, also by an exception.
  struct Owned {
    // Borrowed from `text`, which is declared earlier and so destroyed later: the suite is still
    // held when the outlines are disposed.
    const AEGP_TextLayerSuite1* suite;
    AEGP_TextOutlinesH h;
    ~Owned() { suite->AEGP_DisposeTextOutlines(h); }
  } owned{text.get(), outlines};
  A_long n = 0;
  if (text->AEGP_GetNumTextOutlines(outlines, &n) == A_Err_NONE)
    for (A_long i = 0; i < std::min<A_long>(n, kMaxTextOutlines); ++i) {
      PF_PathOutlinePtr outline = nullptr;
      if (text->AEGP_GetIndexedTextOutline(outlines, i, &outline) != A_Err_NONE) continue;
      sampleMaskOutline(data, suites.in->effect_ref, outline, 1.0, 1.0, subdivision, budget, out);
    }
}

}  // namespace

bool readLayerOutlines(const SuiteSet& suites, const InstanceId& instance, double time, PathSet* out,
                       double subdivision, int32_t pathId) {
  if (!out) return false;
  *out = PathSet{};
  out->cellSize = toFloat(subdivision);  // a plain cast is undefined beyond the float range
  if (!suites.in) return false;
  ScopedSuite<PF_PathQuerySuite1> query(suites.in, kPFPathQuerySuite, kPFPathQuerySuiteVersion1);
  ScopedSuite<PF_PathDataSuite1> data(suites.in, kPFPathDataSuite, kPFPathDataSuiteVersion1);
  if (!data) return false;
  PF_InData* in = suites.in;
  const int32_t hostTime = pathCallTime(time, in->time_scale);
  // Undoes the preview downsample, so the spacing holds in full-resolution pixels: half resolution
  // (1/2) gives a factor of 2.
  const double sx = downsampleScale(in->downsample_x), sy = downsampleScale(in->downsample_y);
  uint64_t budget = kOutlinePointBudget;

  A_long n = 0;
  if (query && query->PF_NumPaths(in->effect_ref, &n) == A_Err_NONE && n > 0) {
    // 0 here means that the id matched neither a path nor a mask; the loop is then skipped and the
    // result stays empty, without turning to the text.
    const int32_t wanted = pathId != 0 ? pathIdForMask(suites, instance, query.get(), n, pathId) : 0;
    if (pathId == 0 || wanted != 0)
      for (int32_t i = 0; i < std::min<int32_t>(n, kMaxPaths); ++i) {
        PF_PathID id = 0;
        if (query->PF_PathInfo(in->effect_ref, i, &id) != A_Err_NONE) continue;
        // The unsigned cast restores ids above the int32 range: 4000000000 is returned as
        // -294967296 and becomes 4000000000 again.
        if (pathId != 0 && int64_t(id) != int64_t(uint32_t(wanted))) continue;
        const CheckedOutPath outline(query.get(), in, id, hostTime);
        if (!outline.get()) continue;
        sampleMaskOutline(data.get(), in->effect_ref, outline.get(), sx, sy, subdivision, budget, out);
      }
  }
  if (pathId == 0 && out->paths.empty() && instance.layer && instance.objectType == AEGP_ObjectType_TEXT)
    readTextOutlines(suites, instance, time, subdivision, data.get(), budget, out);
  if (!out->paths.empty()) out->updateDerived(true);
  return !out->paths.empty();
}

}  // namespace fl
