/*
 * Turns the composition's lights and HDRI settings into the light list and the ambient,
 * default-light and environment fields of the frame. buildFrameLights has to run before
 * setEnvironment: it assigns `f.ambient`, while an HDRI without pixels adds its colour on top.
 * anyShadowLight reads the finished list, so ambient lights, which never enter it, don't count.
 */
#include "render/light_build.h"

#include <algorithm>
#include <cmath>

#include "render/environment_sh.h"

namespace fl {
namespace {

constexpr int32_t kAmbient = 3;
constexpr double kPi = 3.14159265358979323846;

FLLight frameLight(const Light& l) {
  FLLight o{};
  o.type = l.kind;
  o.px = l.position.x, o.py = l.position.y, o.pz = l.position.z;
  const double dx = l.direction.x, dy = l.direction.y, dz = l.direction.z;
  const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (len > 1e-12 && std::isfinite(len))
    o.dx = float(dx / len), o.dy = float(dy / len), o.dz = float(dz / len);
  else
    o.dx = 0, o.dy = 0, o.dz = 1;
  o.r = l.color.x * l.intensity, o.g = l.color.y * l.intensity, o.b = l.color.z * l.intensity;
  // The cone in double: a narrow cone's cosines differ only in the last float bits.
  const double half = l.coneAngle < 0 ? 0.0 : std::min(double(l.coneAngle), 180.0) / 2 * kPi / 180;
  // Feather shrinks the inner cone: a 90 degree cone at 50% feather has a half angle of 45 and an
  // inner one of 22.5, so cosOuter is about 0.707 and cosInner about 0.924.
  const double k = l.coneFeather < 0 ? 1.0 : 1.0 - std::min(double(l.coneFeather), 100.0) / 100;
  const double cosOuter = std::cos(half);
  double cosInner = std::cos(half * k);
  if (!(cosInner > cosOuter)) cosInner = cosOuter + 0.0001;  // the smoothstep needs an edge
  o.cosOuter = float(cosOuter);
  o.cosInner = float(cosInner);
  o.falloff = l.falloff;
  o.radius = l.radius;
  o.falloffDist = l.falloffDistance;
  o.shadows = l.castsShadows ? 1 : 0;
  o.darkness = std::clamp(l.shadowDarkness, 0.0f, 1.0f);
  o.diffusion = std::max(l.shadowDiffusion, 0.0f);
  o.sm = -1;
  o.smCount = 0;
  return o;
}

}  // namespace

std::vector<FLLight> buildFrameLights(const std::vector<Light>& lights, FLFrame& f) {
  std::vector<FLLight> out;
  double ambient[3] = {0, 0, 0};
  for (const Light& l : lights) {
    if (l.kind == kAmbient) {
      ambient[0] += double(l.color.x) * l.intensity;
      ambient[1] += double(l.color.y) * l.intensity;
      ambient[2] += double(l.color.z) * l.intensity;
    } else if (out.size() < FL_MAX_LIGHTS) {
      out.push_back(frameLight(l));
    }
  }
  f.defaultLight = out.empty() ? 1 : 0;
  // The test is on the sum, so a purely blue ambient keeps its zero red and green. The grey
  // applies even when other lights exist.
  if (!(ambient[0] + ambient[1] + ambient[2] > 0)) ambient[0] = ambient[1] = ambient[2] = 0.3;
  for (int c = 0; c < 3; ++c) f.ambient[c] = float(ambient[c]);
  return out;
}

bool anyShadowLight(const std::vector<FLLight>& lights) {
  return std::any_of(lights.begin(), lights.end(), [](const FLLight& l) { return l.shadows != 0; });
}

void setEnvironment(const MainSettings& s, const ImageView& hdri, FLFrame& f) {
  if (!s.hdriOn) {
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::copy(identity, identity + 9, f.envRot);
    return;
  }
  // `f.hdri` and `f.sh` are written only in this branch; otherwise they keep what the caller put
  // there.
  if (imagePresent(hdri)) {
    projectEnvironmentSH(hdri, f.sh);
    f.hdri = 1;
  } else {
    for (int c = 0; c < 3; ++c) f.ambient[c] += s.hdriColor[c];
  }
  environmentRotation(s.hdriRotateX, s.hdriRotateY, s.hdriRotateZ, f.envRot);
}

}  // namespace fl
