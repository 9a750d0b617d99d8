/*
 * Checks JSON values and converts them to plain C++ ones, throwing through fail with the place of
 * the value at the first mismatch. The numeric readers build on number, which refuses NaN and
 * infinities, and add their own limits. readObject hands the members of an object to a table of
 * readers.
 */
#include "tools/draw-scene/scene_fields.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace flhost::scene_fields {

void fail(const std::string& where, const std::string& what) { throw std::runtime_error(where + ": " + what); }

double number(const json& v, const std::string& where) {
  if (!v.is_number()) fail(where, "expected a number");
  const double d = v.get<double>();
  if (!std::isfinite(d)) fail(where, "not finite");
  return d;
}

double numberIn(const json& v, const std::string& where, double lo, double hi) {
  const double d = number(v, where);
  if (d < lo || d > hi) {
    std::ostringstream range;
    range << "expected a number from " << lo << " to " << hi;
    fail(where, range.str());
  }
  return d;
}

float single(const json& v, const std::string& where) {
  const double d = number(v, where);
  // Tested before the cast, because converting a double beyond the range of a float is undefined;
  // 1e39 is refused.
  if (std::fabs(d) > double(std::numeric_limits<float>::max())) fail(where, "beyond the range of a float");
  return float(d);
}

int64_t integer(const json& v, const std::string& where, int64_t lo, int64_t hi) {
  const double d = number(v, where);
  // Accepts 3.0 but not 3.5. Bounds should stay within 2^53, where doubles hold whole numbers
  // exactly.
  if (d != std::floor(d) || d < double(lo) || d > double(hi))
    fail(where, "expected a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
  return int64_t(d);
}

bool flag(const json& v, const std::string& where) {
  if (!v.is_boolean()) fail(where, "expected true or false");
  return v.get<bool>();
}

void floats(const json& v, const std::string& where, float* out, size_t n) {
  if (!v.is_array() || v.size() != n) fail(where, "expected " + std::to_string(n) + " numbers");
  for (size_t i = 0; i < n; ++i) out[i] = single(v[i], where);
}

// Takes an exact name or its index, so the second name and 1 give the same result.
int32_t choice(const json& v, const std::string& where, const std::vector<std::string>& names) {
  if (v.is_string()) {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == v.get<std::string>()) return int32_t(i);
    fail(where, "unknown choice \"" + host::keyPlace("", v.get<std::string>()) + "\"");
  }
  const double d = number(v, where);
  if (d != std::floor(d) || d < 0 || d >= double(names.size())) fail(where, "choice out of range");
  return int32_t(d);
}

void readObject(const json& o, const std::string& where, const Readers& readers) {
  if (!o.is_object()) fail(where, "expected an object");
  // Readers run in the order the object yields its keys, so none may rely on another having run.
  // Missing keys go unreported; the caller checks those it requires.
  for (auto it = o.begin(); it != o.end(); ++it) {
    auto r = readers.find(it.key());
    if (r == readers.end()) fail(where, "unknown key \"" + host::keyPlace("", it.key()) + "\"");
    r->second(it.value(), host::keyPlace(where, it.key()));
  }
}

}  // namespace flhost::scene_fields
