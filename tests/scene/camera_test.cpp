// Cameras read from inside a real module bound to a layer of the camera fixture project: the
// host's cameras, the default camera, depth of field and iris, refusals, and layer parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "host/effect_instance.h"
#include "host/host.h"
#include "host/module.h"
#include "host/project_file.h"
#include "modules/fixture_effect.h"
#include "scene/camera.h"
#include "support/support.h"

namespace {

using fltest::kNaN;
constexpr double kInf = std::numeric_limits<double>::infinity();
// Rotations are nine numbers row by row, so index 2 is the right end of the first row. The
// identity stands for a camera that looks straight ahead along +z.
constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// The fixture: comp 3 (1920 x 1080) with Late Camera (id 20, comp times 6 to 8, one-node turned
// 90 degrees about y) above Camera (id 21, comp times 0 to 9, clock 1 s behind, aimed straight
// ahead), and the effect's layer 12 whose clock runs 0.5 s behind the comp.
class CameraTest : public ::testing::Test {
 protected:
  // Runs before each test, and the table-driven tests below also call it by hand for each case.
  // That reloads the project from disk and binds a new instance, so a stream overwritten for one
  // case is gone before the next.
  void SetUp() override {
    std::set<std::string> known = host::installedEffects();
    known.insert("VXFL Fixture");
    h.project = host::loadProjectFile(fltest::fixturePath("projects/cameras.json"), known);
    std::string error;
    module = host::Module::load(fltest::testPluginPath("FixtureEffect"), error);
    // A failed ASSERT returns from SetUp at once, so bindTo never dereferences a null module.
    ASSERT_TRUE(module) << error;
    bindTo(3, 12);
  }
  // Ends the current instance before binding the next, so no more than one is alive. The global
  // setup is sent here because every test goes on to talk to the bound effect.
  void bindTo(int32_t compId, int32_t layerId) {
    std::string error;
    instance.reset();
    instance = host::EffectInstance::bind(h, *module, compId, layerId, 0, error);
    ASSERT_TRUE(instance) << error;
    ASSERT_EQ(instance->effect().call(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
  }
  // The request travels as the extra pointer of PF_Cmd_COMPLETELY_GENERAL. The effect writes its
  // answers into this by-value copy, which is then returned, and the caller's own request stays as
  // it was. Every request made through here also checks that the host holds no leaks.
  fixture::Request ask(fixture::Request r) {
    EXPECT_EQ(instance->effect().call(PF_Cmd_COMPLETELY_GENERAL, &r), PF_Err_NONE);
    EXPECT_EQ(h.leaks(), "");
    return r;
  }
  // The time is the effect layer's own, not the comp's: 1.5 here is comp time 2 in the fixture.
  // The size is what the caller claims for the comp, which counts only where the host gives no
  // image plane.
  fl::Camera camera(double seconds, bool withLens = true, float w = 1920, float hgt = 1080) {
    fixture::Request r;
    r.op = fixture::kCamera;
    r.seconds = seconds;
    r.withLens = withLens;
    r.compWidth = w;
    r.compHeight = hgt;
    return ask(r).camera;
  }
  // Layer 21 of comp 3, found afresh on each call. The reference points into h.project, which
  // SetUp replaces, so don't keep it across a reload. Both look-ups are dereferenced unchecked and
  // need the camera fixture project loaded.
  host::Layer& mainCamera() { return *host::findLayer(*host::findComp(h.project, 3), 21); }
  // Overwrites the whole entry for that stream number instead of editing it, so nothing the
  // project file held there remains. One-dimensional streams use x alone.
  void setStream(int32_t number, host::StreamType type, double x, double y = 0, double z = 0) {
    host::Stream s;
    s.type = type;
    s.value = {x, y, z, 0};
    mainCamera().camera.streams[number] = s;
  }

  // The order of these three matters: members are destroyed in reverse, so the instance goes
  // before the module it was bound from, and the host, which both work with, goes last.
  host::Host h;
  std::unique_ptr<host::Module> module;
  std::unique_ptr<host::EffectInstance> instance;
};

// Taking the array by reference to exactly nine floats makes a wrong length a compile error. The
// tolerance is absolute because a matrix built from angles need not give exact zeros, as with the
// cosine of 90 degrees.
void expectRotation(const fl::Camera& c, const float (&r)[9], const std::string& what) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(c.rotation[i], r[i], 1e-6) << what << " rotation[" << i << "]";
}

// Position and zoom may differ by a few float steps, since they come out of interpolation or
// division. The frame size must match exactly.
void expectPlacement(const fl::Camera& c, const float (&r)[9], float x, float y, float z, float zoom, float fw,
                     float fh, const std::string& what) {
  expectRotation(c, r, what);
  EXPECT_FLOAT_EQ(c.position[0], x) << what;
  EXPECT_FLOAT_EQ(c.position[1], y) << what;
  EXPECT_FLOAT_EQ(c.position[2], z) << what;
  EXPECT_FLOAT_EQ(c.zoom, zoom) << what;
  EXPECT_EQ(c.frameWidth, fw) << what;
  EXPECT_EQ(c.frameHeight, fh) << what;
}

// The lens of the default camera: no depth of field and the record's stated values.
void expectNoLens(const fl::Camera& c, const std::string& what) {
  EXPECT_FALSE(c.dofOn) << what;
  EXPECT_EQ(c.focusDistance, 0) << what;
  EXPECT_EQ(c.aperture, 0) << what;
  EXPECT_EQ(c.blurLevel, 1) << what;
  EXPECT_EQ(c.irisBlades, 0) << what;
  EXPECT_EQ(c.irisRotation, 0) << what;
  EXPECT_EQ(c.irisRoundness, 0) << what;
  EXPECT_EQ(c.irisAspect, 1) << what;
}

// 50 x 1920 / 36 = 2666.666..., the default camera's zoom at 1920.
constexpr float kDefaultZoom = 2666.6667f;

// The zoom depends on the width alone: 50 x 1000 / 36 = 1388.8889 for the second size, whose
// height of 500 only moves the centre to y 250. The camera stands its own zoom distance in front
// of the comp centre, so z is always minus the zoom.
TEST(DefaultCamera, FiftyMillimetresOnAThirtySixMillimetreBack) {
  const fl::Camera c = fl::defaultCamera(1920, 1080);
  expectPlacement(c, kIdentity, 960, 540, -kDefaultZoom, kDefaultZoom, 1920, 1080, "1920");
  expectNoLens(c, "1920");
  const fl::Camera small = fl::defaultCamera(1000, 500);
  expectPlacement(small, kIdentity, 500, 250, -1388.8889f, 1388.8889f, 1000, 500, "1000");
}

TEST_F(CameraTest, TheHostCameraAtLayerTimes) {
  // Layer time 1.5 is comp time 2, Camera's layer time 1: halfway between its position keys.
  fl::Camera c = camera(1.5);
  // Together with z -1250 at Camera's layer time 0.5, expected further down, this puts the
  // position keys at z -1000 at time 0 and z -2000 at time 2, with even motion between them.
  expectPlacement(c, kIdentity, 960, 540, -1500, 1500, 1920, 1080, "Camera");
  EXPECT_TRUE(c.dofOn);
  EXPECT_EQ(c.focusDistance, 1200);
  EXPECT_EQ(c.aperture, 30);
  EXPECT_EQ(c.blurLevel, 1.5f);
  EXPECT_EQ(c.irisBlades, 6);  // shape 5, a hexagon
  EXPECT_EQ(c.irisRotation, 45);
  // The camera's stream holds 25 for this, a percentage; fl::Camera carries it as a fraction. The
  // blur level is scaled the same way, 100 becoming 1.
  EXPECT_EQ(c.irisRoundness, 0.25f);
  EXPECT_EQ(c.irisAspect, 2);

  // Layer time 6.5 is comp time 7: Late Camera, Ry(90) = [[0,0,1],[0,1,0],[-1,0,0]].
  const float turned[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  // Camera is live at comp time 7 too, as it runs to 9, so this also checks that the upper of two
  // live cameras wins.
  c = camera(6.5);
  expectPlacement(c, turned, 100, 200, 300, 1000, 1920, 1080, "Late Camera");
  EXPECT_TRUE(c.dofOn);
  EXPECT_EQ(c.focusDistance, 800);
  EXPECT_EQ(c.aperture, 20);
  EXPECT_EQ(c.blurLevel, 1);  // blur level and iris at the camera's defaults
  EXPECT_EQ(c.irisBlades, 0);
  EXPECT_EQ(c.irisRotation, 0);
  EXPECT_EQ(c.irisRoundness, 0);
  EXPECT_EQ(c.irisAspect, 1);

  // Without the lens read the lens fields stay the default camera's.
  expectNoLens(camera(1.5, false), "no lens asked");

  // Layer time 9 is comp time 9.5, after both cameras: the default camera.
  c = camera(9);
  expectPlacement(c, kIdentity, 960, 540, -kDefaultZoom, kDefaultZoom, 1920, 1080, "none");
  expectNoLens(c, "none");
}

TEST_F(CameraTest, ACompWithoutCameraGivesTheDefault) {
  bindTo(4, 1);
  for (double t : {0.0, 5.0}) {
    const fl::Camera c = camera(t, true, 1000, 500);
    expectPlacement(c, kIdentity, 500, 250, -1388.8889f, 1388.8889f, 1000, 500, "1000 x 500");
    expectNoLens(c, "1000 x 500");
  }
  // The same layer asked with another size gets another default camera, so the size comes from the
  // request.
  const fl::Camera c = camera(0, true, 1920, 1080);
  expectPlacement(c, kIdentity, 960, 540, -kDefaultZoom, kDefaultZoom, 1920, 1080, "1920 x 1080");
}

// One bad number discards the whole camera: with z at -1e39, beyond the float limit of about
// 3.4e38, the good zoom of 1500 goes as well. Since x and y are 960 and 540 in both cameras, it is
// z and zoom, -2666.67 and 2666.67 against -1500 and 1500, that tell the default from the host's.
TEST_F(CameraTest, UnusableHostCamerasGiveTheDefaultWhole) {
  const struct {
    const char* what;
    int32_t stream;
    host::StreamType type;
    double x, y, z;
  } cases[] = {
      {"position beyond a float", 1, host::StreamType::ThreeDSpatial, 960, 540, -1e39},
      {"position NaN", 1, host::StreamType::ThreeDSpatial, kNaN, 540, -100},
      {"orientation NaN", 10, host::StreamType::ThreeD, 0, kNaN, 0},
      {"rotation infinite", 8, host::StreamType::OneD, kInf, 0, 0},
      {"zoom 0", 11, host::StreamType::OneD, 0, 0, 0},
      {"zoom negative", 11, host::StreamType::OneD, -10, 0, 0},
      {"zoom NaN", 11, host::StreamType::OneD, kNaN, 0, 0},
      {"zoom beyond a float", 11, host::StreamType::OneD, 1e39, 0, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    setStream(c.stream, c.type, c.x, c.y, c.z);
    const fl::Camera cam = camera(1.5, false);
    expectPlacement(cam, kIdentity, 960, 540, -kDefaultZoom, kDefaultZoom, 1920, 1080, c.what);
  }
}

// The switch, focus distance and aperture stand or fall together: if one is not finite, depth of
// field is off and even the readable blur level and iris stay at their defaults. Position and zoom
// don't depend on them.
TEST_F(CameraTest, DepthOfFieldNeedsFiniteValues) {
  const struct {
    const char* what;
    int32_t stream;
    double value;
  } cases[] = {
      {"off", 12, 0},         {"switch NaN", 12, kNaN},     {"switch infinite", 12, kInf},
      {"focus NaN", 13, kNaN}, {"focus infinite", 13, -kInf}, {"aperture NaN", 14, kNaN},
  };
  for (const auto& c : cases) {
    SetUp();
    setStream(c.stream, host::StreamType::OneD, c.value);
    const fl::Camera cam = camera(1.5);
    expectNoLens(cam, c.what);  // off, and the other lens fields untouched
    EXPECT_FLOAT_EQ(cam.position[2], -1500) << c.what;  // the camera itself still read
  }
  // Any value other than 0 switches it on.
  SetUp();
  setStream(12, host::StreamType::OneD, -0.5);
  EXPECT_TRUE(camera(1.5).dofOn);
}

// The shape is rounded first, then 2 to 9 give one blade more than the number: 4.6 becomes 5 and
// so 6 blades, 1.5 becomes 2 and so 3. Everything else gives 0, including 1e300, which no int32_t
// can hold, so the range has to be settled before any conversion to an integer.
TEST_F(CameraTest, IrisBladesAndAspect) {
  const struct {
    double shape;
    int32_t blades;
  } shapes[] = {{1, 0}, {2, 3}, {9, 10}, {10, 0}, {0, 0}, {-3, 0}, {4.6, 6}, {1.5, 3}, {kNaN, 0}, {1e300, 0}};
  for (const auto& s : shapes) {
    SetUp();
    setStream(32, host::StreamType::OneD, s.shape);
    EXPECT_EQ(camera(1.5).irisBlades, s.blades) << s.shape;
  }
  // An aspect that is not above zero becomes 1. The 1e-300 case is positive as a double but 0 as a
  // float, so the check has to hold for the narrowed value.
  const struct {
    double aspect;
    float want;
  } aspects[] = {{0, 1}, {-2, 1}, {kNaN, 1}, {1e-300, 1}, {0.5, 0.5f}, {3, 3}};
  for (const auto& a : aspects) {
    SetUp();
    setStream(35, host::StreamType::OneD, a.aspect);
    EXPECT_EQ(camera(1.5).irisAspect, a.want) << a.aspect;
  }
}

// A PF Interface suite whose camera matrix reports an image plane of 0 x 0.
const AEGP_PFInterfaceSuite1* realInterface = nullptr;
// Lets the real call fill in everything, then blanks only the plane size. It is a plain function
// pointer in the suite and can carry no state, so realInterface must be set before the wrapped
// suite is registered.
A_Err zeroPlane(PF_ProgPtr ref, const A_Time* t, A_Matrix4* m, A_FpLong* d, A_short* w, A_short* hgt) {
  const A_Err err = realInterface->AEGP_GetEffectCameraMatrix(ref, t, m, d, w, hgt);
  if (w) *w = 0;
  if (hgt) *hgt = 0;
  return err;
}

TEST_F(CameraTest, ImagePlaneOfTheHostOrOfTheComp) {
  // The host's plane wins over the size the caller gives...
  expectPlacement(camera(1.5, false, 1280, 720), kIdentity, 960, 540, -1500, 1500, 1920, 1080, "host plane");
  // ...unless it is empty: then the comp size stays and the rest is still the host's.
  const void* p = nullptr;
  ASSERT_EQ(h.basicSuite()->AcquireSuite(kAEGPPFInterfaceSuite, 1, &p), kSPNoError);
  // The release balances the acquire before camera() runs, because ask() expects the host to
  // report no leaks.
  h.basicSuite()->ReleaseSuite(kAEGPPFInterfaceSuite, 1);
  realInterface = static_cast<const AEGP_PFInterfaceSuite1*>(p);
  // A copy of the whole suite with one entry swapped, so all its other calls still reach the
  // host's own functions.
  AEGP_PFInterfaceSuite1 wrapped = *realInterface;
  wrapped.AEGP_GetEffectCameraMatrix = zeroPlane;
  h.suites.add(kAEGPPFInterfaceSuite, 1, &wrapped);
  expectPlacement(camera(1.5, false, 1280, 720), kIdentity, 960, 540, -1500, 1500, 1280, 720, "empty plane");
  const float turned[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  expectPlacement(camera(6.5, false, 1280, 720), turned, 100, 200, 300, 1000, 1280, 720, "empty plane, turned");
  // The wrapped suite is a local variable, while the host and the instance outlive the test body,
  // so the real suite must be back in place before it goes out of scope.
  h.suites.add(kAEGPPFInterfaceSuite, 1, realInterface);
}

// Placement and lens fall back separately: a refused matrix gives the default placement but keeps
// the host's lens. Within the lens, losing the switch, focus or aperture turns all of it off,
// while a refused blur level, iris shape or aspect costs only that one field.
TEST_F(CameraTest, RefusalsFallBackAndReleaseEverything) {
  enum Want { Default, Host, LayerTimeAsCompTime };
  // The number passed to failCall picks which call fails, counted from 1, so these cases rely on
  // the order the streams are read in: switch, focus, aperture, blur level, iris shape, and the
  // aspect eighth. Reading them in another order would make the faults hit other streams.
  const struct {
    const char* what;
    std::function<void(host::Faults&)> fault;
    Want want;
    bool dofOn;
    float blurLevel;
    int32_t blades;
    float aspect;
  } cases[] = {
      {"camera refused", [](host::Faults& f) { f.failCall("AEGP_GetEffectCamera", A_Err_GENERIC); }, Default, false, 1, 0, 1},
      {"matrix refused", [](host::Faults& f) { f.failCall("AEGP_GetEffectCameraMatrix", A_Err_GENERIC); }, Default, true, 1.5f, 6, 2},
      {"no PF Interface suite", [](host::Faults& f) { f.refuseSuite(kAEGPPFInterfaceSuite); }, Default, false, 1, 0, 1},
      // Without it the instance has no layer either, so the layer time is taken as the comp time.
      {"no Stream suite", [](host::Faults& f) { f.refuseSuite(kAEGPStreamSuite); }, LayerTimeAsCompTime, false, 1, 0, 1},
      {"no layer-to-comp time", [](host::Faults& f) { f.failCall("AEGP_ConvertLayerToCompTime", A_Err_GENERIC); },
       LayerTimeAsCompTime, true, 1.5f, 6, 2},
      {"no Layer suite", [](host::Faults& f) { f.refuseSuite(kAEGPLayerSuite); }, LayerTimeAsCompTime, true, 1.5f, 6, 2},
      {"depth of field stream refused", [](host::Faults& f) { f.failCall("AEGP_GetNewLayerStream", A_Err_GENERIC, 1); },
       Host, false, 1, 0, 1},
      {"focus value refused", [](host::Faults& f) { f.failCall("AEGP_GetNewStreamValue", A_Err_GENERIC, 2); }, Host,
       false, 1, 0, 1},
      {"aperture stream refused", [](host::Faults& f) { f.failCall("AEGP_GetNewLayerStream", A_Err_GENERIC, 3); },
       Host, false, 1, 0, 1},
      {"blur level refused", [](host::Faults& f) { f.failCall("AEGP_GetNewLayerStream", A_Err_GENERIC, 4); }, Host, true,
       1, 6, 2},
      {"iris shape value refused", [](host::Faults& f) { f.failCall("AEGP_GetNewStreamValue", A_Err_GENERIC, 5); }, Host,
       true, 1.5f, 0, 2},
      {"iris aspect refused", [](host::Faults& f) { f.failCall("AEGP_GetNewLayerStream", A_Err_GENERIC, 8); }, Host, true,
       1.5f, 6, 1},
  };
  for (const auto& c : cases) {
    // This loop keeps one instance for all cases and never reloads the project, so the faults are
    // what must be reset between cases.
    h.faults.clear();
    c.fault(h.faults);
    fixture::Request r;
    r.op = fixture::kCamera;
    r.seconds = 1.5;
    r.withLens = true;
    r.compWidth = 1920;
    r.compHeight = 1080;
    // A refusal by the host is never passed on as an error: the command still succeeds and the
    // refusal shows only in the fallback values.
    EXPECT_EQ(instance->effect().call(PF_Cmd_COMPLETELY_GENERAL, &r), PF_Err_NONE);
    h.faults.clear();
    const fl::Camera& cam = r.camera;
    switch (c.want) {
      case Default: expectPlacement(cam, kIdentity, 960, 540, -kDefaultZoom, kDefaultZoom, 1920, 1080, c.what); break;
      case Host: expectPlacement(cam, kIdentity, 960, 540, -1500, 1500, 1920, 1080, c.what); break;
      // Layer time 1.5 taken as comp time: Camera's layer time 0.5, a quarter up its keys.
      case LayerTimeAsCompTime: expectPlacement(cam, kIdentity, 960, 540, -1250, 1500, 1920, 1080, c.what); break;
    }
    EXPECT_EQ(cam.dofOn, c.dofOn) << c.what;
    if (cam.dofOn) {
      EXPECT_EQ(cam.focusDistance, 1200) << c.what;
      EXPECT_EQ(cam.blurLevel, c.blurLevel) << c.what;
      EXPECT_EQ(cam.irisBlades, c.blades) << c.what;
      EXPECT_EQ(cam.irisAspect, c.aspect) << c.what;
    } else {
      // With depth of field off, the table's blur, blade and aspect columns are not read; the full
      // set of default lens values is checked instead.
      expectNoLens(cam, c.what);
    }
    EXPECT_EQ(h.leaks(), "") << c.what;
  }
}

// Reads a single stream by layer id, in the host's own units, hence 25 and 100 where fl::Camera
// has 0.25 and 1. Of a position only x comes back. Whatever can't be read leaves the caller's
// value alone, which the preset 42 makes visible.
TEST_F(CameraTest, OneCameraStream) {
  const struct {
    const char* what;
    int32_t layerId;
    int32_t stream;
    const char* failing;  // a call made to fail, or null
    double want;          // from 42
  } cases[] = {
      {"zoom", 21, AEGP_LayerStream_ZOOM, nullptr, 1500},
      {"position x", 21, AEGP_LayerStream_POSITION, nullptr, 960},
      {"iris roundness", 21, AEGP_LayerStream_IRIS_ROUNDNESS, nullptr, 25},
      {"default blur level", 20, AEGP_LayerStream_BLUR_LEVEL, nullptr, 100},
      {"no such stream", 21, 2, nullptr, 42},
      {"not a camera", 12, AEGP_LayerStream_ZOOM, nullptr, 42},
      {"no layer", 0, AEGP_LayerStream_ZOOM, nullptr, 42},
      {"stream refused", 21, AEGP_LayerStream_ZOOM, "AEGP_GetNewLayerStream", 42},
      {"value refused", 21, AEGP_LayerStream_ZOOM, "AEGP_GetNewStreamValue", 42},
  };
  for (const auto& c : cases) {
    if (c.failing) h.faults.failCall(c.failing, A_Err_GENERIC);
    fixture::Request r;
    r.op = fixture::kCameraStream;
    r.layerId = c.layerId;
    r.layerStream = c.stream;
    r.seconds = 2;  // comp time
    r.streamValue = 42;
    EXPECT_EQ(ask(r).streamValue, c.want) << c.what;
    // Cleared after the request so that a fault set for this case cannot reach the next.
    h.faults.clear();
  }
}

// The look-up count shows how far each case got: 0 means it stopped before asking the host for a
// layer, 1 with a null result means the look-up itself was refused. Before the first key the
// parameter already has that key's value, so time -1 still finds layer 7.
TEST_F(CameraTest, LayerParameters) {
  // Parameter 1 chooses layer 7 from layer time 0 and none from 3; parameter 2 is a number.
  const struct {
    const char* what;
    int32_t index;
    double seconds;
    const char* failing;
    uint32_t layerId;  // 0: null
    int lookUps;       // calls of AEGP_GetLayerFromLayerID
  } cases[] = {
      {"chosen", 1, 1, nullptr, 7, 1},
      {"chosen before the first key", 1, -1, nullptr, 7, 1},
      {"none chosen", 1, 3, nullptr, 0, 0},
      {"not a layer parameter", 2, 1, nullptr, 0, 0},
      {"beyond the parameters", 3, 1, nullptr, 0, 0},
      {"no comp", 1, 1, "AEGP_GetLayerParentComp", 0, 0},
      {"effect refused", 1, 1, "AEGP_GetNewEffectForEffect", 0, 0},
      {"stream refused", 1, 1, "AEGP_GetNewEffectStreamByIndex", 0, 0},
      {"type refused", 1, 1, "AEGP_GetStreamType", 0, 0},
      {"value refused", 1, 1, "AEGP_GetNewStreamValue", 0, 0},
      {"look-up refused", 1, 1, "AEGP_GetLayerFromLayerID", 0, 1},
  };
  for (const auto& c : cases) {
    // The host counts calls across the whole test, so the log is emptied to make the counts below
    // belong to this case alone.
    h.calls.clear();
    if (c.failing) h.faults.failCall(c.failing, A_Err_GENERIC);
    fixture::Request r;
    r.op = fixture::kLayerParam;
    r.paramIndex = c.index;
    r.seconds = c.seconds;
    r = ask(r);
    h.faults.clear();
    EXPECT_EQ(r.ok, c.layerId != 0) << c.what;
    EXPECT_EQ(r.layerIdValue, c.layerId) << c.what;
    EXPECT_EQ(h.calls.count("AEGP_GetLayerFromLayerID"), c.lookUps) << c.what;
    // The comp is needed before anything else, so without it the effect must not even be asked
    // for.
    if (std::string(c.what) == "no comp") {
      EXPECT_EQ(h.calls.count("AEGP_GetNewEffectForEffect"), 0);
    }
  }
}

}  // namespace
