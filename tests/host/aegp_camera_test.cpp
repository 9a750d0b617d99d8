// The camera calls of the AEGP suites, layer streams and layer-to-comp time, called directly as a
// plug-in would, over the camera fixture.
#include <gtest/gtest.h>

#include <cmath>

#include "aegp_scene.h"
#include "host/host.h"
#include "host/project_file.h"
#include "support/support.h"

namespace {

template <class T>
const T* suite(host::Host& h, const char* name, int32_t version) {
  const void* p = nullptr;
  EXPECT_EQ(h.basicSuite()->AcquireSuite(name, version, &p), kSPNoError) << name;
  return static_cast<const T*>(p);
}

A_Time at(double seconds) { return A_Time{int32_t(std::lround(seconds * 2400000)), 2400000}; }

// A stand-in instance bound to the Fixture effect of layer 12 in comp 3.
class CameraSuites : public ::testing::Test {
 protected:
  void SetUp() override {
    auto known = host::installedEffects();
    known.insert("VXFL Fixture");
    h.project = host::loadProjectFile(fltest::fixturePath("projects/cameras.json"), known);
    h.bindings.bind(&token, host::effectAt(h.project, host::EffectPlace{3, 12, 0})->uid);
    pfi = suite<AEGP_PFInterfaceSuite1>(h, kAEGPPFInterfaceSuite, 1);
    st = suite<AEGP_StreamSuite9>(h, kAEGPStreamSuite, 9);
    dyn = suite<AEGP_DynamicStreamSuite5>(h, kAEGPDynamicStreamSuite, 5);
    ly = suite<AEGP_LayerSuite14>(h, kAEGPLayerSuite, 14);
    ASSERT_EQ(pfi->AEGP_GetEffectLayer(&token, &self), A_Err_NONE);
    ASSERT_EQ(ly->AEGP_GetLayerParentComp(self, &comp), A_Err_NONE);
  }
  void TearDown() override {
    h.basicSuite()->ReleaseSuite(kAEGPPFInterfaceSuite, 1);
    h.basicSuite()->ReleaseSuite(kAEGPStreamSuite, 9);
    h.basicSuite()->ReleaseSuite(kAEGPDynamicStreamSuite, 5);
    h.basicSuite()->ReleaseSuite(kAEGPLayerSuite, 14);
    EXPECT_EQ(h.leaks(), "");
  }
  AEGP_LayerH layer(AEGP_LayerIDVal id) {
    AEGP_LayerH l = nullptr;
    EXPECT_EQ(ly->AEGP_GetLayerFromLayerID(comp, id, &l), A_Err_NONE);
    return l;
  }
  AEGP_LayerIDVal idOf(AEGP_LayerH l) {
    AEGP_LayerIDVal id = 0;
    if (l) {
      EXPECT_EQ(ly->AEGP_GetLayerID(l, &id), A_Err_NONE);
    }
    return id;
  }

