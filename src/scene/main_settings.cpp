#include "scene/main_settings.h"

#include <algorithm>
#include <cmath>

#include "pf_params.h"

namespace fl {
namespace {

struct At {
  PF_InData* in;
  int32_t time, step;
  uint32_t scale;
};

bool checkout(const At& at, int32_t index, PF_ParamDef& def) {
  if (!at.in || !at.in->inter.checkout_param) return false;
  def = PF_ParamDef{};
  return at.in->inter.checkout_param(at.in->effect_ref, index, at.time, at.step, at.scale, &def) == PF_Err_NONE;
}

void checkin(const At& at, PF_ParamDef& def) {
  if (at.in->inter.checkin_param) at.in->inter.checkin_param(at.in->effect_ref, &def);
}

double number(const At& at, int32_t index, double fallback) {
  PF_ParamDef def;
  if (!checkout(at, index, def)) return fallback;
  double v = fallback;
  switch (def.param_type) {
    case PF_Param_ANGLE: v = def.u.ad.value / 65536.0; break;
    case PF_Param_CHECKBOX: v = def.u.bd.value ? 1.0 : 0.0; break;
    case PF_Param_POPUP: v = def.u.pd.value; break;
    case PF_Param_FLOAT_SLIDER: v = def.u.fs_d.value; break;
    default: break;
  }
  checkin(at, def);
  return std::isfinite(v) ? v : fallback;
}

void readBool(const At& at, int32_t index, bool& field) { field = number(at, index, field ? 1.0 : 0.0) >= 0.5; }

void readNumber(const At& at, int32_t index, double& field) { field = number(at, index, field); }

// A 0-based item of an n-item popup from the host's 1-based number.
void readPopup(const At& at, int32_t index, int32_t items, int32_t& field) {
  const double v = number(at, index, double(field + 1));
  const double item = std::clamp(double(std::lround(std::clamp(v, -1e9, 1e9))), 1.0, double(items));
  field = int32_t(item) - 1;
}

void readColour(const At& at, int32_t index, float (&field)[3]) {
  PF_ParamDef def;
  if (!checkout(at, index, def)) return;
  if (def.param_type == PF_Param_COLOR) {
    field[0] = def.u.cd.value.red / 255.0f;
    field[1] = def.u.cd.value.green / 255.0f;
    field[2] = def.u.cd.value.blue / 255.0f;
  }
  checkin(at, def);
}

}  // namespace

double paramValueAt(PF_InData* in, int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale,
                    double fallback) {
  return number(At{in, time, timeStep, timeScale}, index, fallback);
}

void readMainSettings(PF_InData* in, int32_t time, int32_t timeStep, uint32_t timeScale, MainSettings* out) {
  if (!out) return;
  MainSettings& s = *out;
  s = MainSettings{};
  const At at{in, time, timeStep, timeScale};
  readBool(at, 3, s.timeRemapOn);
  readNumber(at, 4, s.remapTime);
  readPopup(at, 7, 5, s.quality);
  readPopup(at, 8, 5, s.renderOutput);
  readBool(at, 11, s.loopOn);
  readNumber(at, 12, s.loopStart);
  readNumber(at, 13, s.loopDuration);
  readBool(at, 16, s.hdriOn);
  readColour(at, 18, s.hdriColor);
  readNumber(at, 19, s.hdriRotateX);
  readNumber(at, 20, s.hdriRotateY);
  readNumber(at, 21, s.hdriRotateZ);
  readBool(at, 24, s.aoOn);
  readBool(at, 25, s.aoBlur);
  readPopup(at, 26, 3, s.aoType);
  readNumber(at, 27, s.aoRadius);
  readNumber(at, 28, s.aoIntensity);
  readNumber(at, 29, s.aoGamma);
  readColour(at, 30, s.aoColor);
  readBool(at, 33, s.motionBlurOn);
  readBool(at, 34, s.subframeSample);
  readNumber(at, 35, s.shutterAngle);
  readNumber(at, 36, s.shutterPhase);
  readNumber(at, 37, s.samplesPerFrame);
  readNumber(at, 38, s.motionBlurGain);
  readBool(at, 41, s.cameraDof);
  readNumber(at, 42, s.blurAmount);
  readBool(at, 9, s.clipToLayerMasks);
  readBool(at, 45, s.shadowsOn);
  readPopup(at, 46, 2, s.shadowType);
  readNumber(at, 47, s.rtShadowSamples);
  readNumber(at, 48, s.shadowThreshold);
  readNumber(at, 49, s.shadowSoftness);
  readNumber(at, 52, s.volumeQuality);
  readBool(at, 55, s.sssOn);
  readColour(at, 56, s.sssColor);
  readNumber(at, 57, s.sssRadius);
  readBool(at, 60, s.fog2dShading);
  readBool(at, 61, s.fogOn);
  readNumber(at, 62, s.fogOpacity);
  readColour(at, 63, s.fogColor);
  readNumber(at, 64, s.fogStart);
  readNumber(at, 65, s.fogEnd);
  readNumber(at, 70, s.zMapBlack);
  readNumber(at, 71, s.zMapWhite);
  readNumber(at, 74, s.clipMinDistance);
  readNumber(at, 75, s.clipMinFade);
  readNumber(at, 76, s.clipMaxDistance);
  readNumber(at, 77, s.clipMaxFade);
  readPopup(at, 83, 2, s.renderer2d);
  readPopup(at, 84, 1, s.volumeCache);
  readPopup(at, 87, 2, s.simulation);
  readPopup(at, 88, 4, s.simQuality);
  readBool(at, 89, s.autoCache);
  readNumber(at, 91, s.worldScale);
  readNumber(at, 92, s.marginThreshold);
  readNumber(at, 98, s.cacheLimitGb);
  readBool(at, 99, s.cacheParameters);
  readNumber(at, 100, s.linkLayersExpression);
  // "Gravity" (90) is hidden and never read: gravity and collisions keep their defaults.
}

}  // namespace fl
