// The parameters of one effect instance: the definitions the effect added, in index
// order (index 0 is the input layer), and their values over time. Arbitrary-data values
// are handles that only the effect can make, copy and free; the store holds them and
// goes through the effect's arbitrary-data callback for everything else.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pf_params.h"

namespace host {

class Effect;

struct ParamKey {
  double seconds = 0;
  PF_ParamDefUnion value{};  // arbitrary data: value.arb_d.value is a handle the store owns
};

struct Param {
  // As added. Arbitrary data: u.arb_d.dephault is owned by the store.
  PF_ParamDef def{};
  // The value while the parameter has no keyframes; a new instance's starts at the default. Arbitrary data: value.arb_d.value
  // is owned by the store, null while the value is the default.
  PF_ParamDefUnion value{};
  std::string text;             // popup items or a label the definition pointed at
  int refusals = 0;             // add_param calls refused at this index before it was added
  std::vector<ParamKey> keys;   // by time; none: the parameter does not vary
};

class ParamStore {
 public:
  explicit ParamStore(Effect& effect);
  ~ParamStore();
  ParamStore(const ParamStore&) = delete;
  ParamStore& operator=(const ParamStore&) = delete;

  // add_param. A refused definition leaves its default handle with the caller.
  PF_Err add(int32_t index, const PF_ParamDef& def);
  // A test's refusal rule, asked before each add: non-zero refuses with that error.
  std::function<PF_Err(const PF_ParamDef&)> refuse;

  int32_t size() const { return int32_t(params_.size()); }
  const Param& at(int32_t index) const { return params_.at(std::size_t(index)); }
  bool isArbitrary(int32_t index) const;
  int32_t indexOfDiskId(int32_t diskId) const;  // -1 when no parameter has it

  // Arbitrary data. The value set on the parameter, else its default (borrowed).
  PF_Handle arbValue(int32_t index) const;
  // Take ownership of `h`; the handle replaced is freed through the effect.
  PF_Err setArbValue(int32_t index, PF_Handle h);
  PF_Err setArbKey(int32_t index, double seconds, PF_Handle h);  // replaces a key at the same time
  void clearKeys(int32_t index);
  // A new handle the caller owns: the value at a time, between keyframes through the
  // effect's interpolation.
  PF_Err arbValueAt(int32_t index, double seconds, PF_Handle* out);

  // Other types: numbers interpolate linearly between keyframes, the rest hold. An instance
  // bound to the project checks its ordinary values out of the project's streams instead.
  PF_Err setValue(int32_t index, const PF_ParamDefUnion& value);
  PF_Err setKey(int32_t index, double seconds, const PF_ParamDefUnion& value);
  PF_Err valueAt(int32_t index, double seconds, PF_ParamDefUnion& out) const;

  // Checkout at a layer time, as PF_CHECKOUT_PARAM gives it: the definition with the value
  // at that time (for an instance bound to the project, from the effect's stream there).
  // Arbitrary data: a copy that checkin frees. Each checkout is counted live ("checkout")
  // until its checkin.
  PF_Err checkout(int32_t index, double seconds, PF_ParamDef* out);
  PF_Err checkin(const PF_ParamDef* def);
  int64_t checkedOut() const { return int64_t(checkedOut_.size()); }

  // PF_UpdateParamUI: the stored definition takes the new user-interface flags.
  PF_Err updateUi(int32_t index, const PF_ParamDef& def);

  // Arbitrary-data handles the store holds (defaults, values, keyframes).
  int64_t handlesHeld() const;
  // Frees every held handle through the effect and forgets the parameters.
  void clear();

 private:
  void dispose(const Param& p, PF_Handle h);
  struct CheckedOut {
    const PF_ParamDef* def;
    int16_t arbId;
    PF_Handle value;  // arbitrary data: the copy handed out
  };
  Effect& effect_;
  std::vector<CheckedOut> checkedOut_;
  std::vector<Param> params_;
  int pendingRefusals_ = 0;
};

// The add_param entry of PF_InData::inter.
PF_Err addParamCallback(PF_ProgPtr effectRef, int32_t index, PF_ParamDef* def);

}  // namespace host
