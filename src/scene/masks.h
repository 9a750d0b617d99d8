// Masks of the effect's own layer: the clip masks the render build turns into coverage, and
// the outline sampler and path-id lookup that the layer outlines share.
#pragma once
#include <cstdint>
#include <vector>

#include "aegp_layer_data.h"
#include "geometry/path_set.h"
#include "hostapi/suite_set.h"
#include "pf_path.h"
#include "scene/mask.h"

namespace fl {

// Points one call samples over all its outlines, and one outline at most.
inline constexpr uint64_t kOutlinePointBudget = 2000000;
inline constexpr double kOutlineMaxPoints = 400000;
// Masks, paths and text outlines examined per call.
inline constexpr int32_t kMaxPaths = 1024;
inline constexpr int32_t kMaxTextOutlines = 4096;

// A path checked out of the host, checked back in when it goes (also by an exception).
class CheckedOutPath {
 public:
  CheckedOutPath(const PF_PathQuerySuite1* query, PF_InData* in, PF_PathID id, int32_t hostTime) : query_(query), in_(in), id_(id) {
    if (query_->PF_CheckoutPath(in_->effect_ref, id_, hostTime, in_->time_step, in_->time_scale, &outline_) !=
        A_Err_NONE)
      outline_ = nullptr;
  }
  CheckedOutPath(const CheckedOutPath&) = delete;
  CheckedOutPath& operator=(const CheckedOutPath&) = delete;
  ~CheckedOutPath() {
    if (outline_) query_->PF_CheckinPath(in_->effect_ref, id_, 0, outline_);
  }
  PF_PathOutlinePtr get() const { return outline_; }

 private:
  const PF_PathQuerySuite1* query_;
  PF_InData* in_;
  PF_PathID id_;
  PF_PathOutlinePtr outline_ = nullptr;
};

// The time the path calls take: round(scale x seconds) clamped to the host's 32-bit range, so
// a far schedule time at a fine scale stays defined (and negative times stay negative).
int32_t pathCallTime(double seconds, uint32_t timeScale);

// From the pixels of a downsampled call to full resolution: 1 / (num / den); a factor whose
// denominator is 0 or whose numerator is not positive counts as 1.
double downsampleScale(const PF_RationalScale& factor);

// The clip masks at a layer time: masks of mode 1 to 7 whose id is not in `excludedIds`, with
// closed outlines of more than 2 points `spacing` pixels apart. Empty with `skip`, without a
// layer, or without the mask, path query and path data suites.
void readMasks(const SuiteSet& suites, const InstanceId& instance, double time,
               const std::vector<int32_t>& excludedIds, bool skip, std::vector<Mask>* out, double spacing);

// The host path id that stands for `id`: a path id itself, else the path at the index of the
// mask with that id (0 when that index is not below `pathCount`); 0 when none.
int32_t pathIdForMask(const SuiteSet& suites, const InstanceId& instance, const PF_PathQuerySuite1* query,
                      int32_t pathCount, int32_t id);

// Appends the outline, sampled by arc length about `spacing` pixels apart and scaled by
// (scaleX, scaleY), to `out` as one path with its closed flag; takes the points from `budget`.
void sampleMaskOutline(const PF_PathDataSuite1* data, PF_ProgPtr effectRef, PF_PathOutlinePtr outline, double scaleX,
                       double scaleY, double spacing, uint64_t& budget, PathSet* out);

}  // namespace fl
