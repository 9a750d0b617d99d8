// Particle orientation: hashed angles, screen angles, base frames and Replica frames, against
// values worked out by hand (or by a short script from the same formulas and seeds).
#include "render/orientation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The default camera of a 1920 x 1080 comp and a particle at its centre, depth 2666.667.
struct View {
  fl::Camera camera = fl::defaultCamera(1920, 1080);
  FLFrame frame;
  fl::ParticleSystem sys;
  fl::RenderParticle p;
  View() {
    std::memset(&frame, 0, sizeof frame);
    frame.compW = 1920, frame.compH = 1080, frame.dsx = frame.dsy = 1, frame.camCount = 1;
    sys.seed = 1;
    fl::setCurveConstant(sys.curves.rotationOverLife, 1.0f);
    p.position[0] = 960, p.position[1] = 540, p.position[2] = 0;
    p.seed = 7;
  }
  fl::ParticleScreen screen() const {
    fl::ParticleScreen s;
    const fl::Projected c = fl::projectPoint(camera, p.position, frame);
    s.sx = c.x, s.sy = c.y, s.depth = c.z;
    return s;
  }
  void velocity(float x, float y, float z) { p.velocity[0] = x, p.velocity[1] = y, p.velocity[2] = z; }
};

fl::Mat3 rz(double degrees) {
  const float c = float(std::cos(degrees * kPi / 180)), s = float(std::sin(degrees * kPi / 180));
  return {c, -s, 0, s, c, 0, 0, 0, 1};
}

void expectMatrix(const fl::Mat3& got, const fl::Mat3& want, double tol = 1e-5) {
  for (size_t i = 0; i < 9; ++i) EXPECT_NEAR(got[i], want[i], tol) << "element " << i;
}

