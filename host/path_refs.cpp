/*
 * Turns serial numbers into handles and looks up what they stand for. One counter feeds all four
 * maps, so a handle of the wrong kind misses instead of finding another object. Outlines and
 * segment tables are held by shared pointer, so a reader can finish with one that another thread
 * has just given back. Each public call holds the mutex throughout, which keeps the maps and the
 * live counts in step.
 */
#include "host/path_refs.h"

namespace host {
namespace {

template <class H>
H handleOf(uint64_t v) {
  return reinterpret_cast<H>(uintptr_t(v));
}

// The reverse of handleOf. Null becomes 0, a number never issued because next_ starts at 1, so
// null handles fail the lookup like other unknown ones.
uint64_t key(const void* h) { return uint64_t(reinterpret_cast<uintptr_t>(h)); }

}  // namespace

AEGP_MaskRefH PathRefs::newMask(const MaskRef& m) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t h = next_++;
  masks_[h] = m;
  counts_.add("mask");
  return handleOf<AEGP_MaskRefH>(h);
}

bool PathRefs::mask(AEGP_MaskRefH h, MaskRef& out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = masks_.find(key(h));
  if (it == masks_.end()) return false;
  out = it->second;
  return true;
}

bool PathRefs::disposeMask(AEGP_MaskRefH h) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A second disposal erases nothing, so it returns false and leaves the count alone.
  if (!masks_.erase(key(h))) return false;
  counts_.add("mask", -1);
  return true;
}

PF_PathOutlinePtr PathRefs::checkout(const void* owner, PathOutline outline) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t h = next_++;
  outlines_[h] = Outline{std::make_shared<const PathOutline>(std::move(outline)), owner};
  counts_.add("path");
  return handleOf<PF_PathOutlinePtr>(h);
}

bool PathRefs::checkin(const void* owner, PF_PathOutlinePtr p) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = outlines_.find(key(p));
  // Outlines inside a text set have a null owner. Without the `!owner` test, a null caller would
  // match them and pull one out of its set.
  if (it == outlines_.end() || !owner || it->second.owner != owner) return false;
  outlines_.erase(it);
  counts_.add("path", -1);
  return true;
}

AEGP_TextOutlinesH PathRefs::newTextOutlines(std::vector<PathOutline> outlines) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t h = next_++;
  std::vector<uint64_t>& set = textSets_[h];
  for (PathOutline& o : outlines) {
    // Each outline gets its own number, so the path calls treat it like a mask's. With next_ at 5
    // and two outlines, the set is 5 and its outlines are 6 and 7.
    const uint64_t k = next_++;
    outlines_[k] = Outline{std::make_shared<const PathOutline>(std::move(o)), nullptr};
    set.push_back(k);
  }
  // The set counts once, however many outlines it holds.
  counts_.add("outlines");
  return handleOf<AEGP_TextOutlinesH>(h);
}

bool PathRefs::textOutlineCount(AEGP_TextOutlinesH h, int64_t& count) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = textSets_.find(key(h));
  if (it == textSets_.end()) return false;
  count = int64_t(it->second.size());
  return true;
}

bool PathRefs::textOutline(AEGP_TextOutlinesH h, int64_t index, PF_PathOutlinePtr& out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = textSets_.find(key(h));
  // The sign is tested before the conversion to unsigned.
  if (it == textSets_.end() || index < 0 || uint64_t(index) >= it->second.size()) return false;
  out = handleOf<PF_PathOutlinePtr>(it->second[std::size_t(index)]);
  return true;
}

bool PathRefs::disposeTextOutlines(AEGP_TextOutlinesH h) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = textSets_.find(key(h));
  if (it == textSets_.end()) return false;
  // The set holds the only list of its outlines' numbers, so they are erased before it.
  for (uint64_t k : it->second) outlines_.erase(k);
  textSets_.erase(it);
  counts_.add("outlines", -1);
  return true;
}

std::shared_ptr<const PathOutline> PathRefs::outline(PF_PathOutlinePtr p) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = outlines_.find(key(p));
  return it == outlines_.end() ? nullptr : it->second.data;
}

// Does not check that the outline is live. Its number is only recorded for matching, so the table
// stays usable after the outline is given back.
PF_PathSegPrepPtr PathRefs::newPrep(PF_PathOutlinePtr p, int64_t segment, SegmentMeasure m) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t h = next_++;
  preps_[h] = Prep{std::make_shared<const SegmentMeasure>(std::move(m)), key(p), segment};
  counts_.add("segprep");
  return handleOf<PF_PathSegPrepPtr>(h);
}

std::shared_ptr<const SegmentMeasure> PathRefs::prep(PF_PathSegPrepPtr h, PF_PathOutlinePtr p, int64_t segment) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = preps_.find(key(h));
  if (it == preps_.end() || it->second.outline != key(p) || it->second.segment != segment) return nullptr;
  return it->second.data;
}

// A mismatched outline or segment leaves the table in place and still counted.
bool PathRefs::disposePrep(PF_PathSegPrepPtr h, PF_PathOutlinePtr p, int64_t segment) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = preps_.find(key(h));
  if (it == preps_.end() || it->second.outline != key(p) || it->second.segment != segment) return false;
  preps_.erase(it);
  counts_.add("segprep", -1);
  return true;
}

}  // namespace host
