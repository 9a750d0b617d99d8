// How a particle's drawn shape is turned: the Rotation Properties and Up Axis of its Particle
// node, its motion, the Transform nodes' matrices and the frame of a Replica copy. Cards and
// Model instances read the particle's orientation through these functions.
//
// Angles are degrees in the settings and in randomRotation's result, radians in matrices and
// screen angles. Matrices are 3 x 3 by rows (element (r, c) at 3r + c).
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "gpu/FLKernelTypes.h"
#include "render/sprite_items.h"
#include "scene/camera.h"
#include "sim/particles.h"
#include "values/curve.h"

namespace fl {

using Mat3 = std::array<float, 9>;

enum OrientTo : int32_t { kOrientNothing = 0, kOrientMotion = 1, kOrientCamera = 2 };
enum UpAxis : int32_t { kUpX = 0, kUpY = 1, kUpZ = 2 };
enum RandomLimit : int32_t { kLimitNone = 0, kLimitSteps = 1, kLimitRange = 2 };

// One system's orientation settings, every value finite and in range.
struct OrientSettings {
  bool limitTo2D = false;
  int32_t orientTo = kOrientNothing;
  int32_t upAxis = kUpZ;
  int32_t randomLimit = kLimitNone;
  double angle[3] = {0, 0, 0};  // degrees
  double speed[3] = {0, 0, 0};  // degrees per second
  double angleRandom = 0;       // 0..1
  double speedRandom = 0;       // 0..1
  double limitAngle = 90;       // degrees, 0..1e6
  float anchor[2] = {0.5f, 0.5f};
  float rotationIntegral[kCurveIntegralSize] = {};  // of Rotation Over Life
  uint32_t seed = 0;
  const std::vector<Mat3>* transforms = nullptr;  // per motion sample; null or empty: none
};

// The settings of `sys`, from its Particle node's values at the reference time; a value that is
// not finite takes its default. Keeps a reference to sys.transforms.
OrientSettings orientSettings(const ParticleSystem& sys);

// The Transform nodes' matrix at sample k (clamped to the list), or the identity without one.
Mat3 transformAt(const OrientSettings& s, int32_t k);

// The screen angle of the Transform nodes' x axis at sample k; 0 without Transform nodes.
float transformAngle(const OrientSettings& s, int32_t k);

// The screen direction of the particle's motion through the reference camera. False when the
// particle is (nearly) at rest or its motion does not show on screen.
bool motionScreenAngle(const RenderParticle& p, const ParticleScreen& screen, const OrientSettings& s,
                       const Camera& ref, const FLFrame& frame, float& angle);

// Hashed start angles plus the rotation speeds integrated over the particle's life, at `age`
// seconds, in degrees about X, Y and Z.
std::array<double, 3> randomRotation(const OrientSettings& s, const RenderParticle& p, double age);

// `b` carried through the particle's Replica frame at sample k.
Mat3 pathFrame(const OrientSettings& s, const RenderParticle& p, const Mat3& b, int32_t k);

// The screen angle `a` carried through the particle's Replica frame at sample k.
float orientAngle(const OrientSettings& s, const RenderParticle& p, float a, int32_t k, int32_t upAxis);

// The base frame of a particle's shape at sample k, seen through `camera`.
Mat3 orient3D(const OrientSettings& s, const RenderParticle& p, const Camera& camera, bool faceCamera, int32_t k);

// b Rz(Z) Ry(Y) Rx(X), the angles in degrees, worked in double.
Mat3 turnByAngles(const Mat3& b, const std::array<double, 3>& degrees);

// The whole rotation of a Model at `age` seconds and sample k.
Mat3 particleAngle(const OrientSettings& s, const RenderParticle& p, const Camera& camera, double age, int32_t k);

}  // namespace fl
