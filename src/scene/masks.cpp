/*
 * Reads the clip masks of the effect's layer and holds the conversions of times, scales and ids
 * that host path calls need. Mask settings and mask geometry come from different suites: readMasks
 * takes mode, flags and streams while it holds the mask reference, disposes it, then samples the
 * matching path. pathIdForMask links the two, by id or by position. Masks are kept in layer order,
 * only with a closed outline of three points or more, and one point budget serves the whole call.
 */
#include "scene/masks.h"

#include <algorithm>
#include <cmath>

#include "hostapi/host_time.h"
#include "scene/finite_float.h"

namespace fl {
namespace {

// Compared in 64 bits, so a negative entry matches no id: -1 is not taken for 4294967295.
bool contains(const std::vector<int32_t>& ids, uint32_t id) {
  return std::any_of(ids.begin(), ids.end(), [id](int32_t v) { return int64_t(v) == int64_t(id); });
}

// A mask stream's value at a host time in layer time (after expressions); false when any read fails.
bool maskStreamValue(const SuiteSet& suites, AEGP_MaskRefH mask, int32_t which, const A_Time& t, AEGP_StreamVal2& out) {
  AEGP_StreamRefH stream = nullptr;
  if (suites.stream->AEGP_GetNewMaskStream(suites.pluginId, mask, which, &stream) != A_Err_NONE || !stream)
    return false;
  AEGP_StreamValue2 value{};
  const bool ok = suites.stream->AEGP_GetNewStreamValue(suites.pluginId, stream, AEGP_LTimeMode_LayerTime, &t, false,
                                                        &value) == A_Err_NONE;
  if (ok) {
    // Copied before the value is disposed. The value goes before its stream, and the stream is
    // disposed after a failed read too.
    out = value.val;
    suites.stream->AEGP_DisposeStreamValue(&value);
  }
  suites.stream->AEGP_DisposeStream(stream);
  return ok;
}

// Opacity, feather and expansion: each taken only when read and finite (the feather: both values).
void readMaskStreams(const SuiteSet& suites, AEGP_MaskRefH mask, double time, Mask& m) {
  if (!suites.stream) return;
  const A_Time t = toHostTime(time, kTimeScale);
  AEGP_StreamVal2 v{};
  float a = 0, b = 0;
  // Percent to factor: 50 becomes 0.5, with no clamp to 0..1.
  if (maskStreamValue(suites, mask, AEGP_MaskStream_OPACITY, t, v) && finiteFloat(v.one_d / 100, a)) m.opacity = a;
  if (maskStreamValue(suites, mask, AEGP_MaskStream_FEATHER, t, v) && finiteFloat(v.two_d.x, a) &&
      finiteFloat(v.two_d.y, b))
    m.feather = V2{a, b};
  if (maskStreamValue(suites, mask, AEGP_MaskStream_EXPANSION, t, v) && finiteFloat(v.one_d, a)) m.expansion = a;
}

}  // namespace

// Rounds to the nearest host tick: 0.0333 s at scale 30 is 0.999 and gives 1, where truncation
// would give the tick before. NaN is handled first because it passes through the clamp and has no
// defined integer.
int32_t pathCallTime(double seconds, uint32_t timeScale) {
  const double v = double(timeScale) * seconds;
  if (std::isnan(v)) return 0;
  return int32_t(std::llround(std::clamp(v, -2147483648.0, 2147483647.0)));
}

// The inverse of the host's ratio, which brings downsampled coordinates back to full size: 1/3
// gives 3. A zero denominator or a ratio that is not positive counts as full resolution.
double downsampleScale(const PF_RationalScale& f) {
  if (f.den == 0 || f.num <= 0) return 1.0;
  return double(f.den) / double(f.num);
}

// Resolves an id that may name a path or a mask, and returns 0 when nothing matches. Path ids are
// tried first, so they win when a mask has the same number.
int32_t pathIdForMask(const SuiteSet& suites, const InstanceId& instance, const PF_PathQuerySuite1* query,
                      int32_t pathCount, int32_t id) {
  if (!suites.in) return 0;
  PF_ProgPtr ref = suites.in->effect_ref;
  const int32_t paths = std::min(pathCount, kMaxPaths);
  if (query)
    for (int32_t j = 0; j < paths; ++j) {
      PF_PathID p = 0;
      // A path id of 0 is passed over, as 0 is the result for "not found".
      if (query->PF_PathInfo(ref, j, &p) == A_Err_NONE && p != 0 && int64_t(p) == int64_t(id)) return int32_t(p);
    }
  ScopedSuite<AEGP_MaskSuite7> masks(suites.in, kAEGPMaskSuite, kAEGPMaskSuiteVersion7);
  if (!masks || !instance.layer) return 0;
  A_long count = 0;
  if (masks->AEGP_GetLayerNumMasks(instance.layer, &count) != A_Err_NONE) return 0;
  for (int32_t k = 0; k < std::min<int32_t>(count, kMaxPaths); ++k) {
    AEGP_MaskRefH mask = nullptr;
    if (masks->AEGP_GetLayerMaskByIndex(instance.layer, k, &mask) != A_Err_NONE || !mask) continue;
    AEGP_MaskIDVal maskId = 0;
    const bool read = masks->AEGP_GetMaskID(mask, &maskId) == A_Err_NONE;
    // Disposed before the branches below, so neither the `continue` nor the returns can leak the
    // reference.
    masks->AEGP_DisposeMask(mask);
    if (!read || int64_t(maskId) != int64_t(id)) continue;
    PF_PathID p = 0;
    // Mask k is paired with path k. If the third mask has the id, path index 2 is asked for; with
    // only two paths the answer is 0.
    if (k >= pathCount || !query || query->PF_PathInfo(ref, k, &p) != A_Err_NONE) return 0;
    return int32_t(p);
  }
  return 0;
}

void readMasks(const SuiteSet& suites, const InstanceId& instance, double time,
               const std::vector<int32_t>& excludedIds, bool skip, std::vector<Mask>* out, double spacing) {
  if (!out) return;
  out->clear();
  if (skip || !instance.layer || !suites.in) return;
  ScopedSuite<AEGP_MaskSuite7> masks(suites.in, kAEGPMaskSuite, kAEGPMaskSuiteVersion7);
  ScopedSuite<PF_PathQuerySuite1> query(suites.in, kPFPathQuerySuite, kPFPathQuerySuiteVersion1);
  ScopedSuite<PF_PathDataSuite1> data(suites.in, kPFPathDataSuite, kPFPathDataSuiteVersion1);
  if (!masks || !query || !data) return;
  PF_InData* in = suites.in;
  A_long maskCount = 0, pathCount = 0;
  if (masks->AEGP_GetLayerNumMasks(instance.layer, &maskCount) != A_Err_NONE || maskCount < 1) return;
  if (query->PF_NumPaths(in->effect_ref, &pathCount) != A_Err_NONE || pathCount < 1) return;

  const int32_t hostTime = pathCallTime(time, in->time_scale);
  const double sx = downsampleScale(in->downsample_x), sy = downsampleScale(in->downsample_y);
  // Once fewer than 2 points are left, sampling adds nothing, and the remaining masks are left
  // out.
  uint64_t budget = kOutlinePointBudget;
  for (int32_t i = 0; i < std::min<int32_t>(maskCount, kMaxPaths); ++i) {
    AEGP_MaskRefH mask = nullptr;
    if (masks->AEGP_GetLayerMaskByIndex(instance.layer, i, &mask) != A_Err_NONE || !mask) continue;
    PF_MaskMode mode = PF_MaskMode_NONE;
    A_Boolean inverted = 0;
    AEGP_MaskIDVal id = 0;
    AEGP_MaskFeatherFalloff falloff = AEGP_MaskFeatherFalloff_SMOOTH;
    // A mask whose mode or id cannot be read cannot be told apart: it is skipped.
    const bool read = masks->AEGP_GetMaskMode(mask, &mode) == A_Err_NONE &&
                      masks->AEGP_GetMaskID(mask, &id) == A_Err_NONE;
    if (masks->AEGP_GetMaskInvert(mask, &inverted) != A_Err_NONE) inverted = 0;
    // The entry itself may be null, so it is tested before the call; smooth falloff stands in for
    // a missing answer.
    if (!masks->AEGP_GetMaskFeatherFalloff || masks->AEGP_GetMaskFeatherFalloff(mask, &falloff) != A_Err_NONE)
      falloff = AEGP_MaskFeatherFalloff_SMOOTH;
    // `read` comes first, so the initial mode and id of an unreadable mask are not compared.
    const bool used = read && mode >= PF_MaskMode_ADD && mode <= PF_MaskMode_ACCUM && !contains(excludedIds, id);
    Mask m;
    if (used) {
      m.mode = mode;
      m.inverted = inverted != 0;
      m.linearFeather = falloff == AEGP_MaskFeatherFalloff_LINEAR;
      // Needs the mask reference, so it has to run before the disposal below.
      readMaskStreams(suites, mask, time, m);
    }
    // Ahead of the `continue`, so that unused masks are released as well.
    masks->AEGP_DisposeMask(mask);
    if (!used) continue;

    const int32_t p = pathIdForMask(suites, instance, query.get(), pathCount, int32_t(id));
    if (p == 0) continue;
    const CheckedOutPath outline(query.get(), in, PF_PathID(p), hostTime);
    if (!outline.get()) continue;
    PathSet sampled;
    sampleMaskOutline(data.get(), in->effect_ref, outline.get(), sx, sy, spacing, budget, &sampled);
    // Sampling adds at most one path to the fresh set, so index 0 is the whole result. Open
    // outlines and those of two points enclose no area to clip with.
    if (!sampled.paths.empty() && sampled.closed[0] != 0 && sampled.paths[0].size() > 2) {
      m.points = std::move(sampled.paths[0]);
      out->push_back(std::move(m));
    }
  }
}

}  // namespace fl
