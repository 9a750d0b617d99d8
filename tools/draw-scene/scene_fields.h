// Reading the values of a particle scene file: every refusal names its place in the file
// (`scene.systems[0].size: expected a number`) and is thrown as std::runtime_error.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/strict_json.h"

namespace flhost::scene_fields {

using json = host::StrictJson;
using Readers = std::map<std::string, std::function<void(const json&, const std::string&)>>;

[[noreturn]] void fail(const std::string& where, const std::string& what);

// A finite number.
double number(const json& v, const std::string& where);
// A finite number from lo to hi.
double numberIn(const json& v, const std::string& where, double lo, double hi);
// A number the render build keeps as a float: one beyond the float range is an error, never
// turned into an infinity.
float single(const json& v, const std::string& where);
// A whole number in lo..hi; a fraction or a number outside is an error, never cut or wrapped.
int64_t integer(const json& v, const std::string& where, int64_t lo, int64_t hi);
bool flag(const json& v, const std::string& where);
// Exactly n numbers, each kept as a float.
void floats(const json& v, const std::string& where, float* out, size_t n);
// An entry of a popup, given by name or by its 0-based index.
int32_t choice(const json& v, const std::string& where, const std::vector<std::string>& names);
// Reads every key of object `o` through `readers`; an unknown key is an error.
void readObject(const json& o, const std::string& where, const Readers& readers);

inline auto numberInto(double& field) {
  return [&field](const json& v, const std::string& w) { field = number(v, w); };
}
inline auto numberInto(double& field, double lo, double hi) {
  return [&field, lo, hi](const json& v, const std::string& w) { field = numberIn(v, w, lo, hi); };
}
inline auto floatInto(float& field) {
  return [&field](const json& v, const std::string& w) { field = single(v, w); };
}
inline auto flagInto(bool& field) {
  return [&field](const json& v, const std::string& w) { field = flag(v, w); };
}
inline auto colourInto(float (&field)[3]) {
  return [&field](const json& v, const std::string& w) { floats(v, w, field, 3); };
}
inline auto choiceInto(int32_t& field, const std::vector<std::string>& names) {
  return [&field, &names](const json& v, const std::string& w) { field = choice(v, w, names); };
}

}  // namespace flhost::scene_fields
