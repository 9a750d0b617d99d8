/*
 * Fills a MainSettings record from the effect's parameters, all checked out at the same time. The
 * typed readers take the parameter as a template argument, so a row of the wrong kind does not
 * compile, and they use the field's present value as the fallback. Resetting the record first
 * therefore makes the defaults survive a refused or unusable parameter. Numbers, checkboxes and
 * popups pass through one conversion by host type; colours have their own.
 */
#include "scene/main_settings.h"

#include <algorithm>
#include <cmath>

#include "pf_params.h"
#include "tables/main_table.h"

namespace fl {
namespace {

// What a checkout needs besides the index. It is filled by position, so swapping `time` and `step`
// here would still compile and read the wrong moment. Both count in units of 1/`scale` second.
struct At {
  PF_InData* in;
  int32_t time, step;
  uint32_t scale;
};

// True obliges the caller to call checkin once with the same `def`; after false there is nothing
// to give back.
bool checkout(const At& at, int32_t index, PF_ParamDef& def) {
  if (!at.in || !at.in->inter.checkout_param) return false;
  def = PF_ParamDef{};
  return at.in->inter.checkout_param(at.in->effect_ref, index, at.time, at.step, at.scale, &def) == PF_Err_NONE;
}

// Call only after a successful checkout: `at.in` is used here without a null test.
void checkin(const At& at, PF_ParamDef& def) {
  if (at.in->inter.checkin_param) at.in->inter.checkin_param(at.in->effect_ref, &def);
}

// Converts by the type the host reports, not by the type the caller expects. The value is copied
// out of `def` before the checkin, and an unlisted type keeps the fallback but still reaches the
// checkin.
double number(const At& at, int32_t index, double fallback) {
  PF_ParamDef def;
  if (!checkout(at, index, def)) return fallback;
  double v = fallback;
  switch (def.param_type) {
    // Angles are 16.16 fixed point: 5898240 / 65536 is 90 degrees.
    case PF_Param_ANGLE: v = def.u.ad.value / 65536.0; break;
    case PF_Param_CHECKBOX: v = def.u.bd.value ? 1.0 : 0.0; break;
    case PF_Param_POPUP: v = def.u.pd.value; break;
    case PF_Param_FLOAT_SLIDER: v = def.u.fs_d.value; break;
    default: break;
  }
  checkin(at, def);
  return std::isfinite(v) ? v : fallback;
}

template <auto P>
  requires CheckboxRow<P>
void readBool(const At& at, bool& field) {
  // The present value goes in as 1 or 0, so a refused read passes the 0.5 threshold back to the
  // same bool.
  field = number(at, paramIndex(P), field ? 1.0 : 0.0) >= 0.5;
}

template <auto P>
  requires NumberRow<P>
void readNumber(const At& at, double& field) {
  field = number(at, paramIndex(P), field);
}

// A 0-based item of a popup from the host's 1-based number.
template <auto P>
  requires PopupRow<P>
void readPopup(const At& at, int32_t& field) {
  // The fallback is shifted to the host's 1-based count because the last line shifts back: a field
  // of 3 goes in as 4 and returns as 3 if the popup has that many items.
  const double v = number(at, paramIndex(P), double(field + 1));
  // The inner clamp keeps lround within the range of a 32-bit long; the outer one holds the item
  // to the list. With four items, 7 becomes 4 and is stored as 3, while 0 becomes 1 and is stored
  // as 0.
  const double item = std::clamp(double(std::lround(std::clamp(v, -1e9, 1e9))), 1.0, double(popupItems<P>));
  field = int32_t(item) - 1;
}

template <auto P>
  requires ColourRow<P>
void readColour(const At& at, float (&field)[3]) {
  PF_ParamDef def;
  if (!checkout(at, paramIndex(P), def)) return;
  // Another type leaves the colour alone, but the checkin below still has to run. Channels are
  // 8-bit: 51 is stored as 0.2.
  if (def.param_type == PF_Param_COLOR) {
    field[0] = def.u.cd.value.red / 255.0f;
    field[1] = def.u.cd.value.green / 255.0f;
    field[2] = def.u.cd.value.blue / 255.0f;
  }
  checkin(at, def);
}

}  // namespace

// Takes a plain index, without the compile-time check of the row's kind. Popups stay 1-based here,
// so subtract 1 before comparing with a MainSettings field.
double paramValueAt(PF_InData* in, int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale,
                    double fallback) {
  return number(At{in, time, timeStep, timeScale}, index, fallback);
}

void readMainSettings(PF_InData* in, int32_t time, int32_t timeStep, uint32_t timeScale, MainSettings* out) {
  if (!out) return;
  MainSettings& s = *out;
  // Must come before the reads, whose fallbacks are these fields: otherwise a reused record would
  // pass off the values of an earlier time as defaults. With a null `in` the checkouts are refused
  // and the record stays at its defaults.
  s = MainSettings{};
  const At at{in, time, timeStep, timeScale};
  using P = MainParam;
  // Popups are clamped to their items, but numbers are stored without a range check, so users of
  // the record must expect whatever finite value the host gives.
  readBool<P::TimeRemappingOn>(at, s.timeRemapOn);
  readNumber<P::Time>(at, s.remapTime);
  readPopup<P::Quality>(at, s.quality);
  readPopup<P::RenderOutput>(at, s.renderOutput);
  readBool<P::LoopOn>(at, s.loopOn);
  readNumber<P::LoopStart>(at, s.loopStart);
  readNumber<P::LoopDuration>(at, s.loopDuration);
  readBool<P::HdriOn>(at, s.hdriOn);
  readColour<P::HdriColor>(at, s.hdriColor);
  readNumber<P::RotateX>(at, s.hdriRotateX);
  readNumber<P::RotateY>(at, s.hdriRotateY);
  readNumber<P::RotateZ>(at, s.hdriRotateZ);
  readBool<P::AmbientOcclusionOn>(at, s.aoOn);
  readBool<P::AoBlur>(at, s.aoBlur);
  readPopup<P::AmbientOcclusionType>(at, s.aoType);
  readNumber<P::AmbientOcclusionRadius>(at, s.aoRadius);
  readNumber<P::Intensity>(at, s.aoIntensity);
  readNumber<P::Gamma>(at, s.aoGamma);
  readColour<P::AmbientOcclusionColor>(at, s.aoColor);
  readBool<P::MotionBlurOn>(at, s.motionBlurOn);
  readBool<P::SubframeSample>(at, s.subframeSample);
  readNumber<P::ShutterAngle>(at, s.shutterAngle);
  readNumber<P::ShutterPhase>(at, s.shutterPhase);
  readNumber<P::SamplePerFrame>(at, s.samplesPerFrame);
  readNumber<P::Gain>(at, s.motionBlurGain);
  readBool<P::CameraDof>(at, s.cameraDof);
  readNumber<P::BlurAmount>(at, s.blurAmount);
  readBool<P::ClipToLayerMasks>(at, s.clipToLayerMasks);
  readBool<P::ShadowsOn>(at, s.shadowsOn);
  readPopup<P::ShadowType>(at, s.shadowType);
  readNumber<P::RtShadowsSamples>(at, s.rtShadowSamples);
  readNumber<P::Threshold>(at, s.shadowThreshold);
  readNumber<P::Softness>(at, s.shadowSoftness);
  readNumber<P::VolumeQuality>(at, s.volumeQuality);
  readBool<P::SubsurfaceScatteringOn>(at, s.sssOn);
  readColour<P::SubsurfaceScatteringColor>(at, s.sssColor);
  readNumber<P::SubsurfaceScatteringRadius>(at, s.sssRadius);
  readBool<P::Shading2D>(at, s.fog2dShading);
  readBool<P::FogOn>(at, s.fogOn);
  readNumber<P::FogOpacity>(at, s.fogOpacity);
  readColour<P::FogColor>(at, s.fogColor);
  readNumber<P::FogStart>(at, s.fogStart);
  readNumber<P::FogEnd>(at, s.fogEnd);
  readNumber<P::ZMapToBlack>(at, s.zMapBlack);
  readNumber<P::ZMapToWhite>(at, s.zMapWhite);
  readNumber<P::MinDistance>(at, s.clipMinDistance);
  readNumber<P::MinFade>(at, s.clipMinFade);
  readNumber<P::MaxDistance>(at, s.clipMaxDistance);
  readNumber<P::MaxFade>(at, s.clipMaxFade);
  readPopup<P::Renderer2D>(at, s.renderer2d);
  readPopup<P::VolumeCache>(at, s.volumeCache);
  readPopup<P::Simulation>(at, s.simulation);
  readPopup<P::SimQuality>(at, s.simQuality);
  readBool<P::AutoCache>(at, s.autoCache);
  readNumber<P::WorldScale>(at, s.worldScale);
  readNumber<P::MarginThreshold>(at, s.marginThreshold);
  readNumber<P::CacheLimitGb>(at, s.cacheLimitGb);
  readBool<P::CacheParameters>(at, s.cacheParameters);
  readNumber<P::LinkLayersExpression>(at, s.linkLayersExpression);
  // "Gravity" is hidden and never read: gravity and collisions keep their defaults.
}

}  // namespace fl
