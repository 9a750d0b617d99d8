// Parameter checkout and checkin, the parameter list handed with a command, and the
// "PF Param Utils Suite".
#pragma once
#include <cstdint>
#include <vector>

#include "pf_params.h"

namespace host {

class Effect;
class Host;

// The checkout_param and checkin_param entries of PF_InData::inter.
PF_Err checkoutParamCallback(PF_ProgPtr effectRef, int32_t index, int32_t time, int32_t step, uint32_t scale,
                             PF_ParamDef* param);
PF_Err checkinParamCallback(PF_ProgPtr effectRef, PF_ParamDef* param);

void installParamUtilsSuite(Host& host);

// Every parameter of an instance checked out at one time, as the host hands them with a
// command (params[i] is index i); checked in when the list goes. A test may set an entry
// to null to hand the command a missing parameter.
class ParamList {
 public:
  ParamList(Effect& effect, int32_t time, int32_t step, uint32_t scale);
  ~ParamList();
  ParamList(const ParamList&) = delete;
  ParamList& operator=(const ParamList&) = delete;

  PF_ParamDef** get() { return ptrs_.data(); }
  PF_ParamDef* operator[](int32_t index) { return ptrs_.at(std::size_t(index)); }
  void drop(int32_t index) { ptrs_.at(std::size_t(index)) = nullptr; }

 private:
  Effect& effect_;
  std::vector<PF_ParamDef> defs_;
  std::vector<PF_ParamDef*> ptrs_;
  std::vector<PF_ParamDef*> checkedOut_;
};

}  // namespace host
