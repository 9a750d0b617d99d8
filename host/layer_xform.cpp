/*
 * Turns the streams stored on a layer into a 4 x 4 matrix for row vectors, computed afresh from
 * the comp, the layer and a time on every call. A value is looked up in the layer's own map first
 * and falls back to a default typed by the two tables below. The layer's own placement is built
 * from those values, then multiplied on the right by each parent's placement up the chain. Times
 * come in as comp time and are made layer time separately for each layer, so a parent with another
 * offset is read at its own moment.
 */
#include "host/layer_xform.h"

#include "host/camera.h"
#include "host/expressions.h"
#include "host/rotation.h"

namespace host {
namespace {

// These are the keys of a layer's transform map, so they must match what fills that map.
enum : int32_t {
  kAnchor = 0,
  kPosition = 1,
  kScale = 2,
  kRotZ = 3,
  kRotX = 8,
  kRotY = 9,
  kOrientation = 10,
};

// The three followers stand beside position itself, so both forms resolve by number and by name;
// which one is read is decided in transformValueAt.
constexpr LayerStreamInfo kTransform[] = {
    {kAnchor, "anchorPoint", StreamType::ThreeDSpatial}, {kPosition, "position", StreamType::ThreeDSpatial},
    {kScale, "scale", StreamType::ThreeD},               {kRotZ, "rotationZ", StreamType::OneD},
    {kRotX, "rotationX", StreamType::OneD},              {kRotY, "rotationY", StreamType::OneD},
    {kOrientation, "orientation", StreamType::ThreeD},
    {kPositionFollower, "positionX", StreamType::OneD},
    {kPositionFollower + 1, "positionY", StreamType::OneD},
    {kPositionFollower + 2, "positionZ", StreamType::OneD},
};

// Stream 0, the point of interest, is left out, so lightStream answers null for it; localMatrix
// takes it straight from the light's map.
constexpr LayerStreamInfo kLight[] = {
    {16, "intensity", StreamType::OneD},      {17, "color", StreamType::Color},
    {18, "coneAngle", StreamType::OneD},      {19, "coneFeather", StreamType::OneD},
    {20, "shadowDarkness", StreamType::OneD}, {21, "shadowDiffusion", StreamType::OneD},
    {28, "castsShadows", StreamType::OneD},   {40, "falloff", StreamType::OneD},
    {41, "falloffStart", StreamType::OneD},   {42, "falloffDistance", StreamType::OneD},
};

// A new light's values: intensity 100 %, white, a 90 degree cone feathered 50 %, full shadow
// darkness, no shadows, no falloff (the first item) starting at 500 over 500 pixels.
StreamValue lightDefault(int32_t number) {
  // Numbers without a case, such as 21 and 28, fall through to all zeros.
  switch (number) {
    case 16: return {100, 0, 0, 0};
    case 17: return {1, 1, 1, 1};
    case 18: return {90, 0, 0, 0};
    case 19: return {50, 0, 0, 0};
    case 20: return {100, 0, 0, 0};
    case 40: return {1, 0, 0, 0};
    case 41:
    case 42: return {500, 0, 0, 0};
  }
  return {};
}

// The result points into a table that lives as long as the program, so callers may keep it.
template <std::size_t N>
const LayerStreamInfo* byNumber(const LayerStreamInfo (&table)[N], int32_t number) {
  for (const LayerStreamInfo& s : table)
    if (s.number == number) return &s;
  return nullptr;
}

template <std::size_t N>
const LayerStreamInfo* byName(const LayerStreamInfo (&table)[N], const std::string& name) {
  for (const LayerStreamInfo& s : table)
    if (name == s.name) return &s;
  return nullptr;
}

rot::V3 value3(const StreamValue& v) { return {v[0], v[1], v[2]}; }

// The layer's own placement, without its parents.
LayerMatrix localMatrix(const Comp& c, const Layer& l, double compTime) {
  // Example without rotation: anchor x 10, scale 50 %, position x 100. Row 0 is (0.5, 0, 0) and
  // row 3 has x = 100 - 10 x 0.5 = 95, so the anchor lands on 10 x 0.5 + 95 = 100, the position.
  LayerMatrix out{};
  // The camera is asked in comp time, before the layer's offset is taken off below.
  if (l.objectType == ObjectType::Camera) {
    const CameraView v = cameraViewAt(c, l, compTime);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) out.m[i][j] = v.matrix[i][j];
    return out;
  }
  const double t = compTime - l.timeOffset;
  // The false asks for values with their expressions applied.
  auto at = [&](int32_t number) { return value3(transformValueAt(c, l, number, t, false)); };
  const rot::V3 position = at(kPosition);
  const bool light = l.objectType == ObjectType::Light;
  rot::V3 anchor{0, 0, 0}, scale{1, 1, 1};
  // A light keeps anchor 0 and scale 1 even when its map holds such streams.
  if (!light) {
    anchor = at(kAnchor);
    const rot::V3 percent = at(kScale);
    for (int i = 0; i < 3; ++i) scale[std::size_t(i)] = percent[std::size_t(i)] / 100;
  }
  rot::M3 r = rot::identity();
  if (light) {
    // Without a point of interest r stays the identity, and the light turns by its orientation and
    // rotations alone.
    auto poi = l.light.streams.find(0);
    if (poi != l.light.streams.end()) r = rot::aim(position, value3(streamValue(c, l, poi->second, t, false)));
  }
  const double rz = at(kRotZ)[0];
  if (l.threeD || light) {
    const rot::V3 o = at(kOrientation);
    // The aim stands leftmost, so orientation and the X, Y, Z turns act within the aimed frame.
    r = rot::mul(r, rot::mul(rot::rotation(o[0], o[1], o[2]), rot::rotation(at(kRotX)[0], at(kRotY)[0], rz)));
  } else {
    r = rot::rotation(0, 0, rz);
  }
  // Row i is the layer's axis i (column i of r) at its scale; row 3 is position - anchor turned.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out.m[i][j] = scale[std::size_t(i)] * r[std::size_t(j)][std::size_t(i)];
  // Uses the rows just filled, scale included, so it must come after them.
  for (int j = 0; j < 3; ++j) {
    double v = position[std::size_t(j)];
    for (int i = 0; i < 3; ++i) v -= anchor[std::size_t(i)] * out.m[i][j];
    out.m[3][j] = v;
  }
  out.m[3][3] = 1;
  return out;
}

// With row vectors a x b applies a first and then b. The zeroed start matters because the products
// are summed in place.
LayerMatrix mul(const LayerMatrix& a, const LayerMatrix& b) {
  LayerMatrix r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
  return r;
}

}  // namespace

