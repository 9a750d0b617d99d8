/*
 * Changes one parameter's disabled flag on a copy of its definition and hands that copy to the
 * host; an unchanged state costs no host call.
 */
#include "hostapi/param_ui.h"

namespace fl {

void ParamUi::setDisabled(PF_ParamDef* params[], int32_t index, bool disabled) const {
  if (!*this || !params || !params[index]) return;
  PF_ParamDef copy = *params[index];
  if (((copy.ui_flags & PF_PUI_DISABLED) != 0) == disabled) return;
  if (disabled)
    copy.ui_flags |= PF_PUI_DISABLED;
  else
    copy.ui_flags &= ~PF_PUI_DISABLED;
  utils_->PF_UpdateParamUI(in_->effect_ref, index, &copy);
}

}  // namespace fl
