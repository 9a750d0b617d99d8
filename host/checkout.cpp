// Parameter checkout and checkin at any time, and "PF Param Utils Suite". An instance bound
// to an effect of the project reads its ordinary values from that effect's streams, their
// expressions applied and their values held to the parameters' ranges, so what the effect checks
// out and what the AEGP suites read agree; arbitrary data always comes from the store, where only the
// effect's own handles can live.
#include "host/checkout.h"

#include <cmath>
#include <cstring>

#include "host/arbitrary.h"
#include "host/effect.h"
#include "host/effect_values.h"
#include "host/expressions.h"
#include "host/host.h"
#include "pf_param_utils.h"

namespace host {
namespace {

// 16.16 fixed point: a value past its range, however far (an infinity too), is held at the nearer
// end; NaN, which has none, is 0.
PF_Fixed toFixed(double v) {
  if (std::isnan(v)) return 0;
  return PF_Fixed(std::fmax(-2147483648.0, std::fmin(2147483647.0, std::round(v * 65536.0))));
}

uint8_t toByte(double v) {
  if (!(v == v)) return 0;
  return uint8_t(std::lround(std::fmax(0.0, std::fmin(1.0, v)) * 255.0));
}

// Popups and checkboxes hold between keyframes whatever the stream says.
StreamValue heldValueAt(const Stream& s, double t) {
  if (s.keys.empty()) return s.value;
  std::size_t i = 0;
  while (i + 1 < s.keys.size() && s.keys[i + 1].time <= t) ++i;
  return s.keys[i].value;
}

// The project's stream of a bound instance's parameter, with the layer and comp it sits in.
struct BoundStream {
  const Comp* comp = nullptr;
  const Layer* layer = nullptr;
  const Stream* stream = nullptr;
};

// False when unbound or absent.
bool boundStream(Effect& e, int32_t index, BoundStream& out) {
  Host& h = Host::current();
  const int64_t uid = h.bindings.uidOf(e.inData().effect_ref);
  EffectPlace place;
  if (index < 1 || !findEffect(h.project, uid, place)) return false;
  const Comp* comp = findComp(h.project, place.compId);
  const Layer* layer = comp ? findLayer(*comp, place.layerId) : nullptr;
  const LayerEffect* le = effectAt(h.project, place);
  if (!layer || !le || std::size_t(index) > le->params.size()) return false;
  out = BoundStream{comp, layer, &le->params[std::size_t(index - 1)]};
  return true;
}

// The value of an ordinary parameter from its stream at a layer time, by the definition's type: its
// expression applied, as for every other reader of the stream, and its value held to the parameter's
// range (a stored value is checked when the project loads).
void fromStream(const BoundStream& b, double t, const PF_ParamDef& def, PF_ParamDefUnion& u) {
  const Stream& s = *b.stream;
  const PF_ParamType type = def.param_type;
  const bool discrete = type == PF_Param_CHECKBOX || type == PF_Param_POPUP;
  const bool expression = s.expressionEnabled && !s.expression.empty();
  const StreamValue v = expression ? heldToParam(def, s.type, streamValue(*b.comp, *b.layer, s, t, false))
                        : discrete ? heldValueAt(s, t)
                                   : valueAt(s, t);
  switch (type) {
    case PF_Param_FLOAT_SLIDER: u.fs_d.value = v[0]; break;
    case PF_Param_ANGLE: u.ad.value = toFixed(v[0]); break;
    case PF_Param_CHECKBOX: u.bd.value = v[0] >= 0.5 ? 1 : 0; break;
    case PF_Param_POPUP: u.pd.value = std::isfinite(v[0]) ? int32_t(std::lround(std::fmax(-1e9, std::fmin(1e9, v[0])))) : 1; break;
    case PF_Param_COLOR: u.cd.value = PF_Pixel{toByte(v[3]), toByte(v[0]), toByte(v[1]), toByte(v[2])}; break;
    case PF_Param_POINT:
      u.td.x_value = toFixed(v[0]);
      u.td.y_value = toFixed(v[1]);
      break;
    case PF_Param_PATH: u.path_d.path_id = (v[0] >= 0 && v[0] <= 4294967295.0) ? uint32_t(v[0]) : 0; break;
    default: break;
  }
}

PF_Err updateParamUi(PF_ProgPtr effectRef, int32_t index, const PF_ParamDef* def) {
  Host& h = Host::current();
  h.calls.add("PF_UpdateParamUI " + std::to_string(index));
  if (!effectRef || !def) return PF_Err_BAD_CALLBACK_PARAM;
  if (const PF_Err err = h.faults.callFails("PF_UpdateParamUI")) return err;
  return static_cast<Effect*>(effectRef)->params().updateUi(index, *def);
}

const PF_ParamUtilsSuite3 paramUtilsSuite{updateParamUi};

}  // namespace

// The step does not matter: values are sampled at the time itself.
PF_Err checkoutParamCallback(PF_ProgPtr effectRef, int32_t index, int32_t time, int32_t, uint32_t scale,
                             PF_ParamDef* param) {
  Host& h = Host::current();
  h.calls.add("checkout_param " + std::to_string(index));
  if (!effectRef || !param || scale == 0) return PF_Err_BAD_CALLBACK_PARAM;
  if (const PF_Err err = h.faults.callFails("checkout_param")) return err;
  return static_cast<Effect*>(effectRef)->params().checkout(index, double(time) / double(scale), param);
}

PF_Err checkinParamCallback(PF_ProgPtr effectRef, PF_ParamDef* param) {
  Host::current().calls.add("checkin_param");
  if (!effectRef || !param) return PF_Err_BAD_CALLBACK_PARAM;
  return static_cast<Effect*>(effectRef)->params().checkin(param);
}

PF_Err ParamStore::checkout(int32_t index, double seconds, PF_ParamDef* out) {
  if (!out) return PF_Err_BAD_CALLBACK_PARAM;
  *out = PF_ParamDef{};
  if (index < 0 || index >= size()) return PF_Err_INVALID_INDEX;
  const Param& p = params_[std::size_t(index)];
  PF_ParamDef def = p.def;
  PF_Handle copy = nullptr;
  if (def.param_type == PF_Param_ARBITRARY_DATA) {
    if (const PF_Err err = arbValueAt(index, seconds, &copy)) return err;
    def.u.arb_d.value = copy;
    def.u.arb_d.dephault = nullptr;  // the store's own; never handed out
  } else if (BoundStream b; boundStream(effect_, index, b)) {
    def.u = p.value;
    fromStream(b, seconds, p.def, def.u);
  } else {
    valueAt(index, seconds, def.u);
  }
  // Texts the definition points at live as long as the store.
  if (def.param_type == PF_Param_POPUP) def.u.pd.u.namesptr = p.text.c_str();
  if (def.param_type == PF_Param_CHECKBOX) def.u.bd.u.nameptr = p.text.c_str();
  if (def.param_type == PF_Param_BUTTON) def.u.button_d.u.namesptr = p.text.c_str();
  *out = def;
  checkedOut_.push_back(CheckedOut{out, def.u.arb_d.id, copy});
  Host::current().counts.add("checkout");
  return PF_Err_NONE;
}

PF_Err ParamStore::checkin(const PF_ParamDef* def) {
  auto it = checkedOut_.end();
  for (auto c = checkedOut_.begin(); c != checkedOut_.end(); ++c)
    if (c->def == def) it = c;
  if (it == checkedOut_.end()) {
    Host::current().counts.add("unmatched-checkin");  // a checkin without its checkout is a fault too
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  const CheckedOut c = *it;
  checkedOut_.erase(it);
  Host::current().counts.add("checkout", -1);
  if (c.value) arb::dispose(effect_, c.arbId, c.value);
  return PF_Err_NONE;
}

PF_Err ParamStore::updateUi(int32_t index, const PF_ParamDef& def) {
  if (index < 1 || index >= size()) return PF_Err_INVALID_INDEX;
  Param& p = params_[std::size_t(index)];
  if (def.param_type != p.def.param_type) return PF_Err_BAD_CALLBACK_PARAM;
  p.def.ui_flags = def.ui_flags;
  // The name shown on the row may change too; at most 31 bytes, always terminated.
  const std::size_t n = strnlen(def.name, sizeof def.name - 1);
  std::memcpy(p.def.name, def.name, n);
  std::memset(p.def.name + n, 0, sizeof p.def.name - n);
  return PF_Err_NONE;
}

void installParamUtilsSuite(Host& host) {
  host.suites.add(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3, &paramUtilsSuite);
}

ParamList::ParamList(Effect& effect, int32_t time, int32_t step, uint32_t scale) : effect_(effect) {
  ParamStore& store = effect.params();
  defs_.resize(std::size_t(store.size()));
  ptrs_.assign(defs_.size(), nullptr);
  for (int32_t i = 0; i < store.size(); ++i)
    if (checkoutParamCallback(effect.inData().effect_ref, i, time, step, scale, &defs_[std::size_t(i)]) == PF_Err_NONE)
      ptrs_[std::size_t(i)] = &defs_[std::size_t(i)];
  checkedOut_ = ptrs_;
}

ParamList::~ParamList() {
  for (PF_ParamDef* d : checkedOut_)
    if (d) checkinParamCallback(effect_.inData().effect_ref, d);
}

}  // namespace host
