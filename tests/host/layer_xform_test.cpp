// Layers in comp space, worked by hand.
#include <gtest/gtest.h>

#include "host/layer_xform.h"

namespace {

host::Stream value3(host::StreamType t, double x, double y, double z) {
  host::Stream s;
  s.type = t;
  s.value = {x, y, z, 0};
  return s;
}

host::Stream value1(double v) {
  host::Stream s;
  s.value = {v, 0, 0, 0};
  return s;
}

void expectRow(const host::LayerMatrix& m, int row, double x, double y, double z, const char* what) {
  EXPECT_NEAR(m.m[row][0], x, 1e-9) << what;
  EXPECT_NEAR(m.m[row][1], y, 1e-9) << what;
  EXPECT_NEAR(m.m[row][2], z, 1e-9) << what;
}

class LayerXform : public ::testing::Test {
 protected:
  void SetUp() override {
    comp.width = 1920;
    comp.height = 1080;
    host::Layer parent;
    parent.id = 1;
    parent.threeD = true;
    parent.transform[1] = value3(host::StreamType::ThreeDSpatial, 1000, 0, 0);
    parent.transform[2] = value3(host::StreamType::ThreeD, 200, 200, 200);
    host::Layer child;
    child.id = 2;
    child.parent = 1;
    child.threeD = true;
    child.transform[1] = value3(host::StreamType::ThreeDSpatial, 100, 50, 0);
    comp.layers = {parent, child};
  }
  host::Comp comp;
};

TEST_F(LayerXform, ChildUnderAScaledParent) {
  // (100, 50, 0) x 2 + (1000, 0, 0).
  const host::LayerMatrix m = host::layerToWorld(comp, comp.layers[1], 0);
  expectRow(m, 3, 1200, 100, 0, "origin");
  expectRow(m, 0, 2, 0, 0, "x axis at the parent's scale");
  EXPECT_EQ(m.m[3][3], 1);
}

TEST_F(LayerXform, AnchorScaleAndRotation) {
  host::Layer& l = comp.layers[0];
  l.parent = 0;
  l.threeD = false;
  l.transform[0] = value3(host::StreamType::ThreeDSpatial, 10, 20, 0);  // anchor
  l.transform[2] = value3(host::StreamType::ThreeD, 50, 100, 100);
  l.transform[3] = value1(90);  // Z rotation
  l.transform[8] = value1(45);  // ignored on a 2D layer
  // A layer point p lands at ((p - anchor) x scale) turned 90 degrees (x to y) + position:
  // the origin (-5, -20) turned is (20, -5), plus (1000, 0).
  const host::LayerMatrix m = host::layerToWorld(comp, l, 0);
  expectRow(m, 3, 1020, -5, 0, "origin");
  expectRow(m, 0, 0, 0.5, 0, "x axis");
  expectRow(m, 1, -1, 0, 0, "y axis");
  expectRow(m, 2, 0, 0, 1, "z axis");
}

TEST_F(LayerXform, LightsAimAtTheirPointOfInterest) {
  host::Layer spot;
  spot.id = 3;
  spot.objectType = host::ObjectType::Light;
  spot.transform[1] = value3(host::StreamType::ThreeDSpatial, 960, 540, -1000);
  spot.light.streams[0] = value3(host::StreamType::ThreeDSpatial, 960, 540, 0);
  const host::LayerMatrix m = host::layerToWorld(comp, spot, 0);
  expectRow(m, 2, 0, 0, 1, "z towards the point of interest");
  expectRow(m, 3, 960, 540, -1000, "position");
  spot.light.streams[0] = value3(host::StreamType::ThreeDSpatial, 1960, 540, -1000);
  expectRow(host::layerToWorld(comp, spot, 0), 2, 1, 0, 0, "aimed along +x");
  // Without one it turns by its rotations: 90 degrees about y takes z to x.
  spot.light.streams.erase(0);
  spot.transform[9] = value1(90);
  expectRow(host::layerToWorld(comp, spot, 0), 2, 1, 0, 0, "turned");
}

TEST_F(LayerXform, CamerasKeepTheirRule) {
  host::Layer camera;
  camera.id = 3;
  camera.objectType = host::ObjectType::Camera;
  camera.parent = 1;  // the scaled parent at (1000, 0, 0) does not move it
  host::Layer rider;
  rider.id = 4;
  rider.parent = 3;
  rider.threeD = true;
  rider.transform[1] = value3(host::StreamType::ThreeDSpatial, 10, 0, 0);
  comp.layers.push_back(camera);
  comp.layers.push_back(rider);
  // A new camera in a 1920 wide comp stands at (960, 540, -50 x 1920 / 36).
  const double zoom = 50.0 * 1920 / 36;
  expectRow(host::layerToWorld(comp, comp.layers[2], 0), 3, 960, 540, -zoom, "camera");
  expectRow(host::layerToWorld(comp, comp.layers[3], 0), 3, 970, 540, -zoom, "a layer riding the camera");
}

TEST_F(LayerXform, StreamsAtTheLayersOwnTime) {
  host::Layer& child = comp.layers[1];
  child.timeOffset = 1;
  child.transform[1].keys = {{0, {0, 0, 0, 0}}, {2, {200, 0, 0, 0}}};
  // Comp time 2 is the child's time 1: (100, 0, 0) x 2 + (1000, 0, 0).
  expectRow(host::layerToWorld(comp, child, 2), 3, 1200, 0, 0, "keyed");
}

}  // namespace
