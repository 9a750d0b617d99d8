// Camera layers of the host's project: the file form, defaults, which camera is active, and
// camera matrices worked out by hand from the documented conventions.
#include <gtest/gtest.h>

#include <cmath>

#include "host/camera.h"
#include "host/project_file.h"
#include "support/support.h"

namespace {

using V3 = std::array<double, 3>;
using Rows = std::array<V3, 4>;  // rows 0..2 the camera's axes, row 3 its position

std::set<std::string> known() {
  auto k = host::installedEffects();
  k.insert("VXFL Fixture");
  return k;
}

host::Project fixture() { return host::loadProjectFile(fltest::fixturePath("projects/cameras.json"), known()); }

host::Stream constant(host::StreamType type, const V3& v) {
  host::Stream s;
  s.type = type;
  s.value = {v[0], v[1], v[2], 0};
  return s;
}

host::Comp hd() {
  host::Comp c;
  c.width = 1920;
  c.height = 1080;
  c.duration = 10;
  return c;
}

host::Layer camera(bool twoNode, const V3& position, const V3& poi, const V3& orientation = {0, 0, 0},
                   const V3& rotationXYZ = {0, 0, 0}) {
  host::Layer l;
  l.id = 1;
  l.objectType = host::ObjectType::Camera;
  l.duration = 10;
  l.camera.twoNode = twoNode;
  auto& s = l.camera.streams;
  s[1] = constant(host::StreamType::ThreeDSpatial, position);
  s[0] = constant(host::StreamType::ThreeDSpatial, poi);
  s[10] = constant(host::StreamType::ThreeD, orientation);
  s[8] = constant(host::StreamType::OneD, {rotationXYZ[0], 0, 0});
  s[9] = constant(host::StreamType::OneD, {rotationXYZ[1], 0, 0});
  s[3] = constant(host::StreamType::OneD, {rotationXYZ[2], 0, 0});
  s[11] = constant(host::StreamType::OneD, {1234, 0, 0});
  return l;
}

void expectView(const host::CameraView& v, const Rows& rows, const std::string& what) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(v.matrix[r][c], rows[std::size_t(r)][std::size_t(c)], 1e-9) << what << " [" << r << "][" << c << "]";
    EXPECT_EQ(v.matrix[r][3], r == 3 ? 1.0 : 0.0) << what;
  }
}

TEST(CameraLayers, FixtureLoadsWithItsStreams) {
  const host::Project p = fixture();
  const host::Comp* c = host::findComp(p, 3);
  ASSERT_TRUE(c);
  const host::Layer& late = c->layers[0];
  const host::Layer& main = c->layers[1];
  EXPECT_EQ(late.objectType, host::ObjectType::Camera);
  EXPECT_FALSE(late.camera.twoNode);
  EXPECT_TRUE(main.camera.twoNode);  // the default
  EXPECT_EQ(main.camera.streams.size(), 11u);
  // Position is keyed in layer time: halfway between its keys at layer time 1.
  host::Stream s;
  ASSERT_TRUE(host::cameraStream(*c, main, 1, s));
  EXPECT_EQ(s.type, host::StreamType::ThreeDSpatial);
  EXPECT_EQ(host::valueAt(s, 1), (host::StreamValue{960, 540, -1500, 0}));
  ASSERT_TRUE(host::cameraStream(*c, main, 32, s));
  EXPECT_EQ(s.value[0], 5);

  // Streams the file leaves out have the defaults of a new camera in a 1920 x 1080 comp.
  const double zoom = 1920.0 * 50 / 36;
  const struct {
    int32_t number;
    host::StreamValue value;
  } defaults[] = {{0, {960, 540, 0, 0}}, {3, {}},        {8, {}},         {9, {}},         {15, {100, 0, 0, 0}},
                  {32, {1, 0, 0, 0}},    {33, {}},       {34, {}},        {35, {1, 0, 0, 0}}};
  for (const auto& d : defaults) {
    ASSERT_TRUE(host::cameraStream(*c, late, d.number, s)) << d.number;
    EXPECT_EQ(s.value, d.value) << d.number;
    EXPECT_TRUE(s.keys.empty());
  }
  host::Layer fresh;
  fresh.objectType = host::ObjectType::Camera;
  ASSERT_TRUE(host::cameraStream(*c, fresh, 1, s));
  EXPECT_EQ(s.value, (host::StreamValue{960, 540, -zoom, 0}));
  ASSERT_TRUE(host::cameraStream(*c, fresh, 11, s));
  EXPECT_DOUBLE_EQ(s.value[0], 2666.6666666666665);
  // Only cameras have these streams, and only these numbers.
  EXPECT_FALSE(host::cameraStream(*c, c->layers[2], 1, s));
  for (int32_t n : {-1, 2, 4, 16, 31, 36})
    EXPECT_FALSE(host::cameraStream(*c, late, n, s)) << n;
}

