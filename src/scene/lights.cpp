/*
 * Builds the list of active lights in a comp at one moment. The layer time is turned into comp
 * time once, then the comp's layers are walked in index order. A light starts from the Light
 * defaults, takes its placement and then its streams; a refused read leaves the default in place.
 * Only a position that is not finite drops the whole light.
 */
#include "scene/lights.h"

#include <algorithm>
#include <cmath>

#include "aegp_layer_data.h"
#include "hostapi/host_time.h"
#include "scene/finite_float.h"

namespace fl {
namespace {

// A light stream as one value; false unless read as a one-value stream with a finite value.
bool oneValue(const SuiteSet& suites, AEGP_LayerH layer, int32_t which, const A_Time& t, double& out) {
  AEGP_StreamVal2 v{};
  AEGP_StreamType type = AEGP_StreamType_NO_DATA;
  // The value is a union, so the type is checked before `one_d` is looked at; `out` stays
  // untouched on failure.
  if (suites.stream->AEGP_GetLayerStreamValue(layer, which, AEGP_LTimeMode_CompTime, &t, false, &v, &type) !=
          A_Err_NONE ||
      type != AEGP_StreamType_OneD || !std::isfinite(v.one_d))
    return false;
  out = v.one_d;
  return true;
}

// The colour: red, green and blue of a colour value, or (value, 1, 1) of a one-value one.
void colorValue(const SuiteSet& suites, AEGP_LayerH layer, const A_Time& t, V3& out) {
  AEGP_StreamVal2 v{};
  AEGP_StreamType type = AEGP_StreamType_NO_DATA;
  if (suites.stream->AEGP_GetLayerStreamValue(layer, AEGP_LayerStream_COLOR, AEGP_LTimeMode_CompTime, &t, false, &v,
                                              &type) != A_Err_NONE)
    return;
  // Copied to `out` only when the conversions succeed, so a bad channel leaves the old colour
  // whole instead of mixing two. A one-value stream of 0.5 gives (0.5, 1, 1).
  V3 c{1, 1, 1};
  if (type == AEGP_StreamType_COLOR) {
    if (finiteFloat(v.color.red, c.x) && finiteFloat(v.color.green, c.y) && finiteFloat(v.color.blue, c.z)) out = c;
  } else if (type == AEGP_StreamType_OneD) {
    if (finiteFloat(v.one_d, c.x)) out = c;
  }
}

// Reads the streams independently, so a refused one costs only its own field. `f` is used only
// after both the read and the conversion to float succeed, as it may still hold the previous
// stream's number.
void readStreams(const SuiteSet& suites, AEGP_LayerH layer, const A_Time& t, Light& l) {
  if (!suites.stream) return;
  double v = 0;
  float f = 0;
  // Percent to factor, with no upper limit: 150 becomes 1.5. Shadow darkness below is held to 0..1
  // instead.
  if (oneValue(suites, layer, AEGP_LayerStream_INTENSITY, t, v) && finiteFloat(v / 100, f)) l.intensity = f;
  colorValue(suites, layer, t, l.color);
  if (oneValue(suites, layer, AEGP_LayerStream_CONE_ANGLE, t, v) && finiteFloat(v, f)) l.coneAngle = f;
  if (oneValue(suites, layer, AEGP_LayerStream_CONE_FEATHER, t, v) && finiteFloat(v, f)) l.coneFeather = f;
  if (oneValue(suites, layer, AEGP_LayerStream_SHADOW_DARKNESS, t, v)) l.shadowDarkness = float(std::clamp(v / 100, 0.0, 1.0));
  if (oneValue(suites, layer, AEGP_LayerStream_SHADOW_DIFFUSION, t, v) && finiteFloat(std::max(v, 0.0), f))
    l.shadowDiffusion = f;
  if (oneValue(suites, layer, AEGP_LayerStream_CASTS_SHADOWS, t, v)) l.castsShadows = v >= 0.5;
  // The host's items 1..3 become 0..2: 3 gives 2, and an out-of-range 0 is first raised to 1 and
  // gives 0.
  if (oneValue(suites, layer, AEGP_LayerStream_LIGHT_FALLOFF_TYPE, t, v))
    l.falloff = int32_t(std::clamp(std::round(v), 1.0, 3.0)) - 1;  // clamped before the conversion
  if (oneValue(suites, layer, AEGP_LayerStream_LIGHT_FALLOFF_START, t, v) && finiteFloat(std::max(v, 0.0), f))
    l.radius = f;
  // At least 1, so the stored falloff distance is not zero when the stream says 0.
  if (oneValue(suites, layer, AEGP_LayerStream_LIGHT_FALLOFF_DISTANCE, t, v) && finiteFloat(std::max(v, 1.0), f))
    l.falloffDistance = f;
}

// Position and direction from the layer-to-world transform; a refused transform leaves the defaults.
void readPlacement(const SuiteSet& suites, AEGP_LayerH layer, const A_Time& t, Light& l) {
  A_Matrix4 m{};
  if (suites.layer->AEGP_GetLayerToWorldXform(layer, &t, &m) != A_Err_NONE) return;
  // Beyond the float range a coordinate is not finite either: the caller drops the light.
  V3 p{};
  // Row 3 of the matrix holds the translation and row 2 the layer's z axis.
  const bool finite = finiteFloat(m.mat[3][0], p.x) && finiteFloat(m.mat[3][1], p.y) && finiteFloat(m.mat[3][2], p.z);
  l.position = finite ? p : V3{NAN, NAN, NAN};
  const double x = m.mat[2][0], y = m.mat[2][1], z = m.mat[2][2];
  const double len = std::sqrt(x * x + y * y + z * z);
  // Dividing by the length removes the layer's scale: (0, 0, 2) becomes (0, 0, 1). An axis of
  // almost no length, or one that is not finite, keeps the default direction.
  if (len > 1e-12 && std::isfinite(len)) l.direction = V3{float(x / len), float(y / len), float(z / len)};
}

}  // namespace

void readLights(const SuiteSet& suites, const InstanceId& instance, double time, std::vector<Light>* out) {
  if (!out) return;
  out->clear();
  if (!suites.in || !instance.comp || !suites.comp || !suites.layer) return;
  // Optional: without this suite the lights are still read, as kind 2.
  ScopedSuite<AEGP_LightSuite2> lightSuite(suites.in, kAEGPLightSuite, kAEGPLightSuiteVersion2);
  A_long n = 0;
  if (suites.comp->AEGP_GetCompNumLayers(instance.comp, &n) != A_Err_NONE) return;

  A_Time t = toHostTime(time, kTimeScale);
  if (instance.layer) {
    A_Time converted{0, 1};
    // When the conversion is refused, the layer time is used as comp time.
    if (suites.layer->AEGP_ConvertLayerToCompTime(instance.layer, &t, &converted) == A_Err_NONE) t = converted;
  }
  for (A_long i = 0; i < n && out->size() < kMaxLights; ++i) {
    AEGP_LayerH layer = nullptr;
    if (suites.layer->AEGP_GetCompLayerByIndex(instance.comp, i, &layer) != A_Err_NONE || !layer) continue;
    AEGP_ObjectType type = AEGP_ObjectType_NONE;
    if (suites.layer->AEGP_GetLayerObjectType(layer, &type) != A_Err_NONE || type != AEGP_ObjectType_LIGHT) continue;
    A_Boolean active = 1;
    // Only a clear "not active" skips the light; a failed query counts as active.
    if (suites.layer->AEGP_IsVideoActive(layer, AEGP_LTimeMode_CompTime, &t, &active) == A_Err_NONE && !active)
      continue;
    Light l;
    AEGP_LightType kind = AEGP_LightType_POINT;
    if (lightSuite && lightSuite->AEGP_GetLightType(layer, &kind) == A_Err_NONE)
      l.kind = (kind >= 0 && kind <= 3) ? kind : 2;
    readPlacement(suites, layer, t, l);
    readStreams(suites, layer, t, l);
    // Catches the NaN position that readPlacement sets for coordinates beyond the float range.
    if (!std::isfinite(l.position.x) || !std::isfinite(l.position.y) || !std::isfinite(l.position.z)) continue;
    // The index among all layers, not among the lights: lights on layers 0 and 4 are stored with 0
    // and 4.
    l.layerIndex = int32_t(i);
    out->push_back(l);
  }
}

}  // namespace fl
