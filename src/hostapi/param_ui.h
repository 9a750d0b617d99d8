// Greying a parameter out or back in: the one compare-and-update step every effect's
// parameter rules use.
#pragma once
#include <cstdint>

#include "hostapi/suites.h"
#include "pf_param_utils.h"

namespace fl {

// "PF Param Utils Suite" for one command; usable when it was had with its update call.
class ParamUi {
 public:
  explicit ParamUi(PF_InData* in) : in_(in), utils_(in, kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3) {}
  explicit operator bool() const { return utils_ && utils_->PF_UpdateParamUI; }

  // Sets the disabled UI flag of params[index] to `disabled`, through the host and only
  // when it differs; a missing definition or a refused update changes nothing.
  void setDisabled(PF_ParamDef* params[], int32_t index, bool disabled) const;

 private:
  PF_InData* in_;
  ScopedSuite<PF_ParamUtilsSuite3> utils_;
};

}  // namespace fl
