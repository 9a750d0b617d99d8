/*
 * Edits plain Curve and Gradient values and moves them in and out of the host's handles. A read
 * unflattens the locked handle into a working copy, a preset, flip or removal alters that copy
 * alone, and commitEdit normalises, flattens and writes it back. Until that last step the
 * parameter keeps its old value. Handle access in both directions goes through LockedHandle, so a
 * lock lasts no longer than the read or write that took it.
 */
#include "nodes/editor_model.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "values/stored_forms.h"

namespace fl {
namespace {

struct PresetPoint {
  float x, y, tangent;
  bool hasTangent;
};
struct CurvePreset {
  const char* name;
  int32_t count;
  PresetPoint points[3];
  bool keepsInterpolation;
};

// Fewer entries than kCurvePresetCount would still compile and leave a null name at the end, so
// change the count together with the table.
constexpr CurvePreset kCurvePresets[kCurvePresetCount] = {
    {"Flat", 2, {{0, 1, 0, false}, {1, 1, 0, false}}, false},
    {"Ramp up", 2, {{0, 0, 1, true}, {1, 1, 1, true}}, true},
    {"Ramp down", 2, {{0, 1, -1, true}, {1, 0, -1, true}}, true},
    {"Ease in-out", 2, {{0, 0, 0, false}, {1, 1, 0, false}}, false},
    {"Bell", 3, {{0, 0, 0, false}, {0.5f, 1, 0, false}, {1, 0, 0, false}}, false},
    {"Fade out", 3, {{0, 1, 0, false}, {0.65f, 0.85f, 0, false}, {1, 0, 0, false}}, false},
};

// Locks the handle for one read or write.
class LockedHandle {
 public:
  LockedHandle(PF_InData* in, PF_Handle h) : in_(in), h_(h) {
    if (in_ && in_->utils && h_ && in_->utils->host_lock_handle) p_ = in_->utils->host_lock_handle(h_);
  }
  // Unlocks only what was really locked; a non-null p_ also implies that in_ and utils are
  // non-null. Copying is deleted because a copy would unlock the same handle twice.
  ~LockedHandle() {
    if (p_) in_->utils->host_unlock_handle(h_);
  }
  LockedHandle(const LockedHandle&) = delete;
  LockedHandle& operator=(const LockedHandle&) = delete;
  void* data() const { return p_; }
  // A handle that isn't locked, or a host without the size call, reports 0, which writeFlat then
  // refuses.
  uint64_t size() const { return p_ && in_->utils->host_get_handle_size ? in_->utils->host_get_handle_size(h_) : 0; }