  host::Host h;
  int token = 0;
  AEGP_LayerH self = nullptr;
  AEGP_CompH comp = nullptr;
  const AEGP_PFInterfaceSuite1* pfi;
  const AEGP_StreamSuite9* st;
  const AEGP_DynamicStreamSuite5* dyn;
  const AEGP_LayerSuite14* ly;
};

TEST_F(CameraSuites, EffectCameraAndItsMatrix) {
  const struct {
    double compTime;
    AEGP_LayerIDVal camera;
    double rows[4][3];
    double distance;
  } cases[] = {
      // Camera at layer time 1 (comp 2): halfway between its position keys, aimed straight ahead.
      {2, 21, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {960, 540, -1500}}, 1500},
      // Late Camera turned 90 degrees about y: looks along +x.
      {7, 20, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {100, 200, 300}}, 1000},
      // No camera: the comp's default view, 50 mm on a 36 mm film back.
      {9.5, 0, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {960, 540, -1920.0 * 50 / 36}}, 1920.0 * 50 / 36},
  };
  for (const auto& c : cases) {
    const A_Time t = at(c.compTime);
    AEGP_LayerH cam = reinterpret_cast<AEGP_LayerH>(1);
    ASSERT_EQ(pfi->AEGP_GetEffectCamera(&token, &t, &cam), A_Err_NONE);
    EXPECT_EQ(idOf(cam), c.camera) << c.compTime;
    A_Matrix4 m{};
    A_FpLong distance = 0;
    A_short w = 0, hgt = 0;
    ASSERT_EQ(pfi->AEGP_GetEffectCameraMatrix(&token, &t, &m, &distance, &w, &hgt), A_Err_NONE);
    for (int r = 0; r < 4; ++r) {
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(m.mat[r][k], c.rows[r][k], 1e-9) << c.compTime << " " << r << k;
      EXPECT_EQ(m.mat[r][3], r == 3 ? 1 : 0);
    }
    EXPECT_NEAR(distance, c.distance, 1e-9);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(hgt, 1080);
  }
  // Refusals: a bad time, a foreign effect_ref, missing answers, an injected failure.
  const A_Time noScale{1, 0}, t = at(2);
  AEGP_LayerH cam = nullptr;
  A_Matrix4 m{};
  A_FpLong d = 0;
  A_short w = 0, hgt = 0;
  int stranger = 0;
  EXPECT_NE(pfi->AEGP_GetEffectCamera(&token, &noScale, &cam), A_Err_NONE);
  EXPECT_NE(pfi->AEGP_GetEffectCamera(&token, nullptr, &cam), A_Err_NONE);
  EXPECT_NE(pfi->AEGP_GetEffectCamera(&stranger, &t, &cam), A_Err_NONE);
  EXPECT_NE(pfi->AEGP_GetEffectCamera(&token, &t, nullptr), A_Err_NONE);
  EXPECT_NE(pfi->AEGP_GetEffectCameraMatrix(&token, &noScale, &m, &d, &w, &hgt), A_Err_NONE);
  EXPECT_NE(pfi->AEGP_GetEffectCameraMatrix(&stranger, &t, &m, &d, &w, &hgt), A_Err_NONE);
  EXPECT_NE(pfi->AEGP_GetEffectCameraMatrix(&token, &t, &m, nullptr, &w, &hgt), A_Err_NONE);
  EXPECT_NE(pfi->AEGP_GetEffectCameraMatrix(&token, &t, &m, &d, &w, nullptr), A_Err_NONE);
  h.faults.failCall("AEGP_GetEffectCameraMatrix", A_Err_GENERIC);
  EXPECT_EQ(pfi->AEGP_GetEffectCameraMatrix(&token, &t, &m, &d, &w, &hgt), A_Err_GENERIC);
  EXPECT_EQ(d, 0);  // a failed call leaves no stale answer
  EXPECT_EQ(m.mat[3][3], 0);
  h.faults.failCall("AEGP_GetEffectCamera", A_Err_ALLOC);
  cam = reinterpret_cast<AEGP_LayerH>(1);
  EXPECT_EQ(pfi->AEGP_GetEffectCamera(&token, &t, &cam), A_Err_ALLOC);
  EXPECT_EQ(cam, nullptr);
}

