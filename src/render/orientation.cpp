/*
 * Works out how each particle is turned, as a 3 x 3 matrix or as an angle on screen.
 * orientSettings first reduces a particle system to bounded settings, which the other functions
 * read together with the particle's velocity, path frame and age. particleAngle joins the parts:
 * randomRotation gives the particle's own angles, orient3D or its flat counterpart gives the base,
 * and turnByAngles combines them. Matrices are stored by rows and their columns are the turned
 * axes. Base angles are in radians, the particle's own in degrees.
 */
#include "render/orientation.h"

#include <algorithm>
#include <cmath>

#include "geometry/basis.h"
#include "geometry/vec.h"
#include "sim/random.h"

namespace fl {
namespace {

constexpr Mat3 kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr float kHalfPi = 1.5707964f;

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// With column vectors the product applies b first, then a, so the order of the arguments matters.
Mat3 mul(const Mat3& a, const Mat3& b) {
  Mat3 m;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      m[size_t(3 * r + c)] = a[size_t(3 * r)] * b[size_t(c)] + a[size_t(3 * r + 1)] * b[size_t(3 + c)] +
                             a[size_t(3 * r + 2)] * b[size_t(6 + c)];
  return m;
}

Mat3 transpose(const Mat3& a) { return {a[0], a[3], a[6], a[1], a[4], a[7], a[2], a[5], a[8]}; }

Mat3 columns(V3 c0, V3 c1, V3 c2) { return {c0.x, c1.x, c2.x, c0.y, c1.y, c2.y, c0.z, c1.z, c2.z}; }

bool hasTransforms(const OrientSettings& s) { return s.transforms && !s.transforms->empty(); }

// The x axis of a matrix seen from above; 0 when it points along z.
float screenAngleOf(const Mat3& m, float fallback) {
  return m[0] * m[0] + m[3] * m[3] > 1e-12f ? std::atan2(m[3], m[0]) : fallback;
}

// `v` normalised, or `fallback` when its length is tiny or not finite.
V3 unitOr(V3 v, V3 fallback) {
  const float len = length(v);
  return std::isfinite(len) && len > 1e-12f ? V3{v.x / len, v.y / len, v.z / len} : fallback;
}

// The up axis follows the motion; z points away from the camera as far as the motion allows.
Mat3 facingMotion(const RenderParticle& p, V3 v, const Camera& camera, int32_t upAxis) {
  const V3 a = unitOr(v, {1, 0, 0});
  const V3 c = unitOr(
      V3{p.position[0] - camera.position[0], p.position[1] - camera.position[1], p.position[2] - camera.position[2]},
      {0, 0, 1});
  // Removes the part of the viewing direction that lies along the motion, leaving a z axis at
  // right angles to it. Motion along +x seen along +z gives w = (0, 0, 1), and with the x axis up
  // the result is the identity.
  const V3 w0 = c - a * dot(a, c);
  // Moving along the line of sight: no side faces the camera better than another.
  if (!(length(w0) > 0.0001f)) return basisFromDirection(p.velocity, upAxis);
  const V3 w = unitOr(w0, {0, 0, 1});
  // Any axis other than x is handled as y here, so callers must keep kUpZ out. The cross products
  // are ordered to keep both bases right-handed.
  return upAxis == kUpX ? columns(a, cross(w, a), w) : columns(cross(a, w), a, w);
}

}  // namespace

OrientSettings orientSettings(const ParticleSystem& sys) {
  const ParticleParams& p = sys.particle;
  OrientSettings s;
  s.limitTo2D = p.limitTo2D;
  s.orientTo = std::clamp(p.orientTo, 0, 2);
  s.upAxis = std::clamp(p.upAxis, 0, 2);
  s.randomLimit = std::clamp(p.randomLimit, 0, 2);
  const double angle[3] = {p.angle.x, p.angle.y, p.angle.z};
  const double speed[3] = {p.rotationSpeed.x, p.rotationSpeed.y, p.rotationSpeed.z};
  for (int i = 0; i < 3; ++i) {
    s.angle[i] = finiteOr(angle[i], 0);
    s.speed[i] = finiteOr(speed[i], 0);
  }
  s.angleRandom = std::clamp(finiteOr(p.angleRandom, 0) / 100.0, 0.0, 1.0);
  s.speedRandom = std::clamp(finiteOr(p.rotationSpeedRandom, 0) / 100.0, 0.0, 1.0);
  // A negative limit counts by its magnitude, and a non-finite one becomes 90 degrees.
  s.limitAngle = std::min(std::fabs(finiteOr(p.limitAngle, 90)), 1e6);
  s.anchor[0] = std::isfinite(p.anchor.x) ? float(std::clamp(p.anchor.x / 100.0, -1000.0, 1000.0)) : 0.5f;
  s.anchor[1] = std::isfinite(p.anchor.y) ? float(std::clamp(p.anchor.y / 100.0, -1000.0, 1000.0)) : 0.5f;
  buildCurveIntegral(s.rotationIntegral, sys.curves.rotationOverLife);
  const double shift = finiteOr(p.shiftSeed, 0);
  // The shift counts in thousandths, so 1.5 becomes 1500. The clamp keeps llround within 64 bits,
  // and going through uint64_t lets a negative shift wrap to a defined 32-bit key.
  const uint32_t k = uint32_t(uint64_t(std::llround(std::clamp(shift, -1e9, 1e9) * 1000.0)));
  s.seed = hashStep(particleHash(sys.seed, k), 0x0C503BB4u);
  // Only the address is kept, so `sys` must outlive the settings.
  s.transforms = &sys.transforms;
  return s;
}

// An index outside the list takes the nearest transform instead of reading past the end.
Mat3 transformAt(const OrientSettings& s, int32_t k) {
  if (!hasTransforms(s)) return kIdentity;
  const int32_t n = int32_t(s.transforms->size());
  return (*s.transforms)[size_t(std::clamp(k, 0, n - 1))];
}

float transformAngle(const OrientSettings& s, int32_t k) {
  return hasTransforms(s) ? screenAngleOf(transformAt(s, k), 0.0f) : 0.0f;
}

// On false `angle` is left untouched, so the caller needs a fallback of its own. `screen` must
// come from the same camera and frame as `ref`, since the direction is the difference of the two
// projections.
bool motionScreenAngle(const RenderParticle& p, const ParticleScreen& screen, const OrientSettings& s,
                       const Camera& ref, const FLFrame& frame, float& angle) {
  const V3 v{p.velocity[0], p.velocity[1], p.velocity[2]};
  if (!(length(v) > 0.001f)) return false;
  // A point a hundredth of a second ahead; only its direction on screen counts, so it need
  // not be a usable point, only one in front of the camera.
  const float ahead[3] = {p.position[0] + 0.01f * v.x, p.position[1] + 0.01f * v.y, p.position[2] + 0.01f * v.z};
  const Projected q = projectPoint(ref, ahead, frame);
  if (!q.front || !std::isfinite(q.x) || !std::isfinite(q.y)) return false;
  const float dx = q.x - screen.sx, dy = q.y - screen.sy;
  if (!(dx * dx + dy * dy > 1e-8f)) return false;
  angle = std::atan2(dy, dx);
  // The particle's y axis should follow the motion, so motion at 90 degrees needs no turn at all.
  if (s.upAxis == kUpY) angle -= kHalfPi;
  return true;
}

std::array<double, 3> randomRotation(const OrientSettings& s, const RenderParticle& p, double age) {
  const double life = std::max(double(p.life), 1e-6);
  // Past the end of its life t stays at 1, so a particle stops turning.
  const double t = std::clamp(age / life, 0.0, 1.0);
  const double turned = curveIntegralAt(s.rotationIntegral, float(t));  // share of the speed over the age
  // The draws depend only on the seeds and the axis, not on the age, so a particle keeps the same
  // random offset and speed throughout its life.
  const uint32_t h = hashStep(particleHash(s.seed, p.seed), 0x0A290B5Eu);
  std::array<double, 3> out = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    if (s.limitTo2D && i < 2) continue;
    const uint32_t u = particleHash(h, uint32_t(i));
    double jitter = (2.0 * unitRandom(u, 0x1D81F5CEu) - 1.0) * s.angleRandom;
    if (s.randomLimit == kLimitRange) {
      jitter *= s.limitAngle;
    } else {
      jitter *= 180.0;
      // Rounds to whole steps: with a limit of 45, a jitter of 100 is 2.2 steps and becomes 90. A
      // step of 0.001 or less would divide by almost nothing, so the jitter then stays continuous.
      if (s.randomLimit == kLimitSteps && s.limitAngle > 0.001)
        jitter = std::round(jitter / s.limitAngle) * s.limitAngle;
    }
    const double r = 2.0 * unitRandom(u, 0xBBB96F87u) - 1.0;
    // A draw r of 0.4 at speedRandom 0.5 scales the speed by 1.2; at speed 90, turned 0.5 and life
    // 2 that makes 108 degrees, before the jitter and the set angle.
    double a = (r * s.speedRandom + 1.0) * s.speed[i] * turned * life + jitter + s.angle[i];
    if (p.rotation[i] != 0) a += p.rotation[i];
    out[size_t(i)] = std::isfinite(a) ? a : 0.0;
  }
  return out;
}

