#include "hostapi/suites.h"
#include "effect/main_params.h"
#include "pf_param_utils.h"

namespace fl {
namespace {

// Sets one parameter's disabled bit through the host, only when it changes.
void setDisabled(const ScopedSuite<PF_ParamUtilsSuite3>& utils, PF_InData* in, PF_ParamDef* params[], int32_t index,
                 bool disabled) {
  if (!params[index]) return;
  PF_ParamDef copy = *params[index];
  if (((copy.ui_flags & PF_PUI_DISABLED) != 0) == disabled) return;
  if (disabled)
    copy.ui_flags |= PF_PUI_DISABLED;
  else
    copy.ui_flags &= ~PF_PUI_DISABLED;
  utils->PF_UpdateParamUI(in->effect_ref, index, &copy);
}

}  // namespace

void UpdateParamsUI(PF_InData* in, PF_ParamDef* params[]) {
  if (!in || !in->pica_basicP || !params) return;
  ScopedSuite<PF_ParamUtilsSuite3> utils(in, kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3);
  if (!utils || !utils->PF_UpdateParamUI) return;
  // Without the shadow type there is nothing to follow: every flag stays as it is.
  static_assert(PopupRow<MainParam::ShadowType>);
  constexpr int32_t shadowType = paramIndex(MainParam::ShadowType);
  if (!params[shadowType]) return;
  const bool shadowMapping = params[shadowType]->u.pd.value == 2;  // the second item, "Shadow Mapping"
  setDisabled(utils, in, params, paramIndex(MainParam::RtShadowsSamples), shadowMapping);
  setDisabled(utils, in, params, paramIndex(MainParam::Threshold), !shadowMapping);
  setDisabled(utils, in, params, paramIndex(MainParam::Softness), !shadowMapping);
}

}  // namespace fl
