/*
 * Turns JSON text into a Project and a Project back into JSON text. Loading reads the file under a
 * size limit, parses it strictly and descends from items through layers to effects, masks and
 * streams; each reader gets the place it stands at, so a failure throws a ProjectError that names
 * it. Readers check one record at a time; links between records wait until all items are in, and
 * effect uids and font paths come last. Saving mirrors this: a write function beside each reader
 * builds the JSON, and the result must pass a trial load before it is written. A reader and its
 * writer must therefore change together.
 */
#include "host/project_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/base64.h"
#include "host/bounded_read.h"
#include "host/camera.h"
#include "host/layer_xform.h"
#include "host/replace_file.h"
#include "host/strict_json.h"

namespace host {
namespace {

using Json = StrictJson;
// projectJson writes this number and parseProject accepts no other, lower or higher. Raising it
// shuts out every file saved before unless the reader learns the old form too.
constexpr int kFormatVersion = 1;
// Ids are 32-bit in the records, so a value that asInt has held to this bound is cast down without
// loss.
constexpr int64_t kMaxId = std::numeric_limits<int32_t>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Frames and layer sources are 32-bit float worlds of at most this many pixels.
constexpr int64_t kMaxPixels = int64_t(1) << 26;
// Effects see times in 32-bit counts of 1/2400000 s: 894 s is the longest comp they can see.
constexpr double kMaxCompDuration = 894;
// 256 << 20 is 268435456 bytes; loadProjectFile shifts it back by 20 to say 256 MB in its message.
constexpr std::size_t kMaxFileBytes = std::size_t(256) << 20;

// Always throws, which is why functions such as oneOf may end with this call and no return. The
// place is empty for trouble with the whole text, and the message then has no prefix.
[[noreturn]] void fail(const std::string& place, const std::string& why) {
  throw ProjectError(place.empty() ? why : place + ": " + why);
}

// Each reader lengthens the place by one key or index before handing it down, so a message from a
// deep keyframe still tells the whole route from the root.
std::string at(const std::string& place, const std::string& key) { return keyPlace(place, key); }
std::string at(const std::string& place, std::size_t i) { return indexPlace(place, i); }

// The whole-number test has to come first, because the JSON library counts integers as numbers
// too: 2 gives "a whole number", 2.5 gives "a number". What passes every test is reported as null.
const char* typeName(const Json& j) {
  if (j.is_number_integer() || j.is_number_unsigned()) return "a whole number";
  if (j.is_number()) return "a number";
  if (j.is_string()) return "a string";
  if (j.is_boolean()) return "true or false";
  if (j.is_array()) return "an array";
  if (j.is_object()) return "an object";
  return "null";
}

// Refusing unknown keys turns a misspelt optional key into an error instead of a silently kept
// default. Only presence in the list is checked here; missing keys and wrong types are left to the
// calls that read the members.
void expectObject(const Json& j, const std::string& place, std::initializer_list<const char*> keys) {
  if (!j.is_object()) fail(place, std::string("expected an object, found ") + typeName(j));
  for (const auto& [key, value] : j.items()) {
    bool known = false;
    for (const char* k : keys) known = known || key == k;
    if (!known) fail(at(place, key), "unknown key");
  }
}

// Tells absence from null: an absent key gives a null pointer, while a JSON null is present and
// then fails the type check of whoever reads it. The pointer aims into `obj` and lasts only as
// long as it.
const Json* member(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

const Json& required(const Json& obj, const char* key, const std::string& place) {
  const Json* j = member(obj, key);
  if (!j) fail(at(place, key), "missing");
  return *j;
}

// Accepts whole numbers only, so 3.0 is refused where 3 passes. Both bounds are inclusive, and
// `hi` must not be negative because it is compared as unsigned below.
int64_t asInt(const Json& j, const std::string& place, int64_t lo, int64_t hi) {
  int64_t v = 0;
  if (j.is_number_unsigned()) {
    const uint64_t u = j.get<uint64_t>();
    // Compared before the cast: 18446744073709551615 would become -1 as int64_t and be reported as
    // too small, or even pass where `lo` allows negatives.
    if (u > uint64_t(hi)) fail(place, "must be at most " + std::to_string(hi));
    v = int64_t(u);
  } else if (j.is_number_integer()) {
    v = j.get<int64_t>();
  } else {
    fail(place, std::string("expected a whole number, found ") + typeName(j));
  }
  if (v < lo || v > hi) fail(place, "must be from " + std::to_string(lo) + " to " + std::to_string(hi));
  return v;
}

// Default stream formatting keeps six significant digits, so 0.1234567 reads 0.123457. That suits
// messages; saved numbers go through the JSON library instead.
std::string numberText(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// Bounds are inclusive unless `loOpen` shuts out `lo` itself. With lo 0, hi 1000 and loOpen, 0
// fails with "must be above 0 and at most 1000" while 0.001 passes.
double asNumber(const Json& j, const std::string& place, double lo = -kInf, double hi = kInf, bool loOpen = false) {
  if (!j.is_number()) fail(place, std::string("expected a number, found ") + typeName(j));
  const double v = j.get<double>();
  // Needs its own test: with the default infinite bounds an infinity is not outside the range, and
  // NaN makes every comparison below false.
  if (!std::isfinite(v)) fail(place, "must be finite");
  if (v < lo || v > hi || (loOpen && v == lo)) {
    std::string range = loOpen ? "above " + numberText(lo) : "at least " + numberText(lo);
    if (hi != kInf) range += " and at most " + numberText(hi);
    fail(place, "must be " + range);
  }
  return v;
}

std::string asString(const Json& j, const std::string& place) {
  if (!j.is_string()) fail(place, std::string("expected a string, found ") + typeName(j));
  return j.get<std::string>();
}

bool asBool(const Json& j, const std::string& place) {
  if (!j.is_boolean()) fail(place, std::string("expected true or false, found ") + typeName(j));
  return j.get<bool>();
}

const Json& asArray(const Json& j, const std::string& place) {
  if (!j.is_array()) fail(place, std::string("expected an array, found ") + typeName(j));
  return j;
}

// Matches the whole name, case included. The map keeps its keys sorted, so the error lists the
// choices alphabetically whatever order the table was written in.
template <class T>
T oneOf(const Json& j, const std::string& place, const std::map<std::string, T>& names) {
  const std::string s = asString(j, place);
  auto it = names.find(s);
  if (it != names.end()) return it->second;
  std::string list;
  for (const auto& [name, value] : names) list += (list.empty() ? "" : ", ") + name;
  fail(place, "unknown value \"" + s + "\" (expected one of " + list + ")");
}

// The reverse of oneOf, by a scan over the table. The "?" for a value without a name is in none of
// the tables, so a file holding it would be refused on reading.
template <class T>
std::string nameOf(T value, const std::map<std::string, T>& names) {
  for (const auto& [name, v] : names)
    if (v == value) return name;
  return "?";
}

// The name tables serve both directions: oneOf reads through them and nameOf writes through them.
// Renaming an entry changes what is saved and stops files with the old name from loading; a new
// enum value needs an entry before it can be saved.
const std::map<std::string, ItemType> kItemTypes{
    {"comp", ItemType::Comp}, {"solid", ItemType::Solid}, {"footage", ItemType::Footage}};
const std::map<std::string, ObjectType> kObjectTypes{
    {"av", ObjectType::AV}, {"light", ObjectType::Light}, {"camera", ObjectType::Camera}, {"text", ObjectType::Text}};
const std::map<std::string, StreamType> kStreamTypes{
    {"noData", StreamType::NoData},    {"oneD", StreamType::OneD},
    {"twoD", StreamType::TwoD},        {"twoDSpatial", StreamType::TwoDSpatial},
    {"threeD", StreamType::ThreeD},    {"threeDSpatial", StreamType::ThreeDSpatial},
    {"color", StreamType::Color},      {"arbitrary", StreamType::Arbitrary},
    {"layerId", StreamType::LayerId},
    {"maskId", StreamType::MaskId}};
const std::map<std::string, Interp> kInterps{{"linear", Interp::Linear}, {"hold", Interp::Hold}};

// Id streams keep a whole number in a double, which holds every 32-bit id exactly; they are read
// and written as integers and their keys hold.
bool isId(StreamType t) { return t == StreamType::LayerId || t == StreamType::MaskId; }

// One number for a single-valued type, an array of exactly as many numbers as the type carries
// otherwise. Slots beyond the count stay 0: [10, 20] as twoD gives {10, 20, 0, 0}, and [10] is
// refused.
StreamValue readValue(const Json& j, StreamType type, const std::string& place) {
  StreamValue v{};
  const int n = valueCount(type);
  if (n == 0) fail(place, "a stream without data has no value");
  if (isId(type)) {
    v[0] = double(asInt(j, place, 0, kMaxId));
  } else if (n == 1) {
    v[0] = asNumber(j, place);
  } else {
    asArray(j, place);
    if (j.size() != std::size_t(n)) fail(place, "expected " + std::to_string(n) + " numbers, found " + std::to_string(j.size()));
    for (int k = 0; k < n; ++k) v[std::size_t(k)] = asNumber(j[std::size_t(k)], at(place, std::size_t(k)));
  }
  return v;
}

// Must mirror readValue. Ids go out as integers because asInt refuses a floating-point number.
// Callers keep types without data away, as these have no form that readValue accepts.
Json writeValue(const StreamValue& v, StreamType type) {
  const int n = valueCount(type);
  if (isId(type)) return Json(int64_t(v[0]));
  if (n == 1) return Json(v[0]);
  Json a = Json::array();
  for (int k = 0; k < n; ++k) a.push_back(v[std::size_t(k)]);
  return a;
}

// Arbitrary data: the bytes the effect flattened, as base64; keyframes carry no
// interpolation of their own (the effect interpolates).
std::vector<uint8_t> readBytes(const Json& j, const std::string& place) {
  std::vector<uint8_t> bytes;
  if (!base64Decode(asString(j, place), bytes)) fail(place, "not base64 text");
  return bytes;
}

// Called by readStream once the keys of the outer object are checked. A key here has only a time
// and a value, so an "interp" is refused as unknown. A stream without "value" has empty data.
Stream readArbitraryStream(const Json& j, const std::string& place) {
  Stream s;
  s.type = StreamType::Arbitrary;
  if (const Json* v = member(j, "value")) s.data = readBytes(*v, at(place, "value"));
  if (const Json* keys = member(j, "keys")) {
    const std::string kp = at(place, "keys");
    asArray(*keys, kp);
    for (std::size_t i = 0; i < keys->size(); ++i) {
      const std::string p = at(kp, i);
      const Json& k = (*keys)[i];
      expectObject(k, p, {"time", "value"});
      Keyframe key;
      key.time = asNumber(required(k, "time", p), at(p, "time"));
      // Equal times fail as well as falling ones, which keeps the keys strictly increasing: times
      // 0, 2, 2 stop at the third key with "2 after 2".
      if (!s.keys.empty() && !(key.time > s.keys.back().time))
        fail(at(p, "time"), "keyframe times must increase (" + numberText(key.time) + " after " +
                                numberText(s.keys.back().time) + ")");
      key.data = readBytes(required(k, "value", p), at(p, "value"));
      s.keys.push_back(std::move(key));
    }
  }
  return s;
}

Json writeArbitraryStream(const Stream& s) {
  Json j;
  j["type"] = nameOf(s.type, kStreamTypes);
  j["value"] = base64Encode(s.data);
  if (!s.keys.empty()) {
    Json keys = Json::array();
    // The JSON library makes an object of a brace list whose entries are all pairs starting with a
    // string, so this is {"time": ..., "value": ...} and not an array of arrays.
    for (const Keyframe& k : s.keys) keys.push_back(Json{{"time", k.time}, {"value", base64Encode(k.data)}});
    j["keys"] = keys;
  }
  return j;
}

// A stream's expression: its text and whether it is switched on (default on when given).
void readExpression(const Json& j, const std::string& place, Stream& s) {
  const Json* text = member(j, "expression");
  const Json* enabled = member(j, "expressionEnabled");
  // With neither key the stream keeps its empty, switched-off expression.
  if (!text && !enabled) return;
  // Reads `s.type`, so the caller must set the type before this call. The message points at
  // whichever of the two keys the file has.
  if (!valueCount(s.type) || s.type == StreamType::LayerId || s.type == StreamType::MaskId)
    fail(at(place, text ? "expression" : "expressionEnabled"), "only number, point and colour streams have expressions");
  if (!text) fail(at(place, "expressionEnabled"), "an expression switch without an expression");
  s.expression = asString(*text, at(place, "expression"));
  if (s.expression.size() > kMaxExpressionBytes)
    fail(at(place, "expression"), "longer than " + std::to_string(kMaxExpressionBytes) + " bytes");
  // Text without a switch runs; an explicit false keeps the text in the project but leaves it off.
  s.expressionEnabled = enabled ? asBool(*enabled, at(place, "expressionEnabled")) : true;
}

// An empty text drops the switch too, since readExpression refuses a switch without a text.
// Otherwise the switch is always written, because leaving out a false would load as on.
void writeExpression(const Stream& s, Json& j) {
  if (s.expression.empty()) return;
  j["expression"] = s.expression;
  j["expressionEnabled"] = s.expressionEnabled;
}

Stream readStream(const Json& j, const std::string& place) {
  expectObject(j, place, {"type", "value", "keys", "expression", "expressionEnabled"});
  Stream s;
  // The type is read before the rest: it decides whether an expression is allowed, which reader
  // takes over, and how the value and each key's value are shaped.
  s.type = oneOf(required(j, "type", place), at(place, "type"), kStreamTypes);
  readExpression(j, place, s);
  if (s.type == StreamType::Arbitrary) return readArbitraryStream(j, place);
  // Optional even without keys: a stream with neither has all zeros. Value and keys may both be
  // present, and both are kept.
  if (const Json* v = member(j, "value")) s.value = readValue(*v, s.type, at(place, "value"));
  if (const Json* keys = member(j, "keys")) {
    const std::string kp = at(place, "keys");
    asArray(*keys, kp);
    // An empty key list passes for a type without data; only an actual key is refused.
    if (valueCount(s.type) == 0 && !keys->empty()) fail(kp, "a stream without data has no keyframes");
    for (std::size_t i = 0; i < keys->size(); ++i) {
      const std::string p = at(kp, i);
      const Json& k = (*keys)[i];
      expectObject(k, p, {"time", "value", "interp"});
      Keyframe key;
      key.time = asNumber(required(k, "time", p), at(p, "time"));
      if (!s.keys.empty() && !(key.time > s.keys.back().time))
        fail(at(p, "time"), "keyframe times must increase (" + numberText(key.time) + " after " +
                                numberText(s.keys.back().time) + ")");
      key.value = readValue(required(k, "value", p), s.type, at(p, "value"));
      if (const Json* in = member(k, "interp")) key.out = oneOf(*in, at(p, "interp"), kInterps);
      // Ids never blend; a file that says otherwise would not round-trip what it means.
      if (isId(s.type) && key.out != Interp::Hold && member(k, "interp"))
        fail(at(p, "interp"), "layer and mask ids hold; use \"hold\"");
      // A Keyframe starts out linear, so an id key that names no interpolation is turned to hold
      // here. For the same reason the check above asks whether "interp" was written at all:
      // without that, every id key that leaves it out would fail.
      if (isId(s.type)) key.out = Interp::Hold;
      s.keys.push_back(key);
    }
  }
  return s;
}

// Undoes readStream. The value is skipped for a type without data, because readValue refuses one
// there, and it is written beside the keys so that both come back.
Json writeStream(const Stream& s) {
  if (s.type == StreamType::Arbitrary) return writeArbitraryStream(s);
  Json j;
  writeExpression(s, j);
  j["type"] = nameOf(s.type, kStreamTypes);
  if (valueCount(s.type) > 0) j["value"] = writeValue(s.value, s.type);
  if (!s.keys.empty()) {
    Json keys = Json::array();
    for (const Keyframe& k : s.keys) {
      Json jk;
      jk["time"] = k.time;
      jk["value"] = writeValue(k.value, s.type);
      jk["interp"] = nameOf(k.out, kInterps);
      keys.push_back(jk);
    }
    j["keys"] = keys;
  }
  return j;
}

// An effect outside `known` stops the whole load rather than being dropped. Parameters are tied to
// the effect by position alone, so their order in the array must be kept. The uid stays 0 until
// parseProject assigns it.
LayerEffect readEffect(const Json& j, const std::string& place, const std::set<std::string>& known) {
  expectObject(j, place, {"matchName", "name", "active", "params"});
  LayerEffect e;
  e.matchName = asString(required(j, "matchName", place), at(place, "matchName"));
  if (!known.count(e.matchName)) fail(at(place, "matchName"), "unknown effect \"" + e.matchName + "\"");
  if (const Json* n = member(j, "name")) e.name = asString(*n, at(place, "name"));
  if (const Json* a = member(j, "active")) e.active = asBool(*a, at(place, "active"));
  if (const Json* params = member(j, "params")) {
    const std::string pp = at(place, "params");
    asArray(*params, pp);
    for (std::size_t i = 0; i < params->size(); ++i) e.params.push_back(readStream((*params)[i], at(pp, i)));
  }
  return e;
}

// A camera's own streams: each by name, a bare value or {value, keys} of the stream's fixed type.
CameraLayer readCamera(const Json& j, const std::string& place) {
  // expectObject is not used because the allowed keys, apart from "twoNode", come from the camera
  // stream table and not from a fixed list.
  if (!j.is_object()) fail(place, std::string("expected an object, found ") + typeName(j));
  CameraLayer c;
  for (const auto& [key, value] : j.items()) {
    const std::string p = at(place, key);
    if (key == "twoNode") {
      c.twoNode = asBool(value, p);
      continue;
    }
    const CameraStreamInfo* info = cameraStreamNamed(key);
    if (!info) fail(p, "unknown key");
    // Creates the entry, so only streams named in the file get one; the others stay absent and
    // have their defaults.
    Stream& s = c.streams[info->number];
    if (value.is_object()) {
      expectObject(value, p, {"value", "keys"});
      // The parsed tree is const, so the type is added to a copy to let readStream do the work. It
      // is added after the key check, so a file that gives a "type" of its own is refused.
      Json typed = value;
      typed["type"] = nameOf(info->type, kStreamTypes);
      s = readStream(typed, p);
    } else {
      s.type = info->type;
      s.value = readValue(value, info->type, p);
    }
  }
  return c;
}

// The type is taken out again because a stream's name fixes it and readCamera refuses the key.
// Each number in the map must be in the camera stream table, since its name is read straight from
// the entry found.
Json writeCamera(const CameraLayer& c) {
  Json j;
  j["twoNode"] = c.twoNode;
  for (const auto& [number, stream] : c.streams) {
    Json s = writeStream(stream);
    s.erase("type");
    j[cameraStreamInfo(number)->name] = s;
  }
  return j;
}

// A stream of fixed type in a named-streams object: a bare value or {value, keys}.
Stream readTypedStream(const Json& value, StreamType type, const std::string& place) {
  // Only an object counts as the long form; a number or an array is a bare value, so feather may
  // be [4, 4]. An object without "value" gives zeros, not the default of the field it lands in:
  // opacity {} loads as 0, while leaving opacity out keeps 100.
  if (value.is_object()) {
    expectObject(value, place, {"value", "keys", "expression", "expressionEnabled"});
    Json typed = value;
    typed["type"] = nameOf(type, kStreamTypes);
    return readStream(typed, place);
  }
  Stream s;
  s.type = type;
  s.value = readValue(value, type, place);
  return s;
}

// The short form can carry neither keys nor an expression, so either one forces the object form. A
// still opacity of 50 is saved as 50.
Json writeTypedStream(const Stream& s) {
  if (s.keys.empty() && s.expression.empty()) return writeValue(s.value, s.type);
  Json j = writeStream(s);
  j.erase("type");
  return j;
}

// The `transform` object of a layer: its transform streams by name.
std::map<int32_t, Stream> readTransform(const Json& j, const std::string& place) {
  if (!j.is_object()) fail(place, std::string("expected an object, found ") + typeName(j));
  std::map<int32_t, Stream> out;
  for (const auto& [key, value] : j.items()) {
    const LayerStreamInfo* info = transformStreamNamed(key);
    if (!info) fail(at(place, key), "unknown key");
    out[info->number] = readTypedStream(value, info->type, at(place, key));
  }
  return out;
}

// The members of a record in the order of `keys`, null where absent, found in one pass over
// the record (a project holds many layers); an unknown key is an error.
template <std::size_t N>
std::array<const Json*, N> fieldsOf(const Json& j, const std::string& place, const char* const (&keys)[N]) {
  if (!j.is_object()) fail(place, std::string("expected an object, found ") + typeName(j));
  // Value-initialised, so keys the record lacks stay null. The pointers aim into `j`, which must
  // outlive their use.
  std::array<const Json*, N> out{};
  for (const auto& [key, value] : j.items()) {
    std::size_t k = 0;
    while (k < N && key != keys[k]) ++k;
    if (k == N) fail(at(place, key), "unknown key");
    out[k] = &value;
  }
  return out;
}

// Starts as an object because a default Json is null, and readTransform would refuse that for an
// empty map.
Json writeTransform(const std::map<int32_t, Stream>& streams) {
  Json j = Json::object();
  for (const auto& [number, s] : streams) j[transformStreamInfo(number)->name] = writeTypedStream(s);
  return j;
}

const std::map<std::string, int32_t> kLightTypes{{"parallel", 0}, {"spot", 1}, {"point", 2}, {"ambient", 3}};

// The `light` object: its type, point of interest and own streams by name.
LightLayer readLight(const Json& j, const std::string& place) {
  if (!j.is_object()) fail(place, std::string("expected an object, found ") + typeName(j));
  LightLayer l;
  for (const auto& [key, value] : j.items()) {
    const std::string p = at(place, key);
    if (key == "type") {
      l.type = oneOf(value, p, kLightTypes);
    } else if (key == "pointOfInterest") {
      // Stream number 0 goes by its own key here and in writeLight, without asking the light
      // stream table. The entry exists only when the file has the key, and that is what makes a
      // light aim.
      l.streams[0] = readTypedStream(value, StreamType::ThreeDSpatial, p);
    } else if (const LayerStreamInfo* info = lightStreamNamed(key)) {
      l.streams[info->number] = readTypedStream(value, info->type, p);
    } else {
      fail(p, "unknown key");
    }
  }
  return l;
}

Json writeLight(const LightLayer& l) {
  Json j;
  // A number outside the table is written as a point light, which is also what a new LightLayer
  // is, so the file always holds a name oneOf knows.
  j["type"] = l.type >= 0 && l.type <= 3 ? nameOf(l.type, kLightTypes) : std::string("point");
  for (const auto& [number, s] : l.streams)
    j[number == 0 ? "pointOfInterest" : lightStreamInfo(number)->name] = writeTypedStream(s);
  return j;
}

const std::map<std::string, int32_t> kMaskModes{{"none", 0},    {"add", 1},    {"subtract", 2},   {"intersect", 3},
                                                {"lighten", 4}, {"darken", 5}, {"difference", 6}, {"accum", 7}};
const std::map<std::string, int32_t> kFalloffs{{"smooth", 0}, {"linear", 1}};

std::vector<MaskVertex> readVertices(const Json& j, const std::string& place) {
  asArray(j, place);
  std::vector<MaskVertex> out;
  for (std::size_t i = 0; i < j.size(); ++i) {
    const std::string p = at(place, i);
    expectObject(j[i], p, {"point", "in", "out"});
    const StreamValue pt = readValue(required(j[i], "point", p), StreamType::TwoD, at(p, "point"));
    // Left-out tangents stay zero. {"point": [10, 20], "out": [5, 0]} becomes the vertex {10, 20,
    // 0, 0, 5, 0}.
    StreamValue in{}, out2{};
    if (const Json* v = member(j[i], "in")) in = readValue(*v, StreamType::TwoD, at(p, "in"));
    if (const Json* v = member(j[i], "out")) out2 = readValue(*v, StreamType::TwoD, at(p, "out"));
    out.push_back(MaskVertex{pt[0], pt[1], in[0], in[1], out2[0], out2[1]});
  }
  return out;
}

// Leaves out a tangent that is zero on both axes, as readVertices puts the zeros back; straight
// outlines then need only their points.
Json writeVertices(const std::vector<MaskVertex>& vs) {
  Json a = Json::array();
  for (const MaskVertex& v : vs) {
    Json jv;
    jv["point"] = Json::array({v.x, v.y});
    if (v.inX != 0 || v.inY != 0) jv["in"] = Json::array({v.inX, v.inY});
    if (v.outX != 0 || v.outY != 0) jv["out"] = Json::array({v.outX, v.outY});
    a.push_back(jv);
  }
  return a;
}

// Only the id is required; what the file leaves out keeps the value a new Mask has, such as mode
// add and opacity 100. Ids start at 1, but a pathId of 0 is allowed and means the mask id.
Mask readMask(const Json& j, const std::string& place) {
  expectObject(j, place, {"id", "pathId", "mode", "inverted", "featherFalloff", "opacity", "feather", "expansion",
                          "closed", "vertices", "keys"});
  Mask m;
  m.id = uint32_t(asInt(required(j, "id", place), at(place, "id"), 1, kMaxId));
  if (const Json* v = member(j, "pathId")) m.pathId = uint32_t(asInt(*v, at(place, "pathId"), 0, kMaxId));
  if (const Json* v = member(j, "mode")) m.mode = oneOf(*v, at(place, "mode"), kMaskModes);
  if (const Json* v = member(j, "inverted")) m.inverted = asBool(*v, at(place, "inverted"));
  if (const Json* v = member(j, "featherFalloff")) m.featherFalloff = oneOf(*v, at(place, "featherFalloff"), kFalloffs);
  if (const Json* v = member(j, "opacity")) m.opacity = readTypedStream(*v, StreamType::OneD, at(place, "opacity"));
  if (const Json* v = member(j, "feather")) m.feather = readTypedStream(*v, StreamType::TwoD, at(place, "feather"));
  if (const Json* v = member(j, "expansion")) m.expansion = readTypedStream(*v, StreamType::OneD, at(place, "expansion"));
  if (const Json* v = member(j, "closed")) m.outline.closed = asBool(*v, at(place, "closed"));
  if (const Json* v = member(j, "vertices")) m.outline.vertices = readVertices(*v, at(place, "vertices"));
  if (const Json* keys = member(j, "keys")) {
    const std::string kp = at(place, "keys");
    asArray(*keys, kp);
    // Asks for the mere presence of both members, so even an empty "keys" beside "vertices" is
    // refused.
    if (member(j, "vertices")) fail(kp, "an outline has either vertices or keys");
    for (std::size_t i = 0; i < keys->size(); ++i) {
      const std::string p = at(kp, i);
      expectObject((*keys)[i], p, {"time", "vertices"});
      OutlineKey k;
      k.time = asNumber(required((*keys)[i], "time", p), at(p, "time"));
      if (!m.outline.keys.empty() && !(k.time > m.outline.keys.back().time))
        fail(at(p, "time"), "keyframe times must increase");
      k.vertices = readVertices(required((*keys)[i], "vertices", p), at(p, "vertices"));
      m.outline.keys.push_back(std::move(k));
    }
  }
  return m;
}

// Writes vertices or keys and never both, because readMask refuses the pair; once an outline has
// keys, its unkeyed vertices are not saved. A mode outside 0 to 7 goes out as "none".
Json writeMask(const Mask& m) {
  Json j;
  j["id"] = m.id;
  if (m.pathId) j["pathId"] = m.pathId;
  j["mode"] = m.mode >= 0 && m.mode <= 7 ? nameOf(m.mode, kMaskModes) : std::string("none");
  j["inverted"] = m.inverted;
  j["featherFalloff"] = m.featherFalloff == 1 ? "linear" : "smooth";
  j["opacity"] = writeTypedStream(m.opacity);
  j["feather"] = writeTypedStream(m.feather);
  j["expansion"] = writeTypedStream(m.expansion);
  j["closed"] = m.outline.closed;
  if (m.outline.keys.empty()) {
    j["vertices"] = writeVertices(m.outline.vertices);
  } else {
    Json keys = Json::array();
    for (const OutlineKey& k : m.outline.keys) keys.push_back(Json{{"time", k.time}, {"vertices", writeVertices(k.vertices)}});
    j["keys"] = keys;
  }
  return j;
}

std::vector<Mask> readMasks(const Json& j, const std::string& place) {
  asArray(j, place);
  std::vector<Mask> out;
  std::unordered_map<uint32_t, std::size_t> seen;  // by id, so that many masks load in linear time
  std::unordered_map<uint32_t, std::size_t> seenPaths;  // by path id
  for (std::size_t i = 0; i < j.size(); ++i) {
    out.push_back(readMask(j[i], at(place, i)));
    // emplace leaves an existing entry alone, so on a clash the iterator still gives the index of
    // the first holder, which the message names.
    const auto [it, isNew] = seen.emplace(out[i].id, i);
    if (!isNew)
      fail(at(at(place, i), "id"),
           "duplicate mask id " + std::to_string(out[i].id) + " (also " + at(place, it->second) + ")");
    // The path calls find a mask by its path id: two masks under one id would hide the second.
    const auto [byPath, isNewPath] = seenPaths.emplace(pathIdOf(out[i]), i);
    // Masks with different ids can still clash here: after a mask with id 3 and no pathId, a mask
    // with id 5 and pathId 3 fails. The message blames "pathId" when the later mask sets one, else
    // its "id".
    if (!isNewPath)
      fail(at(at(place, i), out[i].pathId != 0 ? "pathId" : "id"),
           "duplicate path id " + std::to_string(pathIdOf(out[i])) + " (also " + at(place, byPath->second) + ")");
  }
  return out;
}

// The `text` object of a text layer.
TextLayer readText(const Json& j, const std::string& place) {
  expectObject(j, place, {"text", "keys", "font", "fontFile", "size", "baseline"});
  TextLayer t;
  if (const Json* v = member(j, "text")) t.text = asString(*v, at(place, "text"));
  if (const Json* keys = member(j, "keys")) {
    const std::string kp = at(place, "keys");
    asArray(*keys, kp);
    for (std::size_t i = 0; i < keys->size(); ++i) {
      const std::string p = at(kp, i);
      expectObject((*keys)[i], p, {"time", "text"});
      TextKey k{asNumber(required((*keys)[i], "time", p), at(p, "time")),
                asString(required((*keys)[i], "text", p), at(p, "text"))};
      if (!t.keys.empty() && !(k.time > t.keys.back().time)) fail(at(p, "time"), "keyframe times must increase");
      t.keys.push_back(std::move(k));
    }
  }
  if (const Json* v = member(j, "font")) t.fontFamily = asString(*v, at(place, "font"));
  if (const Json* v = member(j, "fontFile")) t.fontFile = asString(*v, at(place, "fontFile"));
  // Checked only after both members are read, as either one will do. writeLayerContent relies on
  // this rule when it decides whether to write a text object.
  if (t.fontFamily.empty() && t.fontFile.empty()) fail(place, "needs a font or a fontFile");
  if (const Json* v = member(j, "size")) t.size = readTypedStream(*v, StreamType::OneD, at(place, "size"));
  if (const Json* v = member(j, "baseline")) {
    const StreamValue b = readValue(*v, StreamType::TwoD, at(place, "baseline"));
    t.baselineX = b[0];
    t.baselineY = b[1];
  }
  return t;
}

// The font file goes out as the project holds it: after loadProjectFile that is the path already
// joined with the project's folder, not the relative one the file may have had.
Json writeText(const TextLayer& t) {
  Json j;
  j["text"] = t.text;
  if (!t.keys.empty()) {
    Json keys = Json::array();
    for (const TextKey& k : t.keys) keys.push_back(Json{{"time", k.time}, {"text", k.text}});
    j["keys"] = keys;
  }
  if (!t.fontFamily.empty()) j["font"] = t.fontFamily;
  if (!t.fontFile.empty()) j["fontFile"] = t.fontFile;
  j["size"] = writeTypedStream(t.size);
  j["baseline"] = Json::array({t.baselineX, t.baselineY});
  return j;
}

// The members a layer of any kind may have beyond its identity: switch, transform, light, masks, text.
void readLayerContent(const Json* enabled, const Json* transform, const Json* light, const Json* masks,
                      const Json* text, const std::string& place, Layer& l) {
  if (enabled) l.enabled = asBool(*enabled, at(place, "enabled"));
  if (transform) {
    // These checks depend on `l.objectType`, so readLayer sets the type before calling. A null
    // pointer means the key was absent and leaves the layer's default.
    if (l.objectType == ObjectType::Camera) fail(at(place, "transform"), "a camera moves by its camera streams");
    l.transform = readTransform(*transform, at(place, "transform"));
  }
  if (light) {
    if (l.objectType != ObjectType::Light) fail(at(place, "light"), "only a light layer has light streams");
    l.light = readLight(*light, at(place, "light"));
  }
  if (masks) l.masks = readMasks(*masks, at(place, "masks"));
  if (text) {
    if (l.objectType != ObjectType::Text) fail(at(place, "text"), "only a text layer has text");
    l.text = readText(*text, at(place, "text"));
  }
}

// Writes what differs from a new layer, except that a light layer always gets its light object.
// "enabled" appears only when false, since its absence loads as true.
void writeLayerContent(const Layer& l, Json& jl) {
  if (!l.enabled) jl["enabled"] = false;
  if (!l.transform.empty()) jl["transform"] = writeTransform(l.transform);
  if (l.objectType == ObjectType::Light) jl["light"] = writeLight(l.light);
  if (!l.masks.empty()) {
    Json masks = Json::array();
    for (const Mask& m : l.masks) masks.push_back(writeMask(m));
    jl["masks"] = masks;
  }
  // readText refuses a text object that names no font, so a text layer with neither family nor
  // file is saved without one and can still load.
  if (l.objectType == ObjectType::Text && (!l.text.fontFamily.empty() || !l.text.fontFile.empty()))
    jl["text"] = writeText(l.text);
}

// A font file named relative to the project file is found beside it.
void resolveFontFiles(Project& p, const std::string& projectPath) {
  // Runs only from loadProjectFile, because parseProject has no path to start from. For
  // /a/b/show.json the font file ../fonts/x.ttf becomes /a/fonts/x.ttf. The ".." is folded in the
  // text alone, without a look at the disk. Items that are not comps have no layers, so they need
  // no type check.
  const std::filesystem::path folder = std::filesystem::path(projectPath).parent_path();
  for (Item& item : p.items)
    for (Layer& l : item.comp.layers)
      if (!l.text.fontFile.empty() && std::filesystem::path(l.text.fontFile).is_relative())
        l.text.fontFile = (folder / l.text.fontFile).lexically_normal().string();
}

Layer readLayer(const Json& j, const std::string& place, double compDuration, const std::set<std::string>& known) {
  static const char* const kKeys[] = {"id",      "name",   "type",    "source",    "inPoint", "duration",
                                      "timeOffset", "parent", "threeD", "effects", "camera",  "enabled",
                                      "transform", "light",  "masks",   "text",  "label"};
  // The names must stand in exactly the order of kKeys. All are pointers of one type, so two
  // swapped names would compile and read each other's values. A new key has to be added at the
  // same position in both lists.
  const auto [id, name, type, source, inPoint, duration, timeOffset, parent, threeD, effects, camera, enabled,
              transform, light, masks, text, label] = fieldsOf(j, place, kKeys);
  Layer l;
  if (!id) fail(at(place, "id"), "missing");
  l.id = int32_t(asInt(*id, at(place, "id"), 1, kMaxId));
  if (name) l.name = asString(*name, at(place, "name"));
  // Comes before source, camera and the layer content, whose checks all depend on the type;
  // without the key the layer is AV.
  if (type) l.objectType = oneOf(*type, at(place, "type"), kObjectTypes);
  if (source) {
    l.source = int32_t(asInt(*source, at(place, "source"), 1, kMaxId));
    if (l.objectType != ObjectType::AV) fail(at(place, "source"), "only an AV layer has a source");
  }
  if (inPoint) l.inPoint = asNumber(*inPoint, at(place, "inPoint"));
  // A layer without a duration takes its comp's: 10 s in a 10 s comp. Saving writes that number
  // out, so after one round trip it no longer follows the comp.
  l.duration = duration ? asNumber(*duration, at(place, "duration"), 0) : compDuration;
  if (timeOffset) l.timeOffset = asNumber(*timeOffset, at(place, "timeOffset"));
  // Only the range is checked, because the parent may stand later in the layer list; checkLinks
  // looks it up once all layers are read.
  if (parent) l.parent = int32_t(asInt(*parent, at(place, "parent"), 1, kMaxId));
  if (threeD) l.threeD = asBool(*threeD, at(place, "threeD"));
  if (label) l.label = int32_t(asInt(*label, at(place, "label"), 0, 16));
  if (camera) {
    if (l.objectType != ObjectType::Camera) fail(at(place, "camera"), "only a camera layer has camera streams");
    l.camera = readCamera(*camera, at(place, "camera"));
  }
  readLayerContent(enabled, transform, light, masks, text, place, l);
  if (effects) {
    const std::string ep = at(place, "effects");
    asArray(*effects, ep);
    for (std::size_t i = 0; i < effects->size(); ++i) l.effects.push_back(readEffect((*effects)[i], at(ep, i), known));
  }
  return l;
}

// A solid's or comp's pixels must fit the worlds the host renders into.
void checkPixels(int32_t width, int32_t height, const std::string& place) {
  // 8192 x 8192 is exactly 67108864 and passes, while 30000 x 30000, which the side limits allow,
  // is 900000000 and fails. The product is taken in 64 bits, so it cannot overflow for any 32-bit
  // sides.
  if (int64_t(width) * height > kMaxPixels)
    fail(place, "width x height is " + std::to_string(width) + " x " + std::to_string(height) + ", more than " +
                    std::to_string(kMaxPixels) + " pixels");
}

Item readItem(const Json& j, const std::string& place, const std::set<std::string>& known) {
  // Tested up front because the type must be read before expectObject can run: the type chooses
  // which keys are allowed, so a "path" in a solid is an unknown key.
  if (!j.is_object()) fail(place, std::string("expected an object, found ") + typeName(j));
  Item item;
  item.type = oneOf(required(j, "type", place), at(place, "type"), kItemTypes);
  switch (item.type) {
    case ItemType::Footage:
      expectObject(j, place, {"id", "type", "name", "path"});
      item.footage.path = asString(required(j, "path", place), at(place, "path"));
      if (item.footage.path.empty()) fail(at(place, "path"), "must not be empty");
      // JSON text can spell a zero character as an escape and std::string keeps it, but calls that
      // take a C string stop there and would open a different, shorter path.
      if (item.footage.path.find('\0') != std::string::npos) fail(at(place, "path"), "holds a zero character");
      break;
    case ItemType::Solid: {
      expectObject(j, place, {"id", "type", "name", "width", "height", "color"});
      item.solid.width = int32_t(asInt(required(j, "width", place), at(place, "width"), 1, 30000));
      item.solid.height = int32_t(asInt(required(j, "height", place), at(place, "height"), 1, 30000));
      checkPixels(item.solid.width, item.solid.height, at(place, "height"));
      if (const Json* c = member(j, "color")) {
        const StreamValue v = readValue(*c, StreamType::Color, at(place, "color"));
        item.solid.color = v;
      }
      break;
    }
    case ItemType::Comp: {
      expectObject(j, place, {"id", "type", "name", "width", "height", "pixelAspect", "frameRate", "duration", "layers"});
      Comp& c = item.comp;
      c.width = int32_t(asInt(required(j, "width", place), at(place, "width"), 1, 30000));
      c.height = int32_t(asInt(required(j, "height", place), at(place, "height"), 1, 30000));
      checkPixels(c.width, c.height, at(place, "height"));
      if (const Json* v = member(j, "pixelAspect")) c.pixelAspect = asNumber(*v, at(place, "pixelAspect"), 0, 100, true);
      c.frameRate = asNumber(required(j, "frameRate", place), at(place, "frameRate"), 0, 1000, true);
      // Must be read before the layers, which fall back on it for their own duration. A length of
      // 0 is allowed here, whereas the frame rate and pixel aspect above must be greater than 0.
      c.duration = asNumber(required(j, "duration", place), at(place, "duration"), 0, kMaxCompDuration);
      if (const Json* layers = member(j, "layers")) {
        const std::string lp = at(place, "layers");
        asArray(*layers, lp);
        // Made anew for each comp, because layer ids need to be unique only within one; the same
        // id may appear in two comps.
        std::unordered_map<int32_t, std::size_t> seen;
        for (std::size_t i = 0; i < layers->size(); ++i) {
          c.layers.push_back(readLayer((*layers)[i], at(lp, i), c.duration, known));
          const auto [it, isNew] = seen.emplace(c.layers[i].id, i);
          if (!isNew)
            fail(at(at(lp, i), "id"), "duplicate layer id " + std::to_string(c.layers[i].id) + " (also " +
                                            at(lp, it->second) + ")");
        }
      }
      break;
    }
  }
  item.id = int32_t(asInt(required(j, "id", place), at(place, "id"), 1, kMaxId));
  if (const Json* v = member(j, "name")) item.name = asString(*v, at(place, "name"));
  return item;
}

// References between records: sources, parents, layer-id values; no comp inside itself.
// Linear in the number of items, layers and values: every look-up goes through an index.
void checkLinks(const Project& p) {
  // Relies on item and layer ids having been found unique by the readers: these maps would quietly
  // keep the last of two equal ids.
  std::unordered_map<int32_t, std::size_t> index;
  for (std::size_t i = 0; i < p.items.size(); ++i) index[p.items[i].id] = i;
  for (std::size_t i = 0; i < p.items.size(); ++i) {
    const Item& item = p.items[i];
    if (item.type != ItemType::Comp) continue;
    const std::string ip = at("items", i);
    const std::vector<Layer>& layers = item.comp.layers;
    std::unordered_map<int32_t, std::size_t> layerIndex;
    for (std::size_t li = 0; li < layers.size(); ++li) layerIndex[layers[li].id] = li;
    // Parent chains: 1 while a walk is on the layer, 2 once its chain is known to end.
    std::vector<uint8_t> chain(layers.size(), 0);
    std::vector<std::size_t> walk;
    for (std::size_t li = 0; li < layers.size(); ++li) {
      const Layer& l = layers[li];
      auto lp = [&] { return at(at(ip, "layers"), li); };  // built only for a message
      // Any item will do as a source, whether footage, solid or comp; that a comp source does not
      // lead back to itself is settled by the walk at the end.
      if (l.source != 0 && !index.count(l.source))
        fail(at(lp(), "source"), "no item with id " + std::to_string(l.source));
      if (l.parent != 0) {
        if (l.parent == l.id) fail(at(lp(), "parent"), "a layer cannot be its own parent");
        if (!layerIndex.count(l.parent))
          fail(at(lp(), "parent"), "no layer with id " + std::to_string(l.parent) + " in this comp");
        walk.clear();
        // Climbs from this layer until it meets the end of the chain or a layer already done, so
        // each layer is climbed through once. With A under B under C, the walk from A marks all
        // three and then sets them to 2, and those from B and C stop at once.
        for (std::size_t up = li; chain[up] == 0;) {
          chain[up] = 1;
          walk.push_back(up);
          const auto next = layerIndex.find(layers[up].parent);
          // A missing parent further up only ends the walk; it is reported when the outer loop
          // checks that layer itself.
          if (layers[up].parent == 0 || next == layerIndex.end()) break;
          up = next->second;
          // Has to be tested right after the step, since the loop condition would also stop on a 1
          // and let the loop pass. With A under B and B under A, the walk marks both and then
          // meets A again.
          if (chain[up] == 1) fail(at(lp(), "parent"), "the parent chain loops");
        }
        for (std::size_t w : walk) chain[w] = 2;
      }
      for (std::size_t ei = 0; ei < l.effects.size(); ++ei)
        for (std::size_t pi = 0; pi < l.effects[ei].params.size(); ++pi) {
          const Stream& s = l.effects[ei].params[pi];
          if (s.type != StreamType::LayerId) continue;
          const std::string sp = at(at(at(at(lp(), "effects"), ei), "params"), pi);
          // Id 0 means no layer and passes. The cast is exact because readValue kept ids within 0
          // to kMaxId. The plain value is checked even when there are keys, since both stay in the
          // project.
          auto check = [&](const StreamValue& v, const std::string& place) {
            const int32_t id = int32_t(v[0]);
            if (id != 0 && !layerIndex.count(id))
              fail(place, "no layer with id " + std::to_string(id) + " in this comp");
          };
          check(s.value, at(sp, "value"));
          for (std::size_t k = 0; k < s.keys.size(); ++k) check(s.keys[k].value, at(at(at(sp, "keys"), k), "value"));
        }
    }
  }
  // Comps nested in comps: a depth-first walk that meets a comp on its own path has a loop.
  // The walk keeps its own stack, so a long chain of comps cannot exhaust the thread's.
  std::vector<uint8_t> state(p.items.size(), 0);  // 1 on the path, 2 done
  // `item` is an index into p.items, not an id; `layer` is the next layer of that comp to look at,
  // so a comp resumes where it left off when one nested in it is done.
  struct Step {
    std::size_t item, layer;
  };
  std::vector<Step> path;
  for (std::size_t root = 0; root < p.items.size(); ++root) {
    if (p.items[root].type != ItemType::Comp || state[root] != 0) continue;
    state[root] = 1;
    path.push_back({root, 0});
    while (!path.empty()) {
      Step& top = path.back();
      const std::vector<Layer>& layers = p.items[top.item].comp.layers;
      if (top.layer == layers.size()) {
        state[top.item] = 2;
        path.pop_back();
        continue;
      }
      // The advance is made through `top` before the push below, which may move the vector's
      // storage and leave `top` dangling. Nothing may use `top` after that push.
      const std::size_t li = top.layer++;
      const int32_t src = layers[li].source;
      const auto it = index.find(src);
      if (src == 0 || it == index.end() || p.items[it->second].type != ItemType::Comp) continue;
      // Only a comp still on the path is a loop. If comps 2 and 3 both hold comp 4, it is done by
      // the time the second is walked, and is neither an error nor walked again. If 1 holds 2 and
      // 2 holds 1, the layer in 2 is blamed.
      if (state[it->second] == 1)
        fail(at(at(at("items", top.item), "layers"), li) + ".source", "comp " + std::to_string(src) + " would contain itself");
      if (state[it->second] == 0) {
        state[it->second] = 1;
        path.push_back({it->second, 0});
      }
    }
  }
}

}  // namespace

// readEffect compares a file's match names whole, case and spaces included, with the set its
// caller passes, so these strings must be spelt exactly as projects spell them.
std::set<std::string> installedEffects() {
  return {"VXFL Flarion", "VXFL Emitter",     "VXFL Particle",  "VXFL Force",  "VXFL Auxiliary",
          "VXFL Turbulence", "VXFL Motion Path", "VXFL Transform", "VXFL Replica"};
}

Project parseProject(const std::string& text, const std::set<std::string>& knownEffects) {
  // Project files nest about a dozen levels deep and their largest record, a camera, has 16
  // keys: the reader's bounds keep every recursive step of the JSON library shallow.
  Json root;
  // Syntax errors are thrown again as ProjectError with their place, so callers have one type to
  // catch for bad syntax and bad content alike.
  try {
    root = parseStrictJson(text);
  } catch (const StrictJsonError& e) {
    fail(e.place, e.why);
  }
  expectObject(root, "", {"version", "items"});
  const int64_t version = asInt(required(root, "version", ""), "version", 0, kMaxId);
  // Stands before the items are read, so that a file of another version gets this message and not
  // a complaint about some record whose form differs.
  if (version != kFormatVersion)
    fail("version", "this host reads version " + std::to_string(kFormatVersion) + ", not " + std::to_string(version));
  Project p;
  const Json& items = asArray(required(root, "items", ""), "items");
  std::unordered_map<int32_t, std::size_t> seen;
  for (std::size_t i = 0; i < items.size(); ++i) {
    p.items.push_back(readItem(items[i], at("items", i), knownEffects));
    const int32_t id = p.items.back().id;
    const auto [it, isNew] = seen.emplace(id, i);
    if (!isNew)
      fail(at(at("items", i), "id"), "duplicate item id " + std::to_string(id) + " (also " + at("items", it->second) + ")");
  }
  // Waits for the last item, because a layer's source may point to an item later in the list.
  checkLinks(p);
  // Uids are not saved, so the effects just read all have 0 and get theirs here.
  assignEffectUids(p);
  return p;
}

Project loadProjectFile(const std::string& path, const std::set<std::string>& knownEffects) {
  std::error_code ec;
  // The error code keeps this test from throwing; when the path cannot be examined it answers
  // false, and the read below reports the trouble.
  if (std::filesystem::is_directory(path, ec)) throw ProjectError(path + ": is a folder, not a project file");
  std::string text;
  const ReadResult read = readUpTo(path, kMaxFileBytes, text);
  // Kept at once, since building the message strings below may call library code that changes
  // errno.
  const int readError = errno;
  switch (read) {
    case ReadResult::CannotOpen: throw ProjectError(path + ": cannot open (" + std::strerror(readError) + ")");
    case ReadResult::CannotRead: throw ProjectError(path + ": cannot read (" + std::strerror(readError) + ")");
    case ReadResult::NotAFile: throw ProjectError(path + ": not a regular file, not a project file");
    case ReadResult::TooLarge:
      throw ProjectError(path + ": larger than " + std::to_string(kMaxFileBytes >> 20) + " MB, more than a project holds");
    case ReadResult::Ok: break;
  }
  if (text.empty()) throw ProjectError(path + ": the file is empty");
  try {
    Project p = parseProject(text, knownEffects);
    resolveFontFiles(p, path);
    return p;
  } catch (const ProjectError& e) {
    // parseProject knows only places inside the text; the path is put in front here, once.
    throw ProjectError(path + ": " + e.what());
  }
}

// Builds the text without judging it, so it can write a project that parseProject would refuse;
// writeProjectFile makes that test. Uids, selections and the viewer's comp are left out, so they
// do not survive a save and load.
std::string projectJson(const Project& p) {
  Json items = Json::array();
  for (const Item& item : p.items) {
    Json j;
    j["id"] = item.id;
    j["type"] = nameOf(item.type, kItemTypes);
    j["name"] = item.name;
    switch (item.type) {
      case ItemType::Footage: j["path"] = item.footage.path; break;
      case ItemType::Solid:
        j["width"] = item.solid.width;
        j["height"] = item.solid.height;
        j["color"] = writeValue(item.solid.color, StreamType::Color);
        break;
      case ItemType::Comp: {
        const Comp& c = item.comp;
        j["width"] = c.width;
        j["height"] = c.height;
        j["pixelAspect"] = c.pixelAspect;
        j["frameRate"] = c.frameRate;
        j["duration"] = c.duration;
        Json layers = Json::array();
        for (const Layer& l : c.layers) {
          Json jl;
          jl["id"] = l.id;
          jl["name"] = l.name;
          jl["type"] = nameOf(l.objectType, kObjectTypes);
          // Source and parent are left out when 0, as readLayer takes only ids from 1 up and reads
          // absence as none.
          if (l.source) jl["source"] = l.source;
          jl["inPoint"] = l.inPoint;
          jl["duration"] = l.duration;
          jl["timeOffset"] = l.timeOffset;
          if (l.parent) jl["parent"] = l.parent;
          jl["threeD"] = l.threeD;
          if (l.label) jl["label"] = l.label;
          if (l.objectType == ObjectType::Camera) jl["camera"] = writeCamera(l.camera);
          writeLayerContent(l, jl);
          Json effects = Json::array();
          for (const LayerEffect& e : l.effects) {
            Json je;
            je["matchName"] = e.matchName;
            if (!e.name.empty()) je["name"] = e.name;
            je["active"] = e.active;
            Json params = Json::array();
            for (const Stream& s : e.params) params.push_back(writeStream(s));
            je["params"] = params;
            effects.push_back(je);
          }
          jl["effects"] = effects;
          layers.push_back(jl);
        }
        j["layers"] = layers;
        break;
      }
    }
    items.push_back(j);
  }
  Json root;
  root["version"] = kFormatVersion;
  root["items"] = items;
  // The JSON library writes NaN and infinity as null. asNumber refuses a null, so the trial load
  // in writeProjectFile stops such a project from being saved.
  return root.dump(2) + "\n";
}

// Fills the new file but does not put it in place; that step is the caller's. `knownEffects` must
// cover every effect in the project, or the trial load refuses the save.
void writeProjectFile(const Project& p, NewFile& file, const std::set<std::string>& knownEffects) {
  const std::string text = projectJson(p);
  // What cannot be loaded again is never written: the file keeps the user's last good project.
  try {
    parseProject(text, knownEffects);
  } catch (const ProjectError& e) {
    throw ProjectError(file.path() + ": not saved, it would not load again: " + e.what());
  }
  std::string error;
  if (!file.write(text, error)) throw ProjectError(error);
}

// Each step that fails throws, so putInPlace is reached only after the trial load and the write
// have both succeeded.
void saveProjectFile(const Project& p, const std::string& path, const std::set<std::string>& knownEffects) {
  NewFile file(path);
  writeProjectFile(p, file, knownEffects);
  std::string error;
  if (!file.putInPlace(error)) throw ProjectError(error);
}

}  // namespace host
