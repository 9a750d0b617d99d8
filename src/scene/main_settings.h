// The main effect's own parameters at one time, as plain numbers. Every later stage of a
// frame works from this record instead of the host.
#pragma once
#include <cstdint>

#include "pf_effect.h"

namespace fl {

// Defaults are the values a field keeps when its parameter cannot be read.
struct MainSettings {
  bool timeRemapOn = false;
  double remapTime = 0;
  int32_t quality = 3;
  int32_t renderOutput = 0;
  bool loopOn = true;
  double loopStart = 0;
  double loopDuration = 50;
  bool hdriOn = false;
  float hdriColor[3] = {0, 0, 0};
  double hdriRotateX = 0, hdriRotateY = 0, hdriRotateZ = 0;
  bool aoOn = false;
  bool aoBlur = false;
  int32_t aoType = 1;
  double aoRadius = 50, aoIntensity = 50, aoGamma = 50;
  float aoColor[3] = {0, 0, 0};
  bool cameraDof = true;
  double blurAmount = 100;
  bool clipToLayerMasks = true;
  bool motionBlurOn = true;
  bool subframeSample = true;
  double shutterAngle = 180;
  double shutterPhase = 0;
  double samplesPerFrame = 10;
  double motionBlurGain = 0;
  bool shadowsOn = true;
  int32_t shadowType = 0;
  double rtShadowSamples = 5;
  double shadowThreshold = 100;
  double shadowSoftness = 100;
  double volumeQuality = 100;
  bool sssOn = false;
  float sssColor[3] = {0, 0, 0};
  double sssRadius = 100;
  bool fog2dShading = true;
  bool fogOn = true;
  double fogOpacity = 50;
  float fogColor[3] = {1, 1, 1};
  double fogStart = 100, fogEnd = 15000;
  double zMapBlack = 15000, zMapWhite = 0;
  double clipMinDistance = 50, clipMinFade = 50, clipMaxDistance = 10000, clipMaxFade = 50;
  int32_t renderer2d = 0;
  int32_t volumeCache = 0;
  int32_t simulation = 0;
  int32_t simQuality = 2;
  bool autoCache = true;
  double gravity = 0;  // never read from the project: the step-wise simulation stays off
  double worldScale = 50;
  double marginThreshold = 50;
  bool collisions = false;
  double cacheLimitGb = 0.2;
  bool cacheParameters = true;
  double linkLayersExpression = 1;
};

// Resets `out` to the defaults above, then reads every setting of the main effect at a host
// time, one parameter checked out and checked in at a time. Never fails: a parameter that
// cannot be read, has another type or is not finite leaves its default.
void readMainSettings(PF_InData* in, int32_t time, int32_t timeStep, uint32_t timeScale, MainSettings* out);

// One parameter as a number: angles in degrees, checkboxes 0 or 1, popups the 1-based
// item, float sliders their value; `fallback` for a refused checkout, any other type or a
// value that is not finite.
double paramValueAt(PF_InData* in, int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale,
                    double fallback);

}  // namespace fl
