/*
 * Shows, hides and greys out a node's parameters according to its popups and checkboxes. Each node
 * with rules has a constant table, found through nodeRules, and the same two functions interpret
 * them: updateVisibility writes hidden flags through the host's project streams, updateEnables
 * sets the disabled state through the parameter UI. A single change applies just what its index
 * triggers, while a controls update applies the whole table. Both steps read current values
 * through controlValue and test them against bit sets, so a new rule is a table row plus, for a
 * new controlling parameter, a trigger.
 */
#include "nodes/param_rules.h"

#include <algorithm>

#include "hostapi/param_ui.h"
#include "hostapi/suite_set.h"
#include "tables/auxiliary_table.h"
#include "tables/emitter_table.h"
#include "tables/particle_table.h"
#include "tables/replica_table.h"
#include "tables/turbulence_table.h"

namespace fl {
namespace {

// ---- Particle: Particle Type (Point, ..., Texture 4, ..., Model 6, ...) and Model Source.
namespace particle {
using P = ParticleParam;
constexpr int32_t kTexture = 4, kModel = 6;
constexpr int32_t kPrimitive = 1, kObjLayer = 2, kObjFile = 3;
constexpr int32_t kVisibilityTriggers[] = {paramIndex(P::ParticleType), paramIndex(P::ModelSource)};
// A row without a fourth value ignores Model Source. With Particle Type 6 and Model Source 3, the
// ModelSource, ObjFile and rotation rows are shown and Primitive and ObjLayer hidden; with
// Particle Type 4, Texture and the rotation range are shown and the model rows hidden whatever the
// source.
constexpr ShownRange kShown[] = {
    {paramIndex(P::Texture), paramIndex(P::Texture), valueSet({kTexture})},
    {paramIndex(P::ModelSource), paramIndex(P::ModelSource), valueSet({kModel})},
    {paramIndex(P::Primitive), paramIndex(P::Primitive), valueSet({kModel}), valueSet({kPrimitive})},
    {paramIndex(P::ObjLayer), paramIndex(P::ObjLayer), valueSet({kModel}), valueSet({kObjLayer})},
    {paramIndex(P::ObjFile), paramIndex(P::ObjFile), valueSet({kModel}), valueSet({kObjFile})},
    {paramIndex(P::RotationProperties), paramIndex(P::LimitTo2D), valueSet({kTexture, kModel})},
};
constexpr Control kRandomLimit = popupControl<P::RandomLimit>;
constexpr Control kLimitTo2D = checkboxControl<P::LimitTo2D>;
constexpr int32_t kEnableTriggers[] = {paramIndex(P::RandomLimit), paramIndex(P::LimitTo2D)};
// Limit To 2D must be a real checkbox: a control that cannot be read counts as 0, which kOff
// holds, and would enable the angles and speeds. Random Limit needs only to be present, as 0 is
// outside kNotNone and just disables LimitAngle.
constexpr Control kEnableNeeds[] = {{paramIndex(P::RandomLimit), 0}, kLimitTo2D};
constexpr ValueSet kNotNone = kAnyValue & ~valueSet({0, 1});  // Random Limit "None" is item 1
constexpr ValueSet kOff = valueSet({0});
constexpr EnableRule kEnableRules[] = {
    {kRandomLimit, paramIndex(P::LimitAngle), kNotNone}, {kLimitTo2D, paramIndex(P::AngleX), kOff},
    {kLimitTo2D, paramIndex(P::AngleY), kOff},           {kLimitTo2D, paramIndex(P::SpeedX), kOff},
    {kLimitTo2D, paramIndex(P::SpeedY), kOff},
};
constexpr EnableGroup kEnables[] = {{kEnableTriggers, kEnableNeeds, kEnableRules}};
// The spans refer to the arrays above without owning them; these have static storage, so the
// reference nodeRules returns stays valid for the program's life.
constexpr NodeRules kRules{
    kVisibilityTriggers, {popupControl<P::ParticleType>, popupControl<P::ModelSource>, kShown}, kEnables};
}  // namespace particle

// The Direction popup of the Emitter and the Auxiliary: Uniform 1, ..., Outwards 4.
constexpr ValueSet kOrientEnabled = kAnyValue & ~valueSet({0, 1, 4});
// Direction 4 keeps the span enabled but not the orientation, 1 disables both, and 2 and 3 enable
// both.
constexpr ValueSet kSpanEnabled = kAnyValue & ~valueSet({0, 1});

// ---- Emitter: Type (Point, Box, Sphere, Path) and Direction. The hidden earlier Type plays no part.
namespace emitter {
using P = EmitterParam;
constexpr int32_t kVisibilityTriggers[] = {paramIndex(P::Type)};
// Each row covers the whole run of indices from first to last, so a parameter inserted between
// them joins the group. Type 1 has no row, which hides all three groups.
constexpr ShownRange kShown[] = {
    {paramIndex(P::BoxProperties), paramIndex(P::BoxSizeZ), valueSet({2})},
    {paramIndex(P::SphereProperties), paramIndex(P::SphereSizeZ), valueSet({3})},
    {paramIndex(P::PathProperties), paramIndex(P::SpeedRandomness), valueSet({4})},
};
constexpr Control kDirection = popupControl<P::Direction>;
constexpr int32_t kDirectionTriggers[] = {paramIndex(P::Direction)};
constexpr Control kDirectionNeeds[] = {kDirection};
constexpr EnableRule kDirectionRules[] = {
    {kDirection, paramIndex(P::OrientX), kOrientEnabled},
    {kDirection, paramIndex(P::OrientY), kOrientEnabled},
    {kDirection, paramIndex(P::OrientZ), kOrientEnabled},
    {kDirection, paramIndex(P::DirectionSpan), kSpanEnabled},
};
constexpr EnableGroup kEnables[] = {{kDirectionTriggers, kDirectionNeeds, kDirectionRules}};
constexpr NodeRules kRules{kVisibilityTriggers, {popupControl<P::Type>, {}, kShown}, kEnables};
}  // namespace emitter

// ---- Replica: Replicate Type (Offset, Linear, Grid, Sphere, Corners, Scatter, Flow, Path, Spline).
namespace replica {
using P = ReplicaParam;
constexpr int32_t kVisibilityTriggers[] = {paramIndex(P::ReplicateType)};
// Types 1 and 2 appear in no row, so all of these ranges are hidden for them; 8 and 9 share
// PathOffset.
constexpr ShownRange kShown[] = {
    {paramIndex(P::GridProperties), paramIndex(P::FullGrid), valueSet({3})},
    {paramIndex(P::SphereProperties), paramIndex(P::FullSphere), valueSet({4})},
    {paramIndex(P::CornerProperties), paramIndex(P::CopiesPerLine), valueSet({5})},
    {paramIndex(P::ScatterProperties), paramIndex(P::ScatterSizeZ), valueSet({6})},
    {paramIndex(P::FlowProperties), paramIndex(P::FlowEvolution), valueSet({7})},
    {paramIndex(P::PathOffset), paramIndex(P::PathOffset), valueSet({8, 9})},
};
constexpr NodeRules kRules{kVisibilityTriggers, {popupControl<P::ReplicateType>, {}, kShown}, {}};
}  // namespace replica

// ---- Auxiliary: Direction, and Emitting (Default, Once, At Death).
namespace auxiliary {
using P = AuxiliaryParam;
constexpr Control kDirection = popupControl<P::Direction>;
constexpr int32_t kDirectionTriggers[] = {paramIndex(P::Direction)};
constexpr Control kDirectionNeeds[] = {kDirection};
constexpr EnableRule kDirectionRules[] = {
    {kDirection, paramIndex(P::OrientX), kOrientEnabled},
    {kDirection, paramIndex(P::OrientY), kOrientEnabled},
    {kDirection, paramIndex(P::OrientZ), kOrientEnabled},
    {kDirection, paramIndex(P::DirectionSpan), kSpanEnabled},
};
constexpr Control kEmitting = popupControl<P::Emitting>;
constexpr int32_t kEmittingTriggers[] = {paramIndex(P::Emitting)};
constexpr Control kEmittingNeeds[] = {kEmitting};
// Emitting 1 enables both ends, 2 only EmitLifeStart and 3 neither.
constexpr EnableRule kEmittingRules[] = {
    {kEmitting, paramIndex(P::EmitLifeStart), kAnyValue & ~valueSet({0, 3})},
    {kEmitting, paramIndex(P::EmitLifeEnd), valueSet({1})},
};
// Two groups, so a change of one popup rewrites only its own parameters, and a missing popup
// leaves the other group working.
constexpr EnableGroup kEnables[] = {{kDirectionTriggers, kDirectionNeeds, kDirectionRules},
                                    {kEmittingTriggers, kEmittingNeeds, kEmittingRules}};
constexpr NodeRules kRules{{}, {}, kEnables};
}  // namespace auxiliary

// ---- Turbulence: Turbulence Type, Turbulence affect and Affected Properties
// (All, Position, Scale, Color, Opacity, Rotation).
namespace turbulence {
using P = TurbulenceParam;
constexpr Control kType = popupControl<P::TurbulenceType>;
constexpr Control kAffect = popupControl<P::TurbulenceAffect>;
constexpr Control kProps = popupControl<P::AffectedProperties>;
constexpr ValueSet kNotInfinite = kAnyValue & ~valueSet({0, 1});
constexpr int32_t kTriggers[] = {paramIndex(P::TurbulenceType), paramIndex(P::TurbulenceAffect),
                                 paramIndex(P::AffectedProperties)};
// Value 1 stands in every Affected Properties set, so it enables the five offsets together, while
// 3 leaves just ScaleOffset enabled.
constexpr EnableRule kEnableRules[] = {
    {kType, paramIndex(P::ChooseAxis), valueSet({3, 4})},
    {kAffect, paramIndex(P::TurbulenceOriginXY), kNotInfinite},
    {kAffect, paramIndex(P::TurbulenceOriginZ), kNotInfinite},
    {kAffect, paramIndex(P::SphereSize), kNotInfinite},
    {kAffect, paramIndex(P::SphereFeather), kNotInfinite},
    {kProps, paramIndex(P::PositionOffset), valueSet({1, 2})},
    {kProps, paramIndex(P::ScaleOffset), valueSet({1, 3})},
    {kProps, paramIndex(P::ColorOffset), valueSet({1, 4})},
    {kProps, paramIndex(P::OpacityOffset), valueSet({1, 5})},
    {kProps, paramIndex(P::RotationOffset), valueSet({1, 6})},
};
// With no needs, a popup that cannot be read does not stop the group: it counts as 0, no set here
// holds 0, and its parameters are disabled.
constexpr EnableGroup kEnables[] = {{kTriggers, {}, kEnableRules}};
constexpr NodeRules kRules{{}, {}, kEnables};
}  // namespace turbulence

constexpr NodeRules kNoRules{};

// The control's value when it is present with its host type, else `fallback`.
int32_t controlValue(PF_ParamDef* params[], const Control& c, int32_t fallback) {
  // Index 0, the input layer, marks an unset control and gives the fallback, so params[0] is not
  // read.
  const PF_ParamDef* d = c.index > 0 && params ? params[c.index] : nullptr;
  if (!d || (c.hostType != 0 && d->param_type != c.hostType)) return fallback;
  switch (d->param_type) {
    case PF_Param_POPUP: return d->u.pd.value;
    case PF_Param_CHECKBOX: return d->u.bd.value;
    default: return fallback;
  }
}

bool present(PF_ParamDef* params[], const Control& c) {
  const PF_ParamDef* d = params ? params[c.index] : nullptr;
  return d && (c.hostType == 0 || d->param_type == c.hostType);
}

bool contains(std::span<const int32_t> indices, int32_t index) {
  return std::find(indices.begin(), indices.end(), index) != indices.end();
}

// The effect reference of the host's project for this instance, disposed when it ends.
class ProjectEffect {
 public:
  // Needs a SuiteSet that is complete and outlives this object, which uses it again to dispose the
  // handle. On failure the handle is null, which callers must test through get().
  explicit ProjectEffect(SuiteSet& s) : s_(s) {
    if (s_.pfInterface->AEGP_GetNewEffectForEffect(s_.pluginId, s_.in->effect_ref, &h_) != A_Err_NONE) h_ = nullptr;
  }
  ~ProjectEffect() {
    if (h_) s_.effect->AEGP_DisposeEffect(h_);
  }
  ProjectEffect(const ProjectEffect&) = delete;
  ProjectEffect& operator=(const ProjectEffect&) = delete;
  AEGP_EffectRefH get() const { return h_; }

