#include "host/strict_json.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace host {
namespace {

using Json = StrictJson;

[[noreturn]] void fail(const std::string& place, const std::string& why) { throw StrictJsonError(place, why); }

// Builds the value in one pass. Places are built only for an error, from the open containers.
class Reader : public nlohmann::json_sax<Json> {
 public:
  Reader(Json& root, const StrictJsonLimits& limits) : root_(root), limits_(limits) {}

  bool null() override { return put(nullptr, "null"); }
  bool boolean(bool v) override { return put(v, "true or false"); }
  bool number_integer(number_integer_t v) override { return put(v, "a whole number"); }
  bool number_unsigned(number_unsigned_t v) override { return put(v, "a whole number"); }
  bool number_float(number_float_t v, const string_t&) override { return put(v, "a number"); }
  bool string(string_t& v) override { return put(v, "a string"); }
  bool binary(binary_t&) override { return put(nullptr, "binary data"); }  // never in a JSON text
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool key(string_t& k) override {
    Level& l = levels_[depth_ - 1];
    const std::size_t before = l.value->size();
    if (before == limits_.maxKeys)
      fail(keyPlace(childPlace(depth_ - 1), k), "more than " + std::to_string(limits_.maxKeys) + " keys in one object");
    l.slot = &(*l.value)[k];
    // The library's object finds a key it holds instead of adding it.
    if (l.value->size() == before) fail(keyPlace(childPlace(depth_ - 1), k), "given twice in one object");
    l.key = k;
    return true;
  }
  bool end_object() override {
    --depth_;
    return next();
  }
  bool end_array() override {
    --depth_;
    return next();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    // The library's text names the line and column, or the number that overflows; that number
    // is the value being read, so its place is known.
    const std::string what = e.what();
    const auto pos = what.find("] ");
    constexpr int kNumberOverflow = 406;
    fail(e.id == kNumberOverflow ? childPlace(depth_) : "",
         "not a JSON text: " + (pos == std::string::npos ? what : what.substr(pos + 2)));
  }

 private:
  struct Level {
    Json* value = nullptr;
    Json* slot = nullptr;   // objects: where the value of the last key goes
    std::size_t index = 0;  // arrays: the element being read
    std::string key;        // objects: the key being read
  };
  Json& root_;
  const StrictJsonLimits& limits_;
  std::vector<Level> levels_;  // kept between containers, so their keys keep their room
  std::size_t depth_ = 0;

  // Puts a value where the innermost open container expects it; the container itself never
  // moves while it is open, only its finished members may.
  template <class V>
  Json* place(V&& v) {
    if (depth_ == 0) {
      root_ = Json(std::forward<V>(v));
      return &root_;
    }
    Level& l = levels_[depth_ - 1];
    if (l.value->is_array()) {
      l.value->get_ref<Json::array_t&>().emplace_back(std::forward<V>(v));
      return &l.value->back();
    }
    *l.slot = Json(std::forward<V>(v));
    return l.slot;
  }
  template <class V>
  bool put(V&& v, const char* what) {
    if (depth_ == 0) fail("", std::string("expected an object, found ") + what);
    place(std::forward<V>(v));
    return next();
  }
  bool open(bool object) {
    if (depth_ == 0 && !object) fail("", "expected an object, found an array");
    if (depth_ == limits_.maxDepth)
      fail(childPlace(depth_), "nested deeper than " + std::to_string(limits_.maxDepth) + " levels");
    Json* value = place(object ? Json::object() : Json::array());
    if (levels_.size() == depth_) levels_.emplace_back();
    Level& l = levels_[depth_++];
    l.value = value;
    l.slot = nullptr;
    l.index = 0;
    return true;
  }
  // After a value or a container: the array it is in moves to its next element.
  bool next() {
    if (depth_ > 0 && levels_[depth_ - 1].value->is_array()) ++levels_[depth_ - 1].index;
    return true;
  }
  // The place of what the first `n` open containers are reading now.
  std::string childPlace(std::size_t n) const {
    std::string place;
    for (std::size_t d = 0; d < n; ++d)
      place = levels_[d].value->is_object() ? keyPlace(place, levels_[d].key) : indexPlace(place, levels_[d].index);
    return place;
  }
};

}  // namespace

StrictJsonError::StrictJsonError(std::string placeIn, std::string whyIn)
    : std::runtime_error(placeIn.empty() ? whyIn : placeIn + ": " + whyIn), place(std::move(placeIn)),
      why(std::move(whyIn)) {}

StrictJson parseStrictJson(const std::string& text, const StrictJsonLimits& limits) {
  Json root;
  Reader reader(root, limits);
  Json::sax_parse(text, &reader);
  return root;
}

std::string keyPlace(const std::string& place, const std::string& key) {
  constexpr std::size_t kShownBytes = 64;
  const auto control = [](char c) { return uint8_t(c) < 0x20 || c == 0x7F; };
  std::size_t shownBytes = key.size();
  if (shownBytes > kShownBytes) {
    shownBytes = kShownBytes;
    while (shownBytes > 0 && (uint8_t(key[shownBytes]) & 0xC0) == 0x80) --shownBytes;  // whole characters
  }
  std::string shown;
  for (std::size_t i = 0; i < shownBytes; ++i) {
    const char c = key[i];
    if (!control(c)) {
      shown += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", unsigned(uint8_t(c)));
      shown += escaped;
    }
  }
  if (shownBytes < key.size()) shown += "...(a key of " + std::to_string(key.size()) + " bytes)";
  return place.empty() ? shown : place + "." + shown;
}

std::string indexPlace(const std::string& place, std::size_t i) { return place + "[" + std::to_string(i) + "]"; }

}  // namespace host