TEST_F(CameraSuites, LayerToCompTime) {
  // Layer 12's clock runs 0.5 s behind the comp; the answer keeps the given scale.
  const struct {
    A_Time layerTime;
    A_Time compTime;
  } cases[] = {{{0, 2400000}, {1200000, 2400000}},
               {{-1200000, 2400000}, {0, 2400000}},
               {{3, 2}, {4, 2}},
               {{7, 1}, {8, 1}},  // on a scale of 1 the half second rounds away from zero
               {{2147483647 - 2400000, 4800000}, {2147483647, 4800000}}};
  for (const auto& c : cases) {
    A_Time out{};
    ASSERT_EQ(ly->AEGP_ConvertLayerToCompTime(self, &c.layerTime, &out), A_Err_NONE) << c.layerTime.value;
    EXPECT_EQ(out.scale, c.compTime.scale);
    EXPECT_EQ(out.value, c.compTime.value) << c.layerTime.value;
  }
  // Camera's offset is 1 s; the plate's 0.
  A_Time out{};
  const A_Time one{2400000, 2400000};
  ASSERT_EQ(ly->AEGP_ConvertLayerToCompTime(layer(21), &one, &out), A_Err_NONE);
  EXPECT_EQ(out.value, 4800000);
  ASSERT_EQ(ly->AEGP_ConvertLayerToCompTime(layer(7), &one, &out), A_Err_NONE);
  EXPECT_EQ(out.value, 2400000);

  const A_Time tooLate{2147483647 - 2399999, 4800000}, noScale{5, 0};
  EXPECT_NE(ly->AEGP_ConvertLayerToCompTime(self, &tooLate, &out), A_Err_NONE);  // beyond 32 bits
  EXPECT_NE(ly->AEGP_ConvertLayerToCompTime(self, &noScale, &out), A_Err_NONE);
  EXPECT_NE(ly->AEGP_ConvertLayerToCompTime(self, nullptr, &out), A_Err_NONE);
  EXPECT_NE(ly->AEGP_ConvertLayerToCompTime(self, &one, nullptr), A_Err_NONE);
  EXPECT_NE(ly->AEGP_ConvertLayerToCompTime(reinterpret_cast<AEGP_LayerH>(comp), &one, &out), A_Err_NONE);
  h.faults.failCall("AEGP_ConvertLayerToCompTime", A_Err_GENERIC, 1);
  EXPECT_EQ(ly->AEGP_ConvertLayerToCompTime(self, &one, &out), A_Err_GENERIC);
  EXPECT_EQ(ly->AEGP_ConvertLayerToCompTime(self, &one, &out), A_Err_NONE);
}

