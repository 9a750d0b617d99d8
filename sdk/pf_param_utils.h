/* "PF Param Utils Suite": an effect changes how one of its parameters is shown. Our own
   declaration of what the plug-ins call. */
#pragma once
#include "pf_params.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kPFParamUtilsSuite "PF Param Utils Suite"
#define kPFParamUtilsSuiteVersion3 3
typedef struct PF_ParamUtilsSuite3 {
  /* The definition's user-interface flags become the parameter's; the rest is ignored. */
  PF_Err (*PF_UpdateParamUI)(PF_ProgPtr effect_ref, int32_t param_index, const PF_ParamDef* defP);
} PF_ParamUtilsSuite3;

#ifdef __cplusplus
}
#endif