 private:
  PF_InData* in_;
  PF_Handle h_;
  void* p_ = nullptr;
};

bool writeFlat(PF_InData* in, PF_Handle h, const uint8_t (&flat)[kFlatSize]) {
  const LockedHandle locked(in, h);
  if (!locked.data() || locked.size() != kFlatSize) return false;
  std::memcpy(locked.data(), flat, kFlatSize);
  return true;
}

// Normalises v in place, so the caller's copy is changed even when the write fails. The change
// flag is set only after a successful write.
template <typename Value>
bool commitValue(PF_InData* in, PF_ParamDef& param, Value& v) {
  bool written;
  if constexpr (std::is_same_v<Value, Curve>) {
    normalizeCurve(v);
    written = writeCurveParam(in, param.u.arb_d.value, v);
  } else {
    normalizeGradient(v);
    written = writeGradientParam(in, param.u.arb_d.value, v);
  }
  if (written) param.uu.change_flags = PF_ChangeFlag_CHANGED_VALUE;
  return written;
}

}  // namespace

int32_t curvePresetCount() { return kCurvePresetCount; }
const char* curvePresetName(int32_t index) {
  return index >= 0 && index < kCurvePresetCount ? kCurvePresets[index].name : "";
}
int32_t gradientPresetCount() { return kGradientPresetCount; }
const char* gradientPresetName(int32_t index) {
  return index >= 0 && index < kGradientPresetCount ? kGradientPresets[index].name : "";
}

void makeCurvePreset(int32_t index, Curve& c) {
  if (index < 0 || index >= kCurvePresetCount) return;
  const CurvePreset& p = kCurvePresets[index];
  // Read before c is reset below, which would lose the caller's interpolation.
  const int32_t linear = p.keepsInterpolation ? c.linear : 0;
  c = Curve{};
  c.count = p.count;
  for (int32_t i = 0; i < p.count; ++i) {
    c.x[i] = p.points[i].x;
    c.y[i] = p.points[i].y;
    c.tangent[i] = p.points[i].tangent;
    c.hasTangent[i] = p.points[i].hasTangent ? 1 : 0;
  }
  c.linear = linear;
  normalizeCurve(c);
}

void flipCurve(Curve& c) {
  // Entries are read from a copy because writing slot 0 would destroy what the last slot still
  // needs. Reversing the order while mirroring keeps x ascending: 0, 0.25, 1 becomes 0, 0.75, 1.
  // Slopes change sign because the curve now runs the other way.
  const Curve from = c;
  for (int32_t j = 0; j < from.count; ++j) {
    const int32_t k = from.count - 1 - j;
    c.x[j] = 1.0f - from.x[k];
    c.y[j] = from.y[k];
    c.tangent[j] = 0.0f - from.tangent[k];  // a flat tangent stays +0, not -0
    c.hasTangent[j] = from.hasTangent[k];
  }
  normalizeCurve(c);
}

void flipGradient(Gradient& g) {
  const Gradient from = g;
  for (int32_t j = 0; j < from.count; ++j) {
    const int32_t k = from.count - 1 - j;
    g.pos[j] = 1.0f - from.pos[k];
    g.r[j] = from.r[k];
    g.g[j] = from.g[k];
    g.b[j] = from.b[k];
  }
  normalizeGradient(g);
}

void removeCurvePoint(Curve& c, int32_t i) {
  if (i < 0 || i >= c.count) return;
  // Stops at the last live entry, whose old slot keeps its values but falls outside the lowered
  // count.
  for (int32_t j = i; j + 1 < c.count; ++j) {
    c.x[j] = c.x[j + 1];
    c.y[j] = c.y[j + 1];
    c.tangent[j] = c.tangent[j + 1];
    c.hasTangent[j] = c.hasTangent[j + 1];
  }
  --c.count;
}

void removeGradientStop(Gradient& g, int32_t i) {
  if (i < 0 || i >= g.count) return;
  for (int32_t j = i; j + 1 < g.count; ++j) {
    g.pos[j] = g.pos[j + 1];
    g.r[j] = g.r[j + 1];
    g.g[j] = g.g[j + 1];
    g.b[j] = g.b[j + 1];
  }
  --g.count;
}

float curveSlopeAt(const Curve& c, int32_t i) {
  if (i < 0 || i >= c.count) return 0;
  if (c.hasTangent[i]) return c.tangent[i];
  if (i > 0 && i < c.count - 1) {
    const float dx = c.x[i + 1] - c.x[i - 1];
    // Neighbours at nearly the same x would divide by almost zero, so they fall through to 0. For
    // points (0, 1), (0.65, 0.85), (1, 0) the middle slope is (0 - 1) / (1 - 0) = -1.
    if (dx > 1e-6f) return (c.y[i + 1] - c.y[i - 1]) / dx;
  }
  return 0;
}

bool readCurveParam(PF_InData* in, PF_Handle h, Curve& out) {
  const LockedHandle locked(in, h);
  // The result is computed before locked is destroyed, so decoding finishes while the handle is
  // still held.
  return locked.data() && unflattenCurve(locked.data(), std::size_t(locked.size()), out);
}

bool readGradientParam(PF_InData* in, PF_Handle h, Gradient& out) {
  const LockedHandle locked(in, h);
  return locked.data() && unflattenGradient(locked.data(), std::size_t(locked.size()), out);
}

bool writeCurveParam(PF_InData* in, PF_Handle h, const Curve& c) {
  uint8_t flat[kFlatSize];
  flattenCurve(c, flat);
  return writeFlat(in, h, flat);
}

bool writeGradientParam(PF_InData* in, PF_Handle h, const Gradient& g) {
  uint8_t flat[kFlatSize];
  flattenGradient(g, flat);
  return writeFlat(in, h, flat);
}

bool commitEdit(PF_InData* in, PF_ParamDef& param, Curve& c) { return commitValue(in, param, c); }
bool commitEdit(PF_InData* in, PF_ParamDef& param, Gradient& g) { return commitValue(in, param, g); }

}  // namespace fl
