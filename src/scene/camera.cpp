#include "scene/camera.h"

#include <cmath>

#include "geometry/vec.h"
#include "hostapi/host_time.h"

namespace fl {
namespace {

// A comp time at the effects' scale for a layer time of the instance's layer; the layer time
// itself when the layer or its conversion is missing.
A_Time compTimeOf(SuiteSet& suites, const InstanceId& instance, double seconds) {
  const A_Time layerTime = toHostTime(seconds, kTimeScale);
  A_Time t = layerTime;
  if (instance.layer && suites.layer) {
    A_Time converted{0, 1};
    if (suites.layer->AEGP_ConvertLayerToCompTime(instance.layer, &layerTime, &converted) == A_Err_NONE)
      t = converted;
  }
  return toHostTime(toSeconds(t.value, t.scale), kTimeScale);
}

// The camera layer the effect's comp is seen through at a comp time; null for none or a refusal.
AEGP_LayerH activeCamera(SuiteSet& suites, const A_Time& compTime) {
  AEGP_LayerH camera = nullptr;
  if (suites.pfInterface->AEGP_GetEffectCamera(suites.in->effect_ref, &compTime, &camera) != A_Err_NONE)
    return nullptr;
  return camera;
}

// A scalar layer stream at a comp time; false when the stream or its value cannot be had.
bool layerStreamValue(SuiteSet& suites, AEGP_LayerH layer, int32_t which, const A_Time& compTime, double& out) {
  if (!suites.stream) return false;
  AEGP_StreamRefH stream = nullptr;
  if (suites.stream->AEGP_GetNewLayerStream(suites.pluginId, layer, which, &stream) != A_Err_NONE || !stream)
    return false;
  bool ok = false;
  AEGP_StreamValue2 value{};
  if (suites.stream->AEGP_GetNewStreamValue(suites.pluginId, stream, AEGP_LTimeMode_CompTime, &compTime, false,
                                            &value) == A_Err_NONE) {
    out = value.val.one_d;
    ok = true;
    suites.stream->AEGP_DisposeStreamValue(&value);
  }
  suites.stream->AEGP_DisposeStream(stream);
  return ok;
}

// Iris shapes 2..9 are polygons of one more side; the first item (a fast rectangle) and
// anything else have no blades.
int32_t bladesOf(double shape) {
  if (!(std::fabs(shape) < 1e6)) return 0;  // also NaN, before rounding
  const long s = std::lround(shape);
  return (s >= 2 && s <= 9) ? int32_t(s + 1) : 0;
}

}  // namespace

Camera defaultCamera(float w, float h) {
  Camera c{};
  for (int i = 0; i < 9; ++i) c.rotation[i] = (i % 4 == 0) ? 1.0f : 0.0f;
  c.zoom = 50.0f * w / 36.0f;
  c.position[0] = w / 2;
  c.position[1] = h / 2;
  c.position[2] = -c.zoom;
  c.frameWidth = w;
  c.frameHeight = h;
  c.dofOn = false;
  c.focusDistance = 0;
  c.aperture = 0;
  c.blurLevel = 1;
  c.irisBlades = 0;
  c.irisRotation = 0;
  c.irisRoundness = 0;
  c.irisAspect = 1;
  return c;
}

Camera readCamera(SuiteSet& suites, const InstanceId& instance, double seconds, float compWidth, float compHeight) {
  const Camera fallback = defaultCamera(compWidth, compHeight);
  if (!suites.in || !suites.pfInterface) return fallback;
  const A_Time t = compTimeOf(suites, instance, seconds);
  if (!activeCamera(suites, t)) return fallback;

  A_Matrix4 m{};
  A_FpLong distance = 0;
  A_short planeWidth = 0, planeHeight = 0;
  if (suites.pfInterface->AEGP_GetEffectCameraMatrix(suites.in->effect_ref, &t, &m, &distance, &planeWidth,
                                                     &planeHeight) != A_Err_NONE)
    return fallback;

  // Everything is checked as the floats it becomes before anything is written, so the answer
  // is the host's camera whole or the default camera, never a mix.
  Camera c = fallback;
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) {
      c.rotation[r * 3 + k] = toFloat(m.mat[k][r]);
      if (!std::isfinite(c.rotation[r * 3 + k])) return fallback;
    }
  for (int i = 0; i < 3; ++i) {
    c.position[i] = toFloat(m.mat[3][i]);
    if (!std::isfinite(c.position[i])) return fallback;
  }
  c.zoom = toFloat(distance);
  if (!(distance > 0) || !std::isfinite(c.zoom)) return fallback;
  if (planeWidth > 0 && planeHeight > 0) {
    c.frameWidth = planeWidth;
    c.frameHeight = planeHeight;
  }
  return c;
}