TEST(Orientation, RandomRotationFromTheSeeds) {
  // System seed 1, particle seed 7, Angle Random 100 %; angles in degrees.
  struct {
    const char* what;
    double shiftSeed;
    int32_t limit;
    double limitAngle;
    double want[3];
  } cases[] = {
      {"no limit", 0, 0, 90, {171.2001, -47.7697, -171.8637}},
      {"Shift Seed 0.001 hashes anew", 0.001, 0, 90, {-46.0580, -63.1067, -55.6488}},
      {"Steps of 90", 0, 1, 90, {180, -90, -180}},
      {"Range of 30", 0, 2, 30, {28.5334, -7.9616, -28.6440}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    View v;
    v.sys.particle.angleRandom = 100;
    v.sys.particle.shiftSeed = c.shiftSeed;
    v.sys.particle.randomLimit = c.limit;
    v.sys.particle.limitAngle = c.limitAngle;
    const std::array<double, 3> a = fl::randomRotation(fl::orientSettings(v.sys), v.p, 0);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(a[i], c.want[i], 1e-3) << "axis " << i;
  }
}

TEST(Orientation, RotationSpeedOverLife) {
  View v;
  v.p.life = 4;
  v.sys.particle.rotationSpeed.z = 90;
  // Half the life under a constant curve of 1: half of 90 degrees a second over 4 s.
  EXPECT_NEAR(fl::randomRotation(fl::orientSettings(v.sys), v.p, 2)[2], 180, 1e-4);
  // With the randoms the speed is scaled by 1 + s (s = 0.4401147 for these seeds) and the
  // jitter (-171.8637) is added.
  v.sys.particle.angleRandom = 100;
  v.sys.particle.rotationSpeedRandom = 100;
  EXPECT_NEAR(fl::randomRotation(fl::orientSettings(v.sys), v.p, 2)[2], 87.3570, 1e-3);

  // Life 0 counts as 1e-6 s: the age reads as the end of life and the speed term nearly vanishes.
  View z;
  z.p.life = 0;
  z.sys.particle.rotationSpeed.z = 1e6;
  EXPECT_NEAR(fl::randomRotation(fl::orientSettings(z.sys), z.p, 5)[2], 1.0, 1e-5);

  // Limit To 2D: only Z turns; the particle's own rotation adds.
  View f;
  f.sys.particle.limitTo2D = true;
  f.sys.particle.angle = {10, 20, 30};
  f.p.rotation[2] = 5;
  const std::array<double, 3> a = fl::randomRotation(fl::orientSettings(f.sys), f.p, 0);
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(a[1], 0);
  EXPECT_NEAR(a[2], 35, 1e-9);
}

TEST(Orientation, SettingsTakeDefaultsForBadValues) {
  View v;
  fl::ParticleParams& pp = v.sys.particle;
  pp.angle = {NAN, INFINITY, 3};
  pp.rotationSpeed = {NAN, 1, 2};
  pp.angleRandom = 250;
  pp.rotationSpeedRandom = NAN;
  pp.limitAngle = NAN;
  pp.anchor = {NAN, 1e9};
  pp.upAxis = 7;
  pp.orientTo = -1;
  const fl::OrientSettings s = fl::orientSettings(v.sys);
  EXPECT_EQ(s.angle[0], 0);
  EXPECT_EQ(s.angle[1], 0);
  EXPECT_EQ(s.angle[2], 3);
  EXPECT_EQ(s.speed[0], 0);
  EXPECT_EQ(s.angleRandom, 1);
  EXPECT_EQ(s.speedRandom, 0);
  EXPECT_EQ(s.limitAngle, 90);
  EXPECT_EQ(s.anchor[0], 0.5f);
  EXPECT_EQ(s.anchor[1], 1000.0f);
  EXPECT_EQ(s.upAxis, fl::kUpZ);
  EXPECT_EQ(s.orientTo, fl::kOrientNothing);
  pp.limitAngle = -2e7;
  EXPECT_EQ(fl::orientSettings(v.sys).limitAngle, 1e6);
}

TEST(Orientation, ScreenAnglesFromMotionAndTransforms) {
  struct {
    float v[3];
    int32_t up;
    bool ok;
    float angle;
  } cases[] = {
      {{100, 0, 0}, fl::kUpX, true, 0},      {{0, 100, 0}, fl::kUpX, true, 1.5707964f},
      {{0, 100, 0}, fl::kUpY, true, 0},      {{0, 0, 100}, fl::kUpX, false, 0},  // along the line of sight
      {{0.0005f, 0, 0}, fl::kUpX, false, 0},                                     // at rest
  };
  for (const auto& c : cases) {
    View v;
    v.velocity(c.v[0], c.v[1], c.v[2]);
    v.sys.particle.upAxis = c.up;
    float angle = -7;
    const bool ok = fl::motionScreenAngle(v.p, v.screen(), fl::orientSettings(v.sys), v.camera, v.frame, angle);
    EXPECT_EQ(ok, c.ok) << c.v[0] << " " << c.v[1] << " " << c.v[2];
    if (ok) {
      EXPECT_NEAR(angle, c.angle, 1e-6);
    }
  }
  // Where the motion fails, the Transform nodes' angle serves: 0 without them.
  View v;
  EXPECT_EQ(fl::transformAngle(fl::orientSettings(v.sys), 0), 0.0f);
  v.sys.transforms = {rz(10), rz(30)};
  const fl::OrientSettings s = fl::orientSettings(v.sys);
  EXPECT_NEAR(fl::transformAngle(s, 1), 0.5235988f, 1e-6);
  EXPECT_NEAR(fl::transformAngle(s, 9), 0.5235988f, 1e-6);  // past the last sample: the last
  EXPECT_NEAR(fl::transformAngle(s, -3), 0.1745329f, 1e-6);
}

TEST(Orientation, BaseFrameFacingTheCamera) {
  View v;
  v.velocity(0, 100, 0);
  v.sys.particle.orientTo = fl::kOrientMotion;
  v.sys.particle.upAxis = fl::kUpX;
  // Columns (0, 1, 0), (-1, 0, 0), (0, 0, 1), stored by rows.
  expectMatrix(fl::orient3D(fl::orientSettings(v.sys), v.p, v.camera, true, 0), {0, -1, 0, 1, 0, 0, 0, 0, 1});
  v.sys.particle.upAxis = fl::kUpY;
  expectMatrix(fl::orient3D(fl::orientSettings(v.sys), v.p, v.camera, true, 0), {1, 0, 0, 0, 1, 0, 0, 0, 1});
  // Not facing the camera: the frame around the motion, x along it for Up X.
  v.sys.particle.upAxis = fl::kUpX;
  expectMatrix(fl::orient3D(fl::orientSettings(v.sys), v.p, v.camera, false, 0), {0, 0, 1, 1, 0, 0, 0, 1, 0});
  // At rest: the Transform matrix of the sample; oriented to the camera: its rotation.
  v.velocity(0, 0, 0);
  v.sys.transforms = {rz(30)};
  expectMatrix(fl::orient3D(fl::orientSettings(v.sys), v.p, v.camera, true, 0), rz(30));
  v.sys.particle.orientTo = fl::kOrientCamera;
  const float turned[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  std::memcpy(v.camera.rotation, turned, sizeof turned);
  expectMatrix(fl::orient3D(fl::orientSettings(v.sys), v.p, v.camera, true, 0), {0, 0, 1, 0, 1, 0, -1, 0, 0});
}

TEST(Orientation, ReplicaFramesCarryAnglesAndFrames) {
  View v;
  const fl::Mat3 f = rz(30);
  std::copy(f.begin(), f.end(), v.p.frame);
  v.p.hasFrame = 1;
  fl::OrientSettings s = fl::orientSettings(v.sys);
  EXPECT_NEAR(fl::orientAngle(s, v.p, 0.25f, 0, fl::kUpX), 0.25f + 0.5235988f, 1e-6);
  v.p.frameAlongPath = 1;
  EXPECT_NEAR(fl::orientAngle(s, v.p, 0.25f, 0, fl::kUpX), 0.5235988f, 1e-6);
  EXPECT_NEAR(fl::orientAngle(s, v.p, -2.0f, 0, fl::kUpX), 0.5235988f, 1e-6);
  EXPECT_NEAR(fl::orientAngle(s, v.p, 0.25f, 0, fl::kUpY), 0.5235988f, 1e-6);  // y turned 30 degrees
  EXPECT_EQ(fl::orientAngle(s, v.p, 0.25f, 0, fl::kUpZ), 0.0f);
  // Along the path the frame replaces the base, turned by the Transform matrix: T F.
  const fl::Mat3 b = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  expectMatrix(fl::pathFrame(s, v.p, b, 0), f);
  v.sys.transforms = {rz(60)};
  s = fl::orientSettings(v.sys);
  expectMatrix(fl::pathFrame(s, v.p, b, 0), rz(90));
  EXPECT_NEAR(fl::orientAngle(s, v.p, 0.25f, 0, fl::kUpZ), 1.0471976f, 1e-6);
  // Otherwise T F Tᵀ B: rotations about z commute, so Rz(30) B.
  v.p.frameAlongPath = 0;
  expectMatrix(fl::pathFrame(s, v.p, b, 0), {0, -0.5f, 0.8660254f, 0, 0.8660254f, 0.5f, -1, 0, 0});

  // Without a frame nothing changes, whatever the frame's values.
  v.p.hasFrame = 0;
  EXPECT_EQ(fl::orientAngle(s, v.p, 0.25f, 0, fl::kUpX), 0.25f);
  expectMatrix(fl::pathFrame(s, v.p, b, 0), b, 0);
}

TEST(Orientation, ParticleAngleOfAModel) {
  View v;
  v.velocity(0, 5, 0);
  v.sys.particle.limitTo2D = true;
  v.sys.particle.orientTo = fl::kOrientMotion;
  v.sys.particle.upAxis = fl::kUpX;
  expectMatrix(fl::particleAngle(fl::orientSettings(v.sys), v.p, v.camera, 0, 0), rz(90));
  // In 3D with Angle Z 90 on a particle at rest: B Rz(90) with B the identity.
  View w;
  w.sys.particle.angle = {0, 0, 90};
  expectMatrix(fl::particleAngle(fl::orientSettings(w.sys), w.p, w.camera, 0, 0), rz(90));
  // Angles X 90 and Y 90: Ry(90) Rx(90) maps x to -z, y to x, z to -y.
  w.sys.particle.angle = {90, 90, 0};
  expectMatrix(fl::particleAngle(fl::orientSettings(w.sys), w.p, w.camera, 0, 0), {0, 1, 0, 0, 0, -1, -1, 0, 0});
}

}  // namespace