TEST_F(CameraSuites, LayerStreamsOfACamera) {
  const AEGP_LayerH cam = layer(21);
  const struct {
    AEGP_LayerStream which;
    AEGP_StreamType type;
    double value;  // first number at comp time 2 (layer time 1)
  } cases[] = {
      {AEGP_LayerStream_POSITION, AEGP_StreamType_ThreeD_SPATIAL, 960},
      {AEGP_LayerStream_ANCHORPOINT, AEGP_StreamType_ThreeD_SPATIAL, 960},
      {AEGP_LayerStream_ORIENTATION, AEGP_StreamType_ThreeD, 0},
      {AEGP_LayerStream_ROTATE_X, AEGP_StreamType_OneD, 0},
      {AEGP_LayerStream_ZOOM, AEGP_StreamType_OneD, 1500},
      {AEGP_LayerStream_DEPTH_OF_FIELD, AEGP_StreamType_OneD, 1},
      {AEGP_LayerStream_FOCUS_DISTANCE, AEGP_StreamType_OneD, 1200},
      {AEGP_LayerStream_APERTURE, AEGP_StreamType_OneD, 30},
      {AEGP_LayerStream_BLUR_LEVEL, AEGP_StreamType_OneD, 150},
      {AEGP_LayerStream_IRIS_SHAPE, AEGP_StreamType_OneD, 5},
      {AEGP_LayerStream_IRIS_ROTATION, AEGP_StreamType_OneD, 45},
      {AEGP_LayerStream_IRIS_ROUNDNESS, AEGP_StreamType_OneD, 25},
      {AEGP_LayerStream_IRIS_ASPECT_RATIO, AEGP_StreamType_OneD, 2},
  };
  const A_Time t = at(2);
  for (const auto& c : cases) {
    AEGP_StreamRefH s = nullptr;
    ASSERT_EQ(st->AEGP_GetNewLayerStream(1, cam, c.which, &s), A_Err_NONE) << c.which;
    AEGP_StreamType type = -1;
    EXPECT_EQ(st->AEGP_GetStreamType(s, &type), A_Err_NONE);
    EXPECT_EQ(type, c.type) << c.which;
    AEGP_StreamValue2 v{};
    ASSERT_EQ(st->AEGP_GetNewStreamValue(1, s, AEGP_LTimeMode_CompTime, &t, false, &v), A_Err_NONE);
    EXPECT_EQ(v.val.one_d, c.value) << c.which;  // the first of two or three numbers, too
    EXPECT_EQ(st->AEGP_DisposeStreamValue(&v), A_Err_NONE);
    EXPECT_EQ(st->AEGP_DisposeStream(s), A_Err_NONE);
  }
  // Position in comp and in layer time: comp 2 is layer 1 (z -1500), layer 2 is z -2000.
  AEGP_StreamRefH pos = nullptr;
  ASSERT_EQ(st->AEGP_GetNewLayerStream(1, cam, AEGP_LayerStream_POSITION, &pos), A_Err_NONE);
  AEGP_StreamValue2 v{};
  ASSERT_EQ(st->AEGP_GetNewStreamValue(1, pos, AEGP_LTimeMode_CompTime, &t, false, &v), A_Err_NONE);
  EXPECT_EQ(v.val.three_d.z, -1500);
  st->AEGP_DisposeStreamValue(&v);
  ASSERT_EQ(st->AEGP_GetNewStreamValue(1, pos, AEGP_LTimeMode_LayerTime, &t, false, &v), A_Err_NONE);
  EXPECT_EQ(v.val.three_d.z, -2000);
  st->AEGP_DisposeStreamValue(&v);
  // Its parent is the layer's root.
  AEGP_StreamRefH root = nullptr;
  ASSERT_EQ(dyn->AEGP_GetNewParentStreamRef(1, pos, &root), A_Err_NONE);
  A_char name[AEGP_MAX_STREAM_MATCH_NAME_SIZE];
  EXPECT_EQ(dyn->AEGP_GetMatchName(root, name), A_Err_NONE);
  EXPECT_STREQ(name, "ADBE Camera Layer");
  st->AEGP_DisposeStream(root);
  EXPECT_EQ(h.counts.live("stream"), 1);

  // What has no such stream: other layer kinds (which have their transform streams instead),
  // unknown numbers, a null layer.
  AEGP_StreamRefH s = reinterpret_cast<AEGP_StreamRefH>(1);
  EXPECT_NE(st->AEGP_GetNewLayerStream(1, self, AEGP_LayerStream_ZOOM, &s), A_Err_NONE);
  EXPECT_EQ(s, nullptr);
  EXPECT_NE(st->AEGP_GetNewLayerStream(1, cam, 2, &s), A_Err_NONE);
  EXPECT_NE(st->AEGP_GetNewLayerStream(1, cam, 36, &s), A_Err_NONE);
  EXPECT_NE(st->AEGP_GetNewLayerStream(1, nullptr, AEGP_LayerStream_ZOOM, &s), A_Err_NONE);
  EXPECT_NE(st->AEGP_GetNewLayerStream(1, cam, AEGP_LayerStream_ZOOM, nullptr), A_Err_NONE);
  h.faults.failCall("AEGP_GetNewLayerStream", A_Err_GENERIC);
  EXPECT_EQ(st->AEGP_GetNewLayerStream(1, cam, AEGP_LayerStream_ZOOM, &s), A_Err_GENERIC);
  EXPECT_EQ(s, nullptr);

  // A layer that stops being a camera takes its camera streams with it; they stay disposable.
  // (Its position is then its transform position.)
  h.faults.clear();
  AEGP_StreamRefH zoom = nullptr;
  ASSERT_EQ(st->AEGP_GetNewLayerStream(1, cam, AEGP_LayerStream_ZOOM, &zoom), A_Err_NONE);
  host::findLayer(*host::findComp(h.project, 3), 21)->objectType = host::ObjectType::AV;
  AEGP_StreamType type = 0;
  EXPECT_NE(st->AEGP_GetStreamType(zoom, &type), A_Err_NONE);
  EXPECT_NE(st->AEGP_GetNewStreamValue(1, zoom, AEGP_LTimeMode_CompTime, &t, false, &v), A_Err_NONE);
  EXPECT_EQ(st->AEGP_DisposeStream(zoom), A_Err_NONE);
  EXPECT_EQ(st->AEGP_GetStreamType(pos, &type), A_Err_NONE);
  EXPECT_EQ(type, AEGP_StreamType_ThreeD_SPATIAL);
  EXPECT_EQ(st->AEGP_DisposeStream(pos), A_Err_NONE);
  EXPECT_EQ(h.counts.live("stream") + h.counts.live("value"), 0);
}

}  // namespace