Mat3 pathFrame(const OrientSettings& s, const RenderParticle& p, const Mat3& b, int32_t k) {
  if (!p.hasFrame) return b;
  const Mat3 T = transformAt(s, k);
  Mat3 F;
  std::copy(p.frame, p.frame + 9, F.begin());
  // Along its path the copy's frame replaces the base; otherwise it turns the base in the
  // Transform nodes' space.
  if (p.frameAlongPath) return mul(T, F);
  // Read from the right, the base is taken out of the transform's space, turned by F and put back.
  // When T is a pure rotation and also the base, this reduces to T times F, the same as along the
  // path.
  return mul(mul(mul(T, F), transpose(T)), b);
}

// The flat counterpart of pathFrame: off the path the frame's screen angle is added to `a`, along
// it `a` is discarded and the angle comes from the frame.
float orientAngle(const OrientSettings& s, const RenderParticle& p, float a, int32_t k, int32_t upAxis) {
  if (!p.hasFrame) return a;
  const float* F = p.frame;
  if (!p.frameAlongPath) return F[0] * F[0] + F[3] * F[3] > 1e-12f ? a + std::atan2(F[3], F[0]) : a;
  const Mat3 T = transformAt(s, k);
  if (upAxis == kUpX || upAxis == kUpY) {
    // The up axis value doubles as the column of F to follow; only the x and y of that column
    // after T are needed for a screen angle.
    const int u = upAxis;
    const float c[3] = {F[u], F[3 + u], F[6 + u]};
    const float vx = T[0] * c[0] + T[1] * c[1] + T[2] * c[2];
    const float vy = T[3] * c[0] + T[4] * c[1] + T[5] * c[2];
    if (vx * vx + vy * vy > 1e-12f) return std::atan2(vy, vx) - (upAxis == kUpY ? kHalfPi : 0.0f);
  }
  // Reached with z as the up axis, or when the followed axis points along z and has no direction
  // on screen.
  return transformAngle(s, k);
}