 private:
  SuiteSet& s_;
  AEGP_EffectRefH h_ = nullptr;
};

// One stream's hidden flag; true when the host took a change.
bool setHidden(SuiteSet& s, AEGP_EffectRefH effect, int32_t index, bool hidden) {
  AEGP_StreamRefH stream = nullptr;
  if (s.stream->AEGP_GetNewEffectStreamByIndex(s.pluginId, effect, index, &stream) != A_Err_NONE || !stream)
    return false;
  bool changed = false;
  AEGP_DynStreamFlags flags = 0;
  // Writes only a flag that differs, so repeating the same state reports no change and causes no
  // needless refresh.
  if (s.dynamicStream->AEGP_GetDynamicStreamFlags(stream, &flags) == A_Err_NONE &&
      ((flags & AEGP_DynStreamFlag_HIDDEN) != 0) != hidden)
    changed =
        s.dynamicStream->AEGP_SetDynamicStreamFlag(stream, AEGP_DynStreamFlag_HIDDEN, false, hidden) == A_Err_NONE;
  s.stream->AEGP_DisposeStream(stream);
  return changed;
}

}  // namespace

const NodeRules& nodeRules(NodeKind kind) {
  switch (kind) {
    case NodeKind::Particle: return particle::kRules;
    case NodeKind::Emitter: return emitter::kRules;
    case NodeKind::Replica: return replica::kRules;
    case NodeKind::Auxiliary: return auxiliary::kRules;
    case NodeKind::Turbulence: return turbulence::kRules;
    default: return kNoRules;
  }
}

bool updateVisibility(PF_InData* in, PF_ParamDef* params[], const VisibilityRules& rules) {
  if (rules.ranges.empty() || !in) return false;
  const int32_t a = controlValue(params, rules.a, 1);
  const int32_t b = controlValue(params, rules.b, 1);
  if (in->appl_id == PF_APPL_ID_PREMIERE) return false;
  SuiteSet s(in);
  if (!s.complete()) return false;
  // Declared after s, so its destructor runs while the suites still exist.
  const ProjectEffect effect(s);
  if (!effect.get()) return false;
  bool changed = false;
  for (const ShownRange& r : rules.ranges) {
    const bool hidden = !(holds(r.whenA, a) && holds(r.whenB, b));
    // The |= calls setHidden for every index, even after a first change has been reported. If two
    // ranges held the same parameter, the later row would win.
    for (int32_t i = r.first; i <= r.last; ++i) changed |= setHidden(s, effect.get(), i, hidden);
  }
  return changed;
}

void updateEnables(PF_InData* in, PF_ParamDef* params[], const EnableGroup& group) {
  if (!in || !params) return;
  // Checked before the first write, so a missing control leaves the group's parameters as they
  // were.
  for (const Control& c : group.needs)
    if (!present(params, c)) return;
  const ParamUi ui(in);
  if (!ui) return;
  for (const EnableRule& r : group.rules)
    ui.setDisabled(params, r.index, !holds(r.enabledWhen, controlValue(params, r.control, 0)));
}

void applyChangedParamRules(const NodeRules& rules, PF_InData* in, PF_OutData* out, PF_ParamDef* params[],
                            int32_t changedIndex) {
  // The order in the condition matters: updateVisibility runs even without out, in which case only
  // the refresh request is dropped.
  if (contains(rules.visibilityTriggers, changedIndex) && updateVisibility(in, params, rules.visibility) && out)
    out->out_flags |= PF_OutFlag_REFRESH_UI;
  for (const EnableGroup& g : rules.enables)
    if (contains(g.triggers, changedIndex)) updateEnables(in, params, g);
}

void applyAllParamRules(const NodeRules& rules, PF_InData* in, PF_ParamDef* params[]) {
  // The result is dropped, as there is no out here to carry a refresh request.
  updateVisibility(in, params, rules.visibility);
  for (const EnableGroup& g : rules.enables) updateEnables(in, params, g);
}

}  // namespace fl