TEST(CameraLayers, RoundTripAndDocumentedExample) {
  fltest::TempDir dir;
  host::Project p = fixture();
  host::Layer& late = host::findComp(p, 3)->layers[0];
  late.camera.streams[34].keys = {{0.25, {1.0 / 3, 0, 0, 0}, host::Interp::Hold}, {0.5, {7, 0, 0, 0}, host::Interp::Linear}};
  host::saveProjectFile(p, dir.file("a.json"), known());
  const host::Project back = host::loadProjectFile(dir.file("a.json"), known());
  EXPECT_EQ(back, p);
  host::saveProjectFile(back, dir.file("b.json"), known());
  EXPECT_EQ(fltest::readText(dir.file("a.json")), fltest::readText(dir.file("b.json")));

  // The camera layer of the documentation's example.
  const std::string doc = fltest::readText(fltest::fixturePath("../../docs/project-file.md"));
  const auto begin = doc.find("```json\n");
  const auto end = doc.find("```", begin + 8);
  const host::Project ex = host::parseProject(doc.substr(begin + 8, end - begin - 8), host::installedEffects());
  const host::Comp* c = host::findComp(ex, 3);
  ASSERT_TRUE(c);
  const host::Layer* cam = host::activeCamera(*c, 0);
  ASSERT_TRUE(cam);
  EXPECT_EQ(cam->camera.streams.count(11), 1u);
}

TEST(CameraLayers, BadCamerasNameThePlace) {
  auto comp = [](const std::string& layer) {
    return R"({"version": 1, "items": [{"id": 1, "type": "comp", "width": 4, "height": 4, "frameRate": 25,
      "duration": 1, "layers": [)" + layer + "]}]}";
  };
  const struct {
    std::string layer;
    std::string error;
  } cases[] = {
      {R"({"id": 4, "camera": {}})", "items[0].layers[0].camera: only a camera layer has camera streams"},
      {R"({"id": 4, "type": "light", "camera": {}})", "layers[0].camera: only a camera layer has camera streams"},
      {R"({"id": 4, "type": "camera", "camera": []})", "layers[0].camera: expected an object, found an array"},
      {R"({"id": 4, "type": "camera", "camera": {"fov": 3}})", "layers[0].camera.fov: unknown key"},
      {R"({"id": 4, "type": "camera", "camera": {"twoNode": 1}})",
       "layers[0].camera.twoNode: expected true or false, found a whole number"},
      {R"({"id": 4, "type": "camera", "camera": {"position": 5}})",
       "layers[0].camera.position: expected an array, found a whole number"},
      {R"({"id": 4, "type": "camera", "camera": {"position": [1, 2]}})",
       "layers[0].camera.position: expected 3 numbers, found 2"},
      {R"({"id": 4, "type": "camera", "camera": {"zoom": [1]}})", "layers[0].camera.zoom: expected a number, found an array"},
      {R"({"id": 4, "type": "camera", "camera": {"zoom": {"type": "oneD", "value": 1}}})",
       "layers[0].camera.zoom.type: unknown key"},
      {R"({"id": 4, "type": "camera", "camera": {"zoom": {"keys": [{"time": 1, "value": 2}, {"time": 0, "value": 3}]}}})",
       "layers[0].camera.zoom.keys[1].time: keyframe times must increase (0 after 1)"},
      {R"({"id": 4, "type": "camera", "camera": {"orientation": {"keys": [{"time": 0, "value": [1, 2, "3"]}]}}})",
       "layers[0].camera.orientation.keys[0].value[2]: expected a number, found a string"},
  };
  for (const auto& c : cases) {
    try {
      host::parseProject(comp(c.layer), host::installedEffects());
      ADD_FAILURE() << "accepted: " << c.layer;
    } catch (const host::ProjectError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << "wanted: " << c.error << "\n   got: " << e.what();
    }
  }
}

TEST(CameraLayers, TheTopmostCameraInItsTimeSpanIsActive) {
  const host::Project p = fixture();
  const host::Comp& c = *host::findComp(p, 3);
  // Late Camera spans comp times [6, 8), Camera [0, 9); Late Camera is above.
  const struct {
    double t;
    int32_t id;  // 0: none
  } cases[] = {{-0.01, 0}, {0, 21}, {5.99, 21}, {6, 20}, {7.99, 20}, {8, 21}, {8.99, 21}, {9, 0}, {100, 0}};
  for (const auto& k : cases) {
    const host::Layer* l = host::activeCamera(c, k.t);
    EXPECT_EQ(l ? l->id : 0, k.id) << k.t;
  }
  EXPECT_EQ(host::activeCamera(*host::findComp(p, 4), 1), nullptr);
}