void readCameraLens(SuiteSet& suites, const InstanceId& instance, double seconds, Camera& camera) {
  camera.dofOn = false;
  if (!suites.in || !suites.pfInterface || !suites.stream) return;
  const A_Time t = compTimeOf(suites, instance, seconds);
  const AEGP_LayerH layer = activeCamera(suites, t);
  if (!layer) return;

  double dof = 0, focus = 0, aperture = 0;
  if (!layerStreamValue(suites, layer, AEGP_LayerStream_DEPTH_OF_FIELD, t, dof) || dof == 0 || !std::isfinite(dof))
    return;
  if (!layerStreamValue(suites, layer, AEGP_LayerStream_FOCUS_DISTANCE, t, focus) || !std::isfinite(focus)) return;
  if (!layerStreamValue(suites, layer, AEGP_LayerStream_APERTURE, t, aperture) || !std::isfinite(aperture)) return;
  double blur = 100;
  readCameraStream(suites, layer, AEGP_LayerStream_BLUR_LEVEL, t, blur);

  camera.dofOn = true;
  camera.focusDistance = toFloat(focus);
  camera.aperture = toFloat(aperture);
  camera.blurLevel = toFloat(blur / 100);

  double shape = 1, rotation = 0, roundness = 0, aspect = 1;
  readCameraStream(suites, layer, AEGP_LayerStream_IRIS_SHAPE, t, shape);
  readCameraStream(suites, layer, AEGP_LayerStream_IRIS_ROTATION, t, rotation);
  readCameraStream(suites, layer, AEGP_LayerStream_IRIS_ROUNDNESS, t, roundness);
  readCameraStream(suites, layer, AEGP_LayerStream_IRIS_ASPECT_RATIO, t, aspect);
  camera.irisBlades = bladesOf(shape);
  camera.irisRotation = toFloat(rotation);
  camera.irisRoundness = toFloat(roundness / 100);
  // Tested as the float it becomes: a tiny positive ratio would otherwise turn into 0.
  camera.irisAspect = toFloat(aspect) > 0 ? toFloat(aspect) : 1.0f;
}

void readCameraStream(SuiteSet& suites, AEGP_LayerH camera, int32_t layerStream, const A_Time& compTime,
                      double& value) {
  double v = 0;
  if (camera && layerStreamValue(suites, camera, layerStream, compTime, v)) value = v;
}

AEGP_LayerH layerParamToLayer(SuiteSet& suites, const InstanceId& instance, int32_t paramIndex, double seconds) {
  // Every suite the steps need, first: an effect reference is never taken that cannot be given back.
  if (!instance.comp || !suites.in || !suites.pfInterface || !suites.effect || !suites.layer) return nullptr;
  AEGP_EffectRefH effect = nullptr;
  if (suites.pfInterface->AEGP_GetNewEffectForEffect(suites.pluginId, suites.in->effect_ref, &effect) !=
          A_Err_NONE ||
      !effect)
    return nullptr;
  AEGP_LayerH layer = nullptr;
  const uint32_t layerId = suites.layerIdAt(effect, paramIndex, seconds);
  if (layerId != 0 &&
      suites.layer->AEGP_GetLayerFromLayerID(instance.comp, AEGP_LayerIDVal(layerId), &layer) != A_Err_NONE)
    layer = nullptr;
  suites.effect->AEGP_DisposeEffect(effect);
  return layer;
}

}  // namespace fl
