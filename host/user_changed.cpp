/*
 * Sends an effect a parameter change or a UI event with its parameters checked out, then stores
 * back the arbitrary values it marked. Both entry points build a ParamList, clear the change
 * flags, make the call and hand the same list to storeChangedValues. The flags must be cleared
 * before the call, or leftover field contents would read as marks.
 */
#include "host/user_changed.h"

#include <cmath>

#include "host/arbitrary.h"
#include "host/checkout.h"

namespace host {
namespace {

void clearChangeFlags(Effect& effect, ParamList& list) {
  // The flags share their field with the disk id the definition was added with.
  for (int32_t i = 0; i < effect.params().size(); ++i)
    if (list[i]) list[i]->uu.change_flags = 0;
}

PF_Err storeChangedValues(Effect& effect, ParamList& list) {
  for (int32_t i = 0; i < effect.params().size(); ++i) {
    PF_ParamDef* d = list[i];
    if (!d || d->param_type != PF_Param_ARBITRARY_DATA || !(d->uu.change_flags & PF_ChangeFlag_CHANGED_VALUE)) continue;
    PF_Handle copy = nullptr;
    if (const PF_Err e = arb::copy(effect, d->u.arb_d.id, d->u.arb_d.value, &copy)) return e;
    if (const PF_Err e = effect.params().setArbValue(i, copy)) return e;
  }
  return PF_Err_NONE;
}

}  // namespace

PF_Err sendParamEvent(Effect& effect, PF_EventExtra& event, UiWindow& window, Canvas* canvas) {
  const PF_InData& in = effect.inData();
  ParamList list(effect, in.current_time, in.time_step, in.time_scale ? in.time_scale : 1);
  clearChangeFlags(effect, list);
  const PF_Err err = sendEvent(effect, event, canvas, &window, list.get());
  // Marked values are stored even when the event failed, and a storing error is returned in place
  // of the event's.
  if (const PF_Err e = storeChangedValues(effect, list)) return e;
  return err;
}

PF_Err userChangedParam(Effect& effect, int32_t index, double seconds, std::string* message) {
  PF_InData& in = effect.inData();
  const uint32_t scale = in.time_scale ? in.time_scale : 1;
  const double t = std::round(seconds * double(scale));
  // Seconds become ticks, so 1.5 at scale 30 is 45; clamping keeps the int32 cast defined, and NaN
  // or infinity becomes 0.
  const int32_t time = std::isfinite(t) ? int32_t(std::fmax(-2147483648.0, std::fmin(2147483647.0, t))) : 0;
  ParamList list(effect, time, in.time_step, scale);
  clearChangeFlags(effect, list);
  PF_UserChangedParamExtra extra{index};
  const PF_Err err = effect.call(PF_Cmd_USER_CHANGED_PARAM, &extra, list.get());
  if (message) *message = effect.message();
  if (const PF_Err e = storeChangedValues(effect, list)) return e;
  return err;
}

}  // namespace host