TEST(CameraLayers, MatricesOfSimpleSetUps) {
  const host::Comp c = hd();
  const double h = std::sqrt(0.5);
  const struct {
    const char* what;
    host::Layer layer;
    Rows rows;
  } cases[] = {
      // Straight at the comp's centre from the default distance: unturned.
      {"two-node ahead", camera(true, {960, 540, -2666.67}, {960, 540, 0}),
       {V3{1, 0, 0}, V3{0, 1, 0}, V3{0, 0, 1}, V3{960, 540, -2666.67}}},
      // Aimed along +x: z is +x, x stays level and points toward the viewer, y stays down.
      {"two-node along +x", camera(true, {0, 0, 0}, {100, 0, 0}),
       {V3{0, 0, -1}, V3{0, 1, 0}, V3{1, 0, 0}, V3{0, 0, 0}}},
      // Aimed down at 45 degrees (y is down): z (0, h, h), x level, y = z x x.
      {"two-node tilted down", camera(true, {0, 0, 0}, {0, 100, 100}),
       {V3{1, 0, 0}, V3{0, h, -h}, V3{0, h, h}, V3{0, 0, 0}}},
      // Straight down: x is +x, y = z x x = (0, 0, -1).
      {"two-node straight down", camera(true, {5, 6, 7}, {5, 56, 7}),
       {V3{1, 0, 0}, V3{0, 0, -1}, V3{0, 1, 0}, V3{5, 6, 7}}},
      {"two-node on its point of interest", camera(true, {1, 2, 3}, {1, 2, 3}),
       {V3{1, 0, 0}, V3{0, 1, 0}, V3{0, 0, 1}, V3{1, 2, 3}}},
      // Coordinates near the largest double: the aim does not overflow.
      {"two-node huge", camera(true, {-1e308, 0, 0}, {1e308, 0, 0}),
       {V3{0, 0, -1}, V3{0, 1, 0}, V3{1, 0, 0}, V3{-1e308, 0, 0}}},
      // Ry(90) = [[0,0,1],[0,1,0],[-1,0,0]]: the same frame as aiming along +x.
      {"one-node orientation y 90", camera(false, {1, 2, 3}, {0, 0, 0}, {0, 90, 0}),
       {V3{0, 0, -1}, V3{0, 1, 0}, V3{1, 0, 0}, V3{1, 2, 3}}},
      // Rz(90) = [[0,-1,0],[1,0,0],[0,0,1]]: x turns to +y (clockwise on screen).
      {"one-node rotation z 90", camera(false, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 90}),
       {V3{0, 1, 0}, V3{-1, 0, 0}, V3{0, 0, 1}, V3{0, 0, 0}}},
      // Rx(90) = [[1,0,0],[0,0,-1],[0,1,0]] on top of an unturned aim: looking up (-y).
      {"two-node plus orientation x 90", camera(true, {0, 0, -10}, {0, 0, 0}, {90, 0, 0}),
       {V3{1, 0, 0}, V3{0, 0, 1}, V3{0, -1, 0}, V3{0, 0, -10}}},
      // Orientation (90, 90, 0) is Ry(90) x Rx(90) = [[0,1,0],[0,0,-1],[-1,0,0]].
      {"one-node orientation x 90 y 90", camera(false, {0, 0, 0}, {0, 0, 0}, {90, 90, 0}),
       {V3{0, 0, -1}, V3{1, 0, 0}, V3{0, -1, 0}, V3{0, 0, 0}}},
      // Orientation x 90, then rotation y 90: Rx(90) x Ry(90) = [[0,0,1],[1,0,0],[0,1,0]].
      {"one-node orientation then rotation", camera(false, {0, 0, 0}, {0, 0, 0}, {90, 0, 0}, {0, 90, 0}),
       {V3{0, 1, 0}, V3{0, 0, 1}, V3{1, 0, 0}, V3{0, 0, 0}}},
      // A one-node camera ignores its point of interest.
      {"one-node with a point of interest", camera(false, {0, 0, 0}, {100, 0, 0}),
       {V3{1, 0, 0}, V3{0, 1, 0}, V3{0, 0, 1}, V3{0, 0, 0}}},
  };
  for (const auto& k : cases) {
    const host::CameraView v = host::cameraViewAt(c, k.layer, 0);
    expectView(v, k.rows, k.what);
    EXPECT_EQ(v.zoom, 1234) << k.what;
  }
  const host::CameraView d = host::defaultCameraView(c);
  expectView(d, {V3{1, 0, 0}, V3{0, 1, 0}, V3{0, 0, 1}, V3{960, 540, -1920.0 * 50 / 36}}, "default");
  EXPECT_NEAR(d.zoom, 2666.6666667, 1e-6);
}

TEST(CameraLayers, MatrixFollowsKeysOnTheCameraClock) {
  const host::Project p = fixture();
  const host::Comp& c = *host::findComp(p, 3);
  // Camera's clock runs 1 s behind the comp: comp time 2 is layer time 1, halfway up its keys.
  const host::CameraView v = host::cameraViewAt(c, c.layers[1], 2);
  expectView(v, {V3{1, 0, 0}, V3{0, 1, 0}, V3{0, 0, 1}, V3{960, 540, -1500}}, "keyed");
  EXPECT_EQ(v.zoom, 1500);
}

}  // namespace