Mat3 orient3D(const OrientSettings& s, const RenderParticle& p, const Camera& camera, bool faceCamera, int32_t k) {
  // Facing the camera overrides everything else: neither the transform nor the path frame is
  // applied.
  if (s.orientTo == kOrientCamera) {
    Mat3 m;
    std::copy(camera.rotation, camera.rotation + 9, m.begin());
    return m;
  }
  const V3 v{p.velocity[0], p.velocity[1], p.velocity[2]};
  Mat3 base;
  if (s.orientTo == kOrientMotion && length(v) > 0.001f) {
    base = faceCamera && s.upAxis != kUpZ ? facingMotion(p, v, camera, s.upAxis)
                                          : basisFromDirection(p.velocity, s.upAxis);
  } else {
    base = transformAt(s, k);
  }
  return pathFrame(s, p, base, k);
}

// The turn is multiplied on the right, so the angles act about the base's own axes, not the
// world's.
Mat3 turnByAngles(const Mat3& b, const std::array<double, 3>& degrees) {
  constexpr double kRad = 3.14159265358979323846 / 180.0;
  const std::array<double, 9> r = eulerRotation(degrees[0] * kRad, degrees[1] * kRad, degrees[2] * kRad);
  Mat3 m;
  for (size_t i = 0; i < 3; ++i)
    for (size_t j = 0; j < 3; ++j)
      m[3 * i + j] =
          toFloat(double(b[3 * i]) * r[j] + double(b[3 * i + 1]) * r[3 + j] + double(b[3 * i + 2]) * r[6 + j]);
  return m;
}

Mat3 particleAngle(const OrientSettings& s, const RenderParticle& p, const Camera& camera, double age, int32_t k) {
  const std::array<double, 3> angles = randomRotation(s, p, age);
  if (!s.limitTo2D) return turnByAngles(orient3D(s, p, camera, false, k), angles);
  double base;
  const double vx = p.velocity[0], vy = p.velocity[1];
  // Only x and y count in 2D, so a particle moving purely along z takes the transform's angle.
  if (s.orientTo == kOrientMotion && vx * vx + vy * vy > 1e-6) {
    base = std::atan2(vy, vx) - (s.upAxis == kUpY ? 3.14159265358979323846 / 2 : 0.0);
  } else {
    base = transformAngle(s, k);
  }
  // As in orient3D, a particle facing the camera ignores its path frame, though the transform's
  // angle still turns it within the camera's plane.
  if (s.orientTo != kOrientCamera) base = orientAngle(s, p, float(base), k, s.upAxis);
  // The base joins the random z angle in degrees: a base of pi / 2 and an angle of 15 give 105.
  const std::array<double, 3> z = {0, 0, angles[2] + base * 180.0 / 3.14159265358979323846};
  Mat3 rcam = kIdentity;
  if (s.orientTo == kOrientCamera) std::copy(camera.rotation, camera.rotation + 9, rcam.begin());
  return turnByAngles(rcam, z);
}

}  // namespace fl