const LayerStreamInfo* transformStreamInfo(int32_t number) { return byNumber(kTransform, number); }
const LayerStreamInfo* transformStreamNamed(const std::string& name) { return byName(kTransform, name); }
const LayerStreamInfo* lightStreamInfo(int32_t number) { return byNumber(kLight, number); }
const LayerStreamInfo* lightStreamNamed(const std::string& name) { return byName(kLight, name); }

Stream transformStream(const Layer& l, int32_t number) {
  auto it = l.transform.find(number);
  if (it != l.transform.end()) return it->second;
  Stream s;
  if (const LayerStreamInfo* info = transformStreamInfo(number)) s.type = info->type;
  // Scale is in percent, so a default of 0 would collapse the layer to a point.
  if (number == kScale) s.value = {100, 100, 100, 0};
  return s;
}

// A follower counts by being present, whatever its value or keys.
bool positionSeparated(const Layer& l) {
  for (int32_t d = 0; d < 3; ++d)
    if (l.transform.count(kPositionFollower + d)) return true;
  return false;
}

StreamValue transformValueAt(const Comp& c, const Layer& l, int32_t number, double layerTime, bool preExpression) {
  // Once separated, the stored position stream is ignored. With only positionY present at 40 the
  // result is (0, 40, 0). The recursion goes one level deep, since a follower's number is never
  // kPosition.
  if (number == kPosition && positionSeparated(l)) {
    StreamValue v{};
    for (int32_t d = 0; d < 3; ++d) v[std::size_t(d)] = transformValueAt(c, l, kPositionFollower + d, layerTime, preExpression)[0];
    return v;
  }
  auto it = l.transform.find(number);
  if (it != l.transform.end()) return streamValue(c, l, it->second, layerTime, preExpression);
  return valueAt(transformStream(l, number), layerTime);  // a default never has an expression
}

// The pointer leads either into the layer's map or to `fallback`, so both the layer and `fallback`
// must outlive its use. `fallback` is written only when the light lacks the stream.
const Stream* lightStream(const Layer& l, int32_t number, Stream& fallback) {
  const LayerStreamInfo* info = lightStreamInfo(number);
  if (l.objectType != ObjectType::Light || !info) return nullptr;
  auto it = l.light.streams.find(number);
  if (it != l.light.streams.end()) return &it->second;
  fallback = Stream{};
  fallback.type = info->type;
  fallback.value = lightDefault(number);
  return &fallback;
}

LayerMatrix layerToWorld(const Comp& c, const Layer& l, double compTime) {
  LayerMatrix m = localMatrix(c, l, compTime);
  // Parenting does not move cameras (their documented rule), but a layer under a camera moves with it.
  // A file's parent chains never loop; a model edited by hand stops after as many steps as layers.
  const Layer* up = l.parent ? findLayer(c, l.parent) : nullptr;
  // With three layers, two of them parents of each other, this ends after three products. A camera
  // never enters the loop.
  for (std::size_t steps = 0; up && steps < c.layers.size() && l.objectType != ObjectType::Camera; ++steps) {
    m = mul(m, localMatrix(c, *up, compTime));
    // A camera met as a parent has already been multiplied in above; the chain stops there because
    // its own parents do not move it.
    up = (up->parent && up->objectType != ObjectType::Camera) ? findLayer(c, up->parent) : nullptr;
  }
  return m;
}

}  // namespace host
