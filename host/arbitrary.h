// The host's side of arbitrary-data parameters: each request goes to the effect as
// PF_Cmd_ARBITRARY_CALLBACK, as the host sends it; and an instance's arbitrary-data
// values flattened to bytes for a project file and restored from them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pf_params.h"

namespace host {

class Effect;

namespace arb {

// One request as it stands; the effect's answer is in its output fields.
PF_Err call(Effect& e, PF_ArbParamsExtra& request);

PF_Err newValue(Effect& e, int16_t id, PF_Handle* out);
PF_Err dispose(Effect& e, int16_t id, PF_Handle h);
PF_Err copy(Effect& e, int16_t id, PF_Handle src, PF_Handle* out);
PF_Err flatSize(Effect& e, int16_t id, PF_Handle h, uint32_t* size);
// Flat size, then flatten into a buffer of exactly that size.
PF_Err flatten(Effect& e, int16_t id, PF_Handle h, std::vector<uint8_t>& bytes);
PF_Err unflatten(Effect& e, int16_t id, const void* bytes, uint32_t size, PF_Handle* out);
PF_Err interpolate(Effect& e, int16_t id, PF_Handle left, PF_Handle right, double t, PF_Handle* out);
PF_Err compare(Effect& e, int16_t id, PF_Handle a, PF_Handle b, PF_ArbCompareResult* result);
// Print size, then print into a buffer of that size.
PF_Err print(Effect& e, int16_t id, PF_Handle h, std::string& text);
PF_Err scan(Effect& e, int16_t id, const std::string& text, PF_Handle* out);

}  // namespace arb

// The text of an arbitrary-data parameter's value, as the host shows or copies it.
PF_Err printParamValue(Effect& e, int32_t index, std::string& text);
// Makes a text the parameter's value, as pasting keyframe text does; on any error
// (518 for a text the effect cannot read) the value stays as it was.
PF_Err scanParamValue(Effect& e, int32_t index, const std::string& text);

// The saved form of one arbitrary-data parameter: its value and its keyframes, each as
// the effect flattened it. Parameters are matched by disk id, the persistent contract.
struct SavedKey {
  double seconds = 0;
  std::vector<uint8_t> bytes;
};
struct SavedArbitrary {
  int32_t index = 0;
  int32_t diskId = 0;
  std::vector<uint8_t> value;
  std::vector<SavedKey> keys;
};

// Flattens the value and keyframes of every arbitrary-data parameter of an instance.
PF_Err saveArbitraryValues(Effect& e, std::vector<SavedArbitrary>& out);
// Unflattens each saved parameter into the instance's parameter of the same disk id
// (others are skipped), replacing its value and keyframes. Stops at the first error;
// parameters restored before it keep their new values, nothing is leaked.
PF_Err loadArbitraryValues(Effect& e, const std::vector<SavedArbitrary>& saved);

// A plain byte form of the saved values (for files and comparisons).
std::vector<uint8_t> encodeSaved(const std::vector<SavedArbitrary>& saved);
// False for truncated or inconsistent bytes.
bool decodeSaved(const std::vector<uint8_t>& bytes, std::vector<SavedArbitrary>& saved);

}  // namespace host
