#include "effect/main_params.h"
#include "hostapi/param_ui.h"

namespace fl {

void UpdateParamsUI(PF_InData* in, PF_ParamDef* params[]) {
  if (!in || !in->pica_basicP || !params) return;
  const ParamUi ui(in);
  if (!ui) return;
  // Without the shadow type there is nothing to follow: every flag stays as it is.
  static_assert(PopupRow<MainParam::ShadowType>);
  constexpr int32_t shadowType = paramIndex(MainParam::ShadowType);
  if (!params[shadowType]) return;
  const bool shadowMapping = params[shadowType]->u.pd.value == 2;  // the second item, "Shadow Mapping"
  ui.setDisabled(params, paramIndex(MainParam::RtShadowsSamples), shadowMapping);
  ui.setDisabled(params, paramIndex(MainParam::Threshold), !shadowMapping);
  ui.setDisabled(params, paramIndex(MainParam::Softness), !shadowMapping);
}

}  // namespace fl
