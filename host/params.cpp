/*
 * Keeps one effect instance's parameters in index order and works out their value at a given time.
 * add() builds the list; setValue() and setKey(), or their arbitrary-data twins, then change it,
 * and valueAt() and arbValueAt() read it back through bracket(). Keys stay sorted with at most one
 * per time, which the binary searches rely on. Ordinary values are plain copies, but
 * arbitrary-data handles are owned and must go back to the effect, so each family of calls refuses
 * the other's parameters. clear() has to run while the effect can still take callbacks, because
 * the destructor releases no handles.
 */
#include "host/params.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/arbitrary.h"
#include "host/effect.h"
#include "host/host.h"

namespace host {
namespace {

// add() accepts just these types and refuses others before anything is stored.
bool knownType(PF_ParamType t) {
  switch (t) {
    case PF_Param_LAYER:
    case PF_Param_ANGLE:
    case PF_Param_CHECKBOX:
    case PF_Param_COLOR:
    case PF_Param_POINT:
    case PF_Param_POPUP:
    case PF_Param_NO_DATA:
    case PF_Param_FLOAT_SLIDER:
    case PF_Param_ARBITRARY_DATA:
    case PF_Param_PATH:
    case PF_Param_GROUP_START:
    case PF_Param_GROUP_END:
    case PF_Param_BUTTON:
      return true;
    default:
      return false;
  }
}

// Widening to double before subtracting keeps far-apart values from overflowing int32_t. Halves
// round away from zero: from 10 to 15 at t = 0.5 gives 12.5, so 13.
int32_t lerpFixed(int32_t a, int32_t b, double t) { return int32_t(std::lround(a + (double(b) - a) * t)); }
uint8_t lerpByte(uint8_t a, uint8_t b, double t) { return uint8_t(std::lround(a + (double(b) - a) * t)); }

// Numbers move linearly between keyframes; everything else holds until the next one.
PF_ParamDefUnion blend(PF_ParamType type, const PF_ParamDefUnion& a, const PF_ParamDefUnion& b, double t) {
  // Starting from the left key keeps the fields that are not blended.
  PF_ParamDefUnion v = a;
  switch (type) {
    case PF_Param_FLOAT_SLIDER:
      v.fs_d.value = a.fs_d.value + (b.fs_d.value - a.fs_d.value) * t;
      break;
    case PF_Param_ANGLE:
      v.ad.value = lerpFixed(a.ad.value, b.ad.value, t);
      break;
    case PF_Param_POINT:
      v.td.x_value = lerpFixed(a.td.x_value, b.td.x_value, t);
      v.td.y_value = lerpFixed(a.td.y_value, b.td.y_value, t);
      break;
    case PF_Param_COLOR:
      v.cd.value = {lerpByte(a.cd.value.alpha, b.cd.value.alpha, t), lerpByte(a.cd.value.red, b.cd.value.red, t),
                    lerpByte(a.cd.value.green, b.cd.value.green, t), lerpByte(a.cd.value.blue, b.cd.value.blue, t)};
      break;
    default:
      if (t >= 1.0) v = b;
  }
  return v;
}

// The keys around a time: both the same at or outside the ends.
void bracket(const std::vector<ParamKey>& keys, double seconds, std::size_t& left, std::size_t& right, double& t) {
  // Needs at least one key; callers deal with an empty list first. upper_bound finds the first key
  // strictly later than the time. With keys at 1, 2 and 4 s, a time of 3 gives left 1, right 2, t
  // 0.5, while 0.5 s gives key 0 twice.
  const auto it = std::upper_bound(keys.begin(), keys.end(), seconds,
                                   [](double s, const ParamKey& k) { return s < k.seconds; });
  if (it == keys.begin()) {
    left = right = 0;
    t = 0;
    return;
  }
  left = std::size_t(it - keys.begin()) - 1;
  // Past the last key there is no right neighbour, and exactly on a key there is nothing to blend.
  // Equal indices tell the caller to use that key as it is.
  if (it == keys.end() || keys[left].seconds == seconds) {
    right = left;
    t = 0;
    return;
  }
  right = left + 1;
  // The divisor cannot be zero, since two keys never share a time.
  t = (seconds - keys[left].seconds) / (keys[right].seconds - keys[left].seconds);
}

}  // namespace

// The input layer is present from the start, so the first parameter an effect adds gets index 1.
ParamStore::ParamStore(Effect& effect) : effect_(effect) {
  Param input;  // index 0: the layer the effect is applied to
  input.def.param_type = PF_Param_LAYER;
  params_.push_back(input);
}

ParamStore::~ParamStore() = default;

// The checks run in order and the first error wins. A refusal stores nothing and is merely
// counted; on success the store takes over an arbitrary parameter's default handle.
PF_Err ParamStore::add(int32_t index, const PF_ParamDef& def) {
  PF_Err err = Host::current().faults.callFails("add_param");
  if (!err && refuse) err = refuse(def);
  // Parameters can only be appended: with three held, index -1 or 3 is accepted and nothing else.
  if (!err && index != -1 && index != size()) err = PF_Err_INVALID_INDEX;
  if (!err && !knownType(def.param_type)) err = PF_Err_UNRECOGNIZED_PARAM_TYPE;
  // The default is required because arbValue() falls back to it while no value is set.
  if (!err && def.param_type == PF_Param_ARBITRARY_DATA && !def.u.arb_d.dephault) err = PF_Err_BAD_CALLBACK_PARAM;
  if (err) {
    // Refusals pile up until an add succeeds, which takes the total. Two refusals followed by a
    // success leave that parameter with refusals = 2 and the counter at 0.
    ++pendingRefusals_;
    return err;
  }
  Param p;
  p.def = def;
  // Guarantees a terminator even if the effect filled the whole array.
  p.def.name[sizeof p.def.name - 1] = 0;
  p.refusals = pendingRefusals_;
  pendingRefusals_ = 0;
  // The strings the definition points at belong to the effect; keep copies.
  const char* text = nullptr;
  if (def.param_type == PF_Param_POPUP) text = def.u.pd.u.namesptr;
  if (def.param_type == PF_Param_CHECKBOX) text = def.u.bd.u.nameptr;
  if (def.param_type == PF_Param_BUTTON) text = def.u.button_d.u.namesptr;
  if (text) p.text = text;
  // Later readers use p.text; the stored definition must not point into memory the effect may
  // release.
  if (def.param_type == PF_Param_POPUP) p.def.u.pd.u.namesptr = nullptr;
  if (def.param_type == PF_Param_CHECKBOX) p.def.u.bd.u.nameptr = nullptr;
  if (def.param_type == PF_Param_BUTTON) p.def.u.button_d.u.namesptr = nullptr;
  // Copied after the pointers are cleared, so the value does not refer to the effect's strings
  // either.
  p.value = p.def.u;
  // A new instance starts at the default; the definition's own value is what projects
  // saved before the parameter existed read.
  if (def.param_type == PF_Param_CHECKBOX && (def.flags & PF_ParamFlag_USE_VALUE_FOR_OLD_PROJECTS))
    p.value.bd.value = def.u.bd.dephault;
  // A value handle in the definition is not adopted. Null marks the parameter as being at its
  // default and keeps clear() from freeing a handle the store never took.
  if (def.param_type == PF_Param_ARBITRARY_DATA) {
    p.def.u.arb_d.value = nullptr;
    p.value.arb_d.value = nullptr;
  }
  // Stream match names carry the disk id, the contract scripts address parameters by.
  Host::current().learnParam(effect_.module().registration().matchName, size(), p);
  // Appending comes last: the call above needs size() to be the new index still, and p not yet
  // moved from.
  params_.push_back(std::move(p));
  return PF_Err_NONE;
}

bool ParamStore::isArbitrary(int32_t index) const {
  return index >= 0 && index < size() && params_[std::size_t(index)].def.param_type == PF_Param_ARBITRARY_DATA;
}

// Starts at 1 because the input layer was never given an id by the effect. If two parameters share
// an id, the lower index wins.
int32_t ParamStore::indexOfDiskId(int32_t diskId) const {
  for (int32_t i = 1; i < size(); ++i)
    if (params_[std::size_t(i)].def.uu.id == diskId) return i;
  return -1;
}

void ParamStore::dispose(const Param& p, PF_Handle h) {
  if (h) arb::dispose(effect_, p.def.u.arb_d.id, h);
}

// Ignores keyframes; arbValueAt() takes them into account.
PF_Handle ParamStore::arbValue(int32_t index) const {
  if (!isArbitrary(index)) return nullptr;
  const Param& p = params_[std::size_t(index)];
  return p.value.arb_d.value ? p.value.arb_d.value : p.def.u.arb_d.dephault;
}

// A null `h` puts the parameter back to its default. On an error `h` stays with the caller. It
// must not be the handle already held, since that one is disposed.
PF_Err ParamStore::setArbValue(int32_t index, PF_Handle h) {
  if (!isArbitrary(index)) return PF_Err_INVALID_INDEX;
  Param& p = params_[std::size_t(index)];
  PF_Handle old = p.value.arb_d.value;
  // The new handle goes in before the old one is freed, so the slot does not hold a freed handle
  // while the effect runs.
  p.value.arb_d.value = h;
  dispose(p, old);
  return PF_Err_NONE;
}

PF_Err ParamStore::setArbKey(int32_t index, double seconds, PF_Handle h) {
  // A NaN time would break the sort order of the keys.
  if (!isArbitrary(index) || !std::isfinite(seconds)) return PF_Err_INVALID_INDEX;
  Param& p = params_[std::size_t(index)];
  ParamKey k;
  k.seconds = seconds;
  k.value = p.def.u;
  k.value.arb_d.value = h;
  auto it = std::lower_bound(p.keys.begin(), p.keys.end(), seconds,
                             [](const ParamKey& key, double s) { return key.seconds < s; });
  if (it != p.keys.end() && it->seconds == seconds) {
    PF_Handle old = it->value.arb_d.value;
    it->value = k.value;
    dispose(p, old);
  } else {
    p.keys.insert(it, k);
  }
  return PF_Err_NONE;
}

void ParamStore::clearKeys(int32_t index) {
  if (index < 0 || index >= size()) return;
  Param& p = params_[std::size_t(index)];
  std::vector<ParamKey> keys;
  // The keys are detached first, so the parameter already has none when the effect is called to
  // free them.
  keys.swap(p.keys);
  if (p.def.param_type == PF_Param_ARBITRARY_DATA)
    for (const ParamKey& k : keys) dispose(p, k.value.arb_d.value);
}

PF_Err ParamStore::arbValueAt(int32_t index, double seconds, PF_Handle* out) {
  if (!out) return PF_Err_BAD_CALLBACK_PARAM;
  *out = nullptr;
  if (!isArbitrary(index)) return PF_Err_INVALID_INDEX;
  const Param& p = params_[std::size_t(index)];
  const int16_t id = p.def.u.arb_d.id;
  if (p.keys.empty()) return arb::copy(effect_, id, arbValue(index), out);
  std::size_t l, r;
  double t;
  // NaN is read as time 0; left alone it compares false with every key and would select the last
  // one.
  bracket(p.keys, std::isnan(seconds) ? 0.0 : seconds, l, r, t);
  if (l == r) return arb::copy(effect_, id, p.keys[l].value.arb_d.value, out);
  return arb::interpolate(effect_, id, p.keys[l].value.arb_d.value, p.keys[r].value.arb_d.value, t, out);
}

// Sets the value used without keyframes; while keys exist, valueAt() does not look at it.
PF_Err ParamStore::setValue(int32_t index, const PF_ParamDefUnion& value) {
  if (index < 0 || index >= size() || isArbitrary(index)) return PF_Err_INVALID_INDEX;
  params_[std::size_t(index)].value = value;
  return PF_Err_NONE;
}

PF_Err ParamStore::setKey(int32_t index, double seconds, const PF_ParamDefUnion& value) {
  if (index < 0 || index >= size() || isArbitrary(index) || !std::isfinite(seconds)) return PF_Err_INVALID_INDEX;
  Param& p = params_[std::size_t(index)];
  // Finds the first key not earlier than the time. With keys at 1 and 3 s, a key at 2 goes between
  // them and one at 3 overwrites.
  auto it = std::lower_bound(p.keys.begin(), p.keys.end(), seconds,
                             [](const ParamKey& key, double s) { return key.seconds < s; });
  if (it != p.keys.end() && it->seconds == seconds)
    it->value = value;
  else
    p.keys.insert(it, ParamKey{seconds, value});
  return PF_Err_NONE;
}

// On an error `out` is left untouched.
PF_Err ParamStore::valueAt(int32_t index, double seconds, PF_ParamDefUnion& out) const {
  if (index < 0 || index >= size() || isArbitrary(index)) return PF_Err_INVALID_INDEX;
  const Param& p = params_[std::size_t(index)];
  if (p.keys.empty()) {
    out = p.value;
    return PF_Err_NONE;
  }
  std::size_t l, r;
  double t;
  bracket(p.keys, std::isnan(seconds) ? 0.0 : seconds, l, r, t);
  out = l == r ? p.keys[l].value : blend(p.def.param_type, p.keys[l].value, p.keys[r].value, t);
  return PF_Err_NONE;
}

// Counts filled slots: a parameter with a default, a set value and two keys adds 4.
int64_t ParamStore::handlesHeld() const {
  int64_t n = 0;
  for (const Param& p : params_) {
    if (p.def.param_type != PF_Param_ARBITRARY_DATA) continue;
    n += p.def.u.arb_d.dephault != nullptr;
    n += p.value.arb_d.value != nullptr;
    for (const ParamKey& k : p.keys) n += k.value.arb_d.value != nullptr;
  }
  return n;
}

void ParamStore::clear() {
  // Checkouts never checked in stay counted, so a test sees them; their copies are freed.
  for (const CheckedOut& c : checkedOut_)
    if (c.value) arb::dispose(effect_, c.arbId, c.value);
  checkedOut_.clear();
  std::vector<Param> params;
  // The list is emptied, and the input layer put back, before handles are freed, so a callback
  // from the effect finds no parameter whose handles are going away.
  params.swap(params_);
  params_.push_back(params.front());
  pendingRefusals_ = 0;
  for (const Param& p : params) {
    if (p.def.param_type != PF_Param_ARBITRARY_DATA) continue;
    for (const ParamKey& k : p.keys) dispose(p, k.value.arb_d.value);
    dispose(p, p.value.arb_d.value);
    dispose(p, p.def.u.arb_d.dephault);
  }
}

// The call is counted before its arguments are checked, so refused calls count too. `effectRef`
// must be an Effect, as it is cast without a check.
PF_Err addParamCallback(PF_ProgPtr effectRef, int32_t index, PF_ParamDef* def) {
  Host::current().calls.add("add_param");
  if (!effectRef || !def) return PF_Err_BAD_CALLBACK_PARAM;
  return static_cast<Effect*>(effectRef)->params().add(index, *def);
}

}  // namespace host
