// What the mask, text and path calls hand out, counted live until given back: mask references
// ("mask"), outlines checked out of the effect's paths ("path"), text outline sets ("outlines",
// whose outlines end with them) and segment-length tables ("segprep"). Handles are serial
// numbers, never reused and never dereferenced, so a stale or foreign handle is refused.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "aegp_layer_data.h"
#include "host/bezier.h"
#include "host/testing.h"

namespace host {

struct MaskRef {
  int32_t compId = 0;
  int32_t layerId = 0;
  uint32_t maskId = 0;
};

class PathRefs {
 public:
  explicit PathRefs(LiveCounts& counts) : counts_(counts) {}

  AEGP_MaskRefH newMask(const MaskRef& m);
  bool mask(AEGP_MaskRefH h, MaskRef& out) const;
  bool disposeMask(AEGP_MaskRefH h);

  // An outline checked out of a path of the effect `owner` (its effect_ref).
  PF_PathOutlinePtr checkout(const void* owner, PathOutline outline);
  bool checkin(const void* owner, PF_PathOutlinePtr p);

  AEGP_TextOutlinesH newTextOutlines(std::vector<PathOutline> outlines);
  // How many outlines a set holds, and one of them as a path pointer that stays valid until the
  // set is disposed; false for an unknown set or index.
  bool textOutlineCount(AEGP_TextOutlinesH h, int64_t& count) const;
  bool textOutline(AEGP_TextOutlinesH h, int64_t index, PF_PathOutlinePtr& out) const;
  bool disposeTextOutlines(AEGP_TextOutlinesH h);

  // Any outline handed out and not yet given back; null when there is none.
  std::shared_ptr<const PathOutline> outline(PF_PathOutlinePtr p) const;

  // A segment table made for one segment of one outline.
  PF_PathSegPrepPtr newPrep(PF_PathOutlinePtr p, int64_t segment, SegmentMeasure m);
  // The table, when it belongs to that outline and segment; null otherwise.
  std::shared_ptr<const SegmentMeasure> prep(PF_PathSegPrepPtr h, PF_PathOutlinePtr p, int64_t segment) const;
  bool disposePrep(PF_PathSegPrepPtr h, PF_PathOutlinePtr p, int64_t segment);

 private:
  struct Outline {
    std::shared_ptr<const PathOutline> data;
    const void* owner = nullptr;  // the effect that checked it out; null inside a text set
  };
  struct Prep {
    std::shared_ptr<const SegmentMeasure> data;
    uint64_t outline = 0;
    int64_t segment = 0;
  };
  LiveCounts& counts_;
  mutable std::mutex mutex_;
  uint64_t next_ = 1;
  std::map<uint64_t, MaskRef> masks_;
  std::map<uint64_t, Outline> outlines_;
  std::map<uint64_t, std::vector<uint64_t>> textSets_;
  std::map<uint64_t, Prep> preps_;
};

}  // namespace host
