/*
 * Works out which outlines of the layer the graph's Emitters need and reads them into the
 * snapshot. Emitters that feed a system and may be of a path type are first gathered into groups
 * by mask id and sample frame; each group then becomes one source, holding either a single outline
 * or one per schedule frame. emitterOutline links each Emitter back to its source by index, so the
 * two lists have to be rebuilt together.
 */
#include "scene/outline_sources.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "aegp_layer_data.h"
#include "scene/layer_outlines.h"
#include "scene/time_base.h"
#include "tables/emitter_table.h"

namespace fl {
namespace {

struct OutlineGroup {
  int32_t pathId = 0;
  int64_t sampleFrame = 0;  // 0: follow time
  double subdivision = 1;
  std::vector<int32_t> emitters;
};

// Reads the default even for an animated parameter; the node's tracks must already be set up, as
// the index is not checked.
double firstDefault(const NodeSnapshot& node, EmitterParam p) {
  return node.tracks[std::size_t(paramIndex(p))].defaults[0];
}

// Whether a mask outline of the layer varies: every mask when pathId is 0, else only the mask
// with that id; the first 1024 masks at most. A missing suite or count means no.
bool masksMove(const SuiteSet& suites, const InstanceId& id, int32_t pathId) {
  if (!id.layer || !suites.stream) return false;
  ScopedSuite<AEGP_MaskSuite7> masks(suites.in, kAEGPMaskSuite, kAEGPMaskSuiteVersion7);
  A_long count = 0;
  if (!masks || masks->AEGP_GetLayerNumMasks(id.layer, &count) != A_Err_NONE) return false;
  const A_long walked = std::min<A_long>(count, kMaxMasksWalked);
  for (A_long i = 0; i < walked; ++i) {
    AEGP_MaskRefH mask = nullptr;
    if (masks->AEGP_GetLayerMaskByIndex(id.layer, i, &mask) != A_Err_NONE || !mask) continue;
    bool counted = pathId == 0;
    AEGP_MaskIDVal maskId = 0;
    // The id is asked for only when one mask is wanted; if the host refuses it, the mask does not
    // count.
    if (!counted && masks->AEGP_GetMaskID(mask, &maskId) == A_Err_NONE) counted = int64_t(maskId) == pathId;
    bool varies = false;
    AEGP_StreamRefH outline = nullptr;
    if (counted && suites.stream->AEGP_GetNewMaskStream(suites.pluginId, mask, AEGP_MaskStream_OUTLINE, &outline) ==
                       A_Err_NONE &&
        outline) {
      A_Boolean v = 0;
      varies = suites.stream->AEGP_IsStreamTimevarying(outline, &v) == A_Err_NONE && v;
      suites.stream->AEGP_DisposeStream(outline);
    }
    // The mask is released before the early return below, and its stream before it, so stopping at
    // the first moving mask leaks neither.
    masks->AEGP_DisposeMask(mask);
    if (varies) return true;
  }
  return false;
}

// The result is never null, even when the read fails, so callers can look at its paths without a
// check; `ok` alone reports the failure.
std::shared_ptr<PathSet> readOutline(const SuiteSet& suites, const InstanceId& id, double time,
                                     const OutlineGroup& g, bool& ok) {
  auto set = std::make_shared<PathSet>();
  ok = readLayerOutlines(suites, id, time, set.get(), g.subdivision, g.pathId);
  return set;
}

}  // namespace

// Points are compared exactly, without a tolerance, and a NaN coordinate makes even an outline and
// itself differ.
bool sameOutline(const PathSet& a, const PathSet& b) {
  if (a.paths.size() != b.paths.size() || a.closed != b.closed) return false;
  for (std::size_t i = 0; i < a.paths.size(); ++i) {
    const std::vector<V3>& p = a.paths[i];
    const std::vector<V3>& q = b.paths[i];
    if (p.size() != q.size()) return false;
    for (std::size_t k = 0; k < p.size(); ++k)
      if (p[k].x != q[k].x || p[k].y != q[k].y) return false;
  }
  return true;
}

void buildOutlineSources(const SuiteSet& suites, const InstanceId& id, Snapshot& snapshot, double time,
                         double frameDuration, const FrameSchedule& schedule) {
  const int32_t emitterCount = int32_t(snapshot.emitters.size());
  std::vector<bool> used(std::size_t(emitterCount), false);
  for (const SystemWiring& row : snapshot.systems)
    if (row.emitter >= 0 && row.emitter < emitterCount) used[std::size_t(row.emitter)] = true;
  snapshot.outlineSources.clear();
  // -1 stays for an Emitter that feeds no system or cannot be of a path type.
  snapshot.emitterOutline.assign(std::size_t(emitterCount), -1);

  std::vector<OutlineGroup> groups;
  for (int32_t e = 0; e < emitterCount; ++e) {
    const NodeSnapshot& node = snapshot.emitters[std::size_t(e)];
    if (!used[std::size_t(e)]) continue;
    // Path (4) or a later type: the value rounds to 4 or more (compared as a double, so a huge
    // or NaN default never meets an undefined conversion).
    const double type = firstDefault(node, EmitterParam::Type);
    // An animated Type passes whatever its default, since it may reach Path at another time; a NaN
    // default fails the comparison and is skipped.
    if (!node.tracks[std::size_t(paramIndex(EmitterParam::Type))].animated && !(type >= 3.5)) continue;
    const double frameValue = firstDefault(node, EmitterParam::PathSampleFrame);
    int64_t sampleFrame = 0;
    // Rounds to the nearest frame: 0.4 stays 0 and follows time, 0.5 gives 1, 12.5 gives 13. The
    // cap is applied before the conversion to an integer.
    if (std::isfinite(frameValue) && frameValue >= 0.5)
      sampleFrame = int64_t(std::floor(std::min(frameValue + 0.5, kFrameNumberLimit)));
    const double sub = firstDefault(node, EmitterParam::PathSubdivide);
    // A value outside the range is replaced by 1, not clamped: 0.05 gives 1, and so does NaN.
    const double subdivision = (sub >= 0.1 && sub <= 1000) ? sub : 1.0;
    auto g = std::find_if(groups.begin(), groups.end(), [&](const OutlineGroup& x) {
      return x.pathId == node.pathId && x.sampleFrame == sampleFrame;
    });
    if (g == groups.end()) {
      groups.push_back(OutlineGroup{node.pathId, sampleFrame, subdivision, {}});
      g = std::prev(groups.end());
    }
    // Subdivision is not part of the group's key; the smallest one asked for serves all, so
    // Emitters wanting 5 and 2 share an outline read with 2.
    g->subdivision = std::min(g->subdivision, subdivision);
    g->emitters.push_back(e);
  }

  for (const OutlineGroup& g : groups) {
    OutlineSource source;
    bool ok = false;
    if (g.sampleFrame < 1) {
      std::shared_ptr<PathSet> now = readOutline(suites, id, time, g, ok);
      // Taken now because the reads below overwrite `ok`.
      const bool usable = ok && !now->paths.empty();
      bool animated = masksMove(suites, id, g.pathId);
      // The mask test says nothing about the text itself, so the outlines at the first and last
      // schedule frames are compared with the current one.
      if (!animated && g.pathId == 0 && id.objectType == AEGP_ObjectType_TEXT && !schedule.frames.empty()) {
        for (int64_t f : {schedule.frames.front(), schedule.frames.back()}) {
          std::shared_ptr<PathSet> other = readOutline(suites, id, double(f) * frameDuration, g, ok);
          if (!sameOutline(*other, *now)) {
            animated = true;
            break;
          }
        }
      }
      if (animated) {
        // Each frame gets an entry even when its read fails, so a lookup there finds an empty or
        // partial set, not a neighbour's outline.
        for (int64_t f : schedule.frames) source.byFrame[f] = readOutline(suites, id, double(f) * frameDuration, g, ok);
      } else if (usable) {
        source.defaultSet = std::move(now);
      }
    } else {
      std::shared_ptr<PathSet> fixed = readOutline(suites, id, double(g.sampleFrame) * frameDuration, g, ok);
      if (ok && !fixed->paths.empty()) source.defaultSet = std::move(fixed);
    }
    // Added even when nothing could be read, so the group's Emitters still point at a source, one
    // without an outline.
    snapshot.outlineSources.push_back(std::move(source));
    for (int32_t e : g.emitters) snapshot.emitterOutline[std::size_t(e)] = int32_t(snapshot.outlineSources.size() - 1);
  }
}

}  // namespace fl
