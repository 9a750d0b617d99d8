// Smart pre-render of the main effect through the host: the frame's times and sizes, the result
// rectangles, the layer checkouts by id, the remap samples, the cameras, the GPU flag, the bytes
// mixed into the host's cache identifier, and the snapshot handed over and freed once.
#include "effect/smart_pre_render.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "effect/frame_cache_hash.h"
#include "host/effect_instance.h"
#include "host/effect_values.h"
#include "host/project_file.h"
#include "host/smart_render.h"
#include "support/hosted_module.h"
#include "tables/emitter_table.h"
#include "tables/main_table.h"
#include "tables/param_rows.h"

namespace {

using fl::MainParam;
using fl::paramIndex;

// The comp is 1280 x 720 while the tests set the effect's own size to 1920 x 1080, so a mix-up of
// the two shows. The comp is the second item, hence items[1] below, and layer 5 serves as the
// source for the optional layer parameters.
const char* kPreRenderProject = R"({"version": 1, "items": [
  {"id": 2, "type": "solid", "name": "S", "width": 64, "height": 48, "color": [1, 1, 1, 1]},
  {"id": 4, "type": "comp", "name": "C", "width": 1280, "height": 720, "frameRate": 25, "duration": 8, "layers": [
    {"id": 5, "name": "depth", "source": 2},
    {"id": 9, "name": "fx", "source": 2, "effects": [{"matchName": "VXFL Flarion"}]}]}]})";

// Hosts the real module and runs pre-render on it. A test calls bound() for a set-up instance,
// changes the project through stream(), calls preRender(), then reads the host's record in
// `result` and the effect's data through snapshot(). The hosted module is declared first and so
// destroyed last, after whatever was made from it.
struct PreRender : ::testing::Test {
  fltest::HostedModule hosted{fltest::pluginPath("Flarion")};
  host::Host& host = hosted.host;
  std::unique_ptr<host::EffectInstance> instance;
  std::unique_ptr<host::Effect> loose;
  host::PreRender result;

  void SetUp() override { host.project = host::parseProject(kPreRenderProject, host::installedEffects()); }
  // The leak check comes last because the frame's data and the instances count as live until they
  // are dropped.
  void TearDown() override {
    result = host::PreRender{};  // the host drops the frame: the deleter runs
    instance.reset();
    loose.reset();
    EXPECT_EQ(host.leaks(), "");
  }
  // Binds the effect at place 0 of layer 9 in comp 4 and runs the set-up commands before the
  // values are loaded. A further call replaces `instance`, so a reference from an earlier call no
  // longer holds. The checks are EXPECTs because a fatal gtest assertion needs a function
  // returning void.
  host::Effect& bound() {
    std::string error;
    instance = host::EffectInstance::bind(host, *hosted.module, 4, 9, 0, error);
    EXPECT_TRUE(instance) << error;
    host::Effect& e = instance->effect();
    EXPECT_EQ(e.call(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
    EXPECT_EQ(e.call(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
    EXPECT_EQ(host::loadEffectValues(*instance), PF_Err_NONE);
    e.inData().width = 1920;
    e.inData().height = 1080;
    return e;
  }
  // Parameter indices count from 1 here while the project's list starts at 0, hence the minus 1.
  // The tests change values after bound() has loaded them, so they rely on pre-render reading the
  // project's streams itself.
  host::Stream& stream(MainParam p) {
    return host::findLayer(host.project.items[1].comp, 9)->effects[0].params.at(std::size_t(paramIndex(p) - 1));
  }
  // The frame size comes from the effect's in-data, so a test changes width and height there
  // before calling this. The outcome goes into `result`, and only the error code is returned.
  PF_Err preRender(host::Effect& e, PF_Rect rect = {0, 0, 1920, 1080}, PF_GPU_Framework gpu = PF_GPU_Framework_NONE,
                   const void* gpuData = nullptr) {
    const PF_RenderRequest request{rect, 0, 15, 1, {}};
    return host::smartPreRender(e, request, {e.inData().width, e.inData().height, false}, result, gpu, 0, gpuData);
  }
  // The reference lives only as long as `result` holds the frame, and there is no data after a
  // refused pre-render, so tests check the error code first.
  const fl::Snapshot& snapshot() const { return *static_cast<const fl::Snapshot*>(result.output.pre_render_data); }
};

TEST_F(PreRender, TimesAndSizesTable) {
  // Each row gives the host's raw numbers, then the time, duration, output size and input checkout
  // expected from them.
  struct Case {
    const char* name;
    // A time scale of 0 counts as 30: time 60 is 2 s, and the checkout gets scale 30. The duration
    // follows the size of the local step, so -2 at scale 24 is 2/24 s. With that scale of 0, with
    // a step of 0, or with frames of 10 s or 1e-5 s, it falls back to 1/30 s.
    int32_t time, step, localStep;
    uint32_t scale;
    // Downsampled sizes round up: 1001 / 2 = 500.5 gives 501, 7 / 2 = 3.5 gives 4, and 1000 / 3
    // gives 334. Exact divisions must stay exact, so 1920 / 3 is 640 and 1000 / 5 is 200, not one
    // more through floating-point error. A denominator of 0 leaves the size as it is.
    int32_t width, height, dsNum, dsDen;
    double t, duration;
    // The checkout step follows the time step, not the local one: reverse playback keeps 1, and a
    // step of 0 becomes 1. The 240 of the 10 s frames passes through, though their duration does
    // not.
    int32_t outW, outH, checkoutStep;
    uint32_t checkoutScale;
  } cases[] = {
      {"time scale 0", 60, 2, 2, 0, 1920, 1080, 1, 1, 2.0, 1.0 / 30, 1920, 1080, 2, 30},
      {"steps 0", 48, 0, 0, 24, 1920, 1080, 1, 1, 2.0, 1.0 / 30, 1920, 1080, 1, 24},
      {"reverse playback", 48, 1, -2, 24, 1920, 1080, 1, 1, 2.0, 2.0 / 24, 1920, 1080, 1, 24},
      {"10 s frames", 0, 240, 240, 24, 1920, 1080, 1, 1, 0.0, 1.0 / 30, 1920, 1080, 240, 24},
      {"1e-5 s frames", 0, 1, 1, 100000, 1920, 1080, 1, 1, 0.0, 1.0 / 30, 1920, 1080, 1, 100000},
      {"1001 px at 1/2", 0, 1, 1, 25, 1001, 7, 1, 2, 0.0, 1.0 / 25, 501, 4, 1, 25},
      {"1000 px at 1/3", 0, 1, 1, 25, 1000, 1, 1, 3, 0.0, 1.0 / 25, 334, 1, 1, 25},
      {"1920 x 1080 at 1/3", 0, 1, 1, 25, 1920, 1080, 1, 3, 0.0, 1.0 / 25, 640, 360, 1, 25},
      {"1000 px at 1/5", 0, 1, 1, 25, 1000, 1080, 1, 5, 0.0, 1.0 / 25, 200, 216, 1, 25},
      {"downsample without denominator", 0, 1, 1, 25, 10, 10, 1, 0, 0.0, 1.0 / 25, 10, 10, 1, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh instance for each row, so that no value from the row before carries over.
    host::Effect& e = bound();
    PF_InData& in = e.inData();
    in.current_time = c.time;
    in.time_step = c.step;
    in.local_time_step = c.localStep;
    in.time_scale = c.scale;
    in.width = c.width;
    in.height = c.height;
    in.downsample_x = in.downsample_y = PF_RationalScale{c.dsNum, uint32_t(c.dsDen)};
    ASSERT_EQ(preRender(e), PF_Err_NONE);
    const fl::Snapshot& s = snapshot();
    EXPECT_DOUBLE_EQ(s.time, c.t);
    EXPECT_DOUBLE_EQ(s.frameDuration, c.duration);
    EXPECT_EQ(s.outputRect[2], c.outW);
    EXPECT_EQ(s.outputRect[3], c.outH);
    // The layer size stays at full resolution: the row 7 pixels high has an output of 4 but a
    // layer size of 7.
    EXPECT_EQ(s.layerSize[1], c.height < 2 ? 1.0f : float(c.height));
    ASSERT_FALSE(result.checkouts.empty());
    const host::LayerCheckout& input = result.checkouts[0];
    EXPECT_EQ(input.checkoutId, 0);
    // The input is checked out at the host's own time number, unconverted, even where the scale
    // beside it was replaced.
    EXPECT_EQ(input.time, c.time);
    EXPECT_EQ(input.timeStep, c.checkoutStep);
    EXPECT_EQ(input.timeScale, c.checkoutScale);
    EXPECT_EQ(input.request.rect.right, c.outW);
    EXPECT_EQ(input.request.rect.bottom, c.outH);
    EXPECT_EQ(input.request.preserve_rgb_of_zero_alpha, 0);
    result = host::PreRender{};
    instance.reset();
  }
}

TEST_F(PreRender, ResultRectangles) {
  // The result is the asked rectangle cut to the frame. The second one lies wholly left of it:
  // both -50 and -10 become 0, which gives an empty width rather than a negative one.
  struct Case {
    PF_Rect asked, result;
  } cases[] = {{{-10, -10, 5000, 5000}, {0, 0, 1920, 1080}},
               {{-50, 0, -10, 100}, {0, 0, 0, 100}},
               {{100, 200, 300, 400}, {100, 200, 300, 400}}};
  host::Effect& e = bound();
  for (const auto& c : cases) {
    ASSERT_EQ(preRender(e, c.asked), PF_Err_NONE);
    const PF_PreRenderOutput& o = result.output;
    EXPECT_EQ(o.result_rect.left, c.result.left);
    EXPECT_EQ(o.result_rect.top, c.result.top);
    EXPECT_EQ(o.result_rect.right, c.result.right);
    EXPECT_EQ(o.result_rect.bottom, c.result.bottom);
    // The largest possible result is the whole frame, whatever was asked for.
    EXPECT_EQ(o.max_result_rect.right, 1920);
    EXPECT_EQ(o.max_result_rect.bottom, 1080);
  }
}

TEST_F(PreRender, SceneOfABoundInstance) {
  host::Effect& e = bound();
  stream(MainParam::HdriOn).value[0] = 1;
  stream(MainParam::HdriSource).value[0] = 5;
  stream(MainParam::ZBufferLayer).value[0] = 5;
  stream(MainParam::TimeRemappingOn).value[0] = 1;
  stream(MainParam::Time).value[0] = 3.5;
  stream(MainParam::MotionBlurOn).value[0] = 1;
  stream(MainParam::SamplePerFrame).value[0] = 5;
  // The host's address serves here only as a device data pointer that is not null.
  ASSERT_EQ(preRender(e, {0, 0, 1920, 1080}, PF_GPU_Framework_OPENCL, &host), PF_Err_NONE);
  const fl::Snapshot& s = snapshot();
  // Built from the comp's id 4, the layer's id 9 and the effect's place 0; the cache file's name
  // below ends in the same key.
  EXPECT_EQ(s.instanceKey, "c4_l9_e0");
  // The comp's size comes from the project, not from the 1920 x 1080 of the in-data.
  EXPECT_EQ(s.compSize[0], 1280.0f);
  EXPECT_EQ(s.compSize[1], 720.0f);
  EXPECT_EQ(s.cacheFileBase, hosted.dir.path() + "/Veltrix_Flarion_Cache/FL_c4_l9_e0");
  EXPECT_FALSE(std::filesystem::exists(hosted.dir.path() + "/Veltrix_Flarion_Cache"));  // made only to save states
  // Five samples: one camera each, and the remap table's count + 1 pairs, the middle first.
  ASSERT_EQ(s.cameras.size(), 5u);
  ASSERT_EQ(s.remapTimes.size(), 6u);
  // Entry 0 repeats the middle sample; the five samples follow at 1 to 5, so the middle one is
  // entry 3.
  EXPECT_EQ(s.remapTimes[0], s.remapTimes[3]);
  // The Time parameter has no keys, so every sample reads the same 3.5.
  for (double v : s.remapValues) EXPECT_EQ(v, 3.5);
  // Input, HDRI and Z buffer, by id, each with its rectangle.
  ASSERT_EQ(result.checkouts.size(), 3u);
  // The checkout id names the layer's role, not its place in the list: the Z buffer is third here
  // but has id 3, as the obstruction layer, which has id 2, is not asked for. The HDRI's rectangle
  // does not follow the frame size; the Z buffer's does.
  EXPECT_EQ(result.checkouts[1].index, paramIndex(MainParam::HdriSource));
  EXPECT_EQ(result.checkouts[1].checkoutId, 1);
  EXPECT_EQ(result.checkouts[1].request.rect.right, 30000);
  EXPECT_EQ(result.checkouts[2].index, paramIndex(MainParam::ZBufferLayer));
  EXPECT_EQ(result.checkouts[2].checkoutId, 3);
  EXPECT_EQ(result.checkouts[2].request.rect.right, 1920);
  EXPECT_TRUE(s.hdriCheckedOut);
  EXPECT_TRUE(s.zBufferCheckedOut);
  EXPECT_TRUE(s.gpuAllowed);
  EXPECT_EQ(result.output.flags & PF_RenderOutputFlag_GPU_RENDER_POSSIBLE, PF_RenderOutputFlag_GPU_RENDER_POSSIBLE);
  // The eight bytes mixed in are the snapshot's frame cache value, least significant first.
  ASSERT_EQ(result.guidMixes.size(), 1u);
  const uint64_t h = fl::frameCacheHash(s);
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 8; ++i) bytes.push_back(uint8_t(h >> (8 * i)));
  EXPECT_EQ(result.guidMixes[0], bytes);
  EXPECT_EQ(host.counts.live("pre-render data"), 1);
}

// The node graph, lights, clip masks and the obstruction layer of a bound instance. A path
// Emitter on mask 1 keeps mask 1 out of the clip masks; one on every mask leaves none.
TEST_F(PreRender, NodesLightsMasksAndObstruction) {
  host.project = host::parseProject(R"({"version": 1, "items": [
    {"id": 2, "type": "solid", "name": "S", "width": 64, "height": 48, "color": [1, 1, 1, 1]},
    {"id": 4, "type": "comp", "name": "C", "width": 1280, "height": 720, "frameRate": 25, "duration": 8, "layers": [
      {"id": 6, "name": "Light", "type": "light", "threeD": true},
      {"id": 5, "name": "wall", "source": 2},
      {"id": 9, "name": "fx", "source": 2, "effects": [{"matchName": "VXFL Flarion"}, {"matchName": "VXFL Emitter"},
                                                         {"matchName": "VXFL Particle"}]}]}]})",
                                    host::installedEffects());
  // Points into the project parsed just above, so it must be looked up after the parse; the
  // parameters changed later go through it too.
  host::Layer& fx = *host::findLayer(host.project.items[1].comp, 9);
  // Two masks of the same 40 x 30 outline, so only their ids tell them apart.
  for (uint32_t id : {1u, 2u}) {
    host::Mask m;
    m.id = id;
    m.outline.closed = true;
    for (auto [x, y] : {std::pair{0.0, 0.0}, {40.0, 0.0}, {40.0, 30.0}, {0.0, 30.0}})
      m.outline.vertices.push_back(host::MaskVertex{x, y, 0, 0, 0, 0});
    fx.masks.push_back(m);
  }
  host::Effect& e = bound();
  stream(MainParam::Obstruction).value[0] = 5;
  ASSERT_EQ(preRender(e), PF_Err_NONE);
  {
    // The block ends this reference before `result` is replaced further down, which frees the
    // snapshot behind it.
    const fl::Snapshot& s = snapshot();
    EXPECT_EQ(s.emitters.size(), 1u);
    EXPECT_EQ(s.particles.size(), 1u);
    EXPECT_FALSE(s.systems.empty());
    EXPECT_EQ(s.lights.size(), 1u);
    EXPECT_EQ(s.masks.size(), 2u);  // a Point Emitter reads no mask
    EXPECT_FALSE(s.layerSource);
    EXPECT_TRUE(s.obstructionCheckedOut);
  }
  ASSERT_EQ(result.checkouts.size(), 2u);
  EXPECT_EQ(result.checkouts[1].index, paramIndex(MainParam::Obstruction));
  EXPECT_EQ(result.checkouts[1].checkoutId, 2);
  EXPECT_EQ(result.checkouts[1].request.rect.right, 30000);

  // The Emitter on mask 1 ("Path" row), then on every mask.
  auto& emitterParams = fx.effects[1].params;
  host::Stream none;
  none.type = host::StreamType::NoData;
  // The project gives the Emitter no parameters, so the list is filled with empty streams up to
  // and including the Path row. Its index counts from 1, which makes it the length needed and Path
  // the last entry. The list is not resized afterwards, so the references into it stay good.
  emitterParams.assign(std::size_t(paramIndex(fl::EmitterParam::Path)), none);
  host::Stream& type = emitterParams[std::size_t(paramIndex(fl::EmitterParam::Type) - 1)];
  type.type = host::StreamType::OneD;
  type.value[0] = 4;  // Path
  host::Stream& path = emitterParams.back();
  path.type = host::StreamType::MaskId;
  // Mask 1 as the path leaves only mask 2 for clipping; 0 stands for every mask and leaves none.
  for (const auto& [maskId, masksLeft] : {std::pair{1.0, std::size_t(1)}, {0.0, std::size_t(0)}}) {
    SCOPED_TRACE(maskId);
    path.value[0] = maskId;
    result = host::PreRender{};
    ASSERT_EQ(preRender(e), PF_Err_NONE);
    EXPECT_TRUE(snapshot().layerSource);
    ASSERT_EQ(snapshot().masks.size(), masksLeft);
  }

  // "Clip to Layer Masks" off reads none; no obstruction layer checks nothing out.
  path.value[0] = 2;
  // The path is on mask 2 now, which alone would leave mask 1 for clipping, so the empty list
  // below comes from this switch.
  stream(MainParam::ClipToLayerMasks).value[0] = 0;
  stream(MainParam::Obstruction).value[0] = 0;
  result = host::PreRender{};
  ASSERT_EQ(preRender(e), PF_Err_NONE);
  EXPECT_TRUE(snapshot().masks.empty());
  EXPECT_FALSE(snapshot().obstructionCheckedOut);
  EXPECT_EQ(result.checkouts.size(), 1u);
}

TEST_F(PreRender, GpuRuleAndRefusedOptionalLayers) {
  host::Effect& e = bound();
  stream(MainParam::ZBufferLayer).value[0] = 77;  // no such layer: no checkout
  // The framework is named but its data pointer is null, and that is enough to rule the GPU out.
  ASSERT_EQ(preRender(e, {0, 0, 1920, 1080}, PF_GPU_Framework_CUDA, nullptr), PF_Err_NONE);
  EXPECT_FALSE(snapshot().gpuAllowed);  // no device data
  EXPECT_EQ(result.checkouts.size(), 1u);
  stream(MainParam::ZBufferLayer).value[0] = 5;
  stream(MainParam::Renderer2D).value[0] = 2;                       // CPU
  // Counted in calls: the input's checkout is the first and must succeed, the Z buffer's is the
  // second. Refusing an optional layer leaves the pre-render without an error and only clears that
  // layer's flag.
  host.faults.failCall("checkout_layer", PF_Err_OUT_OF_MEMORY, 2);  // the Z buffer's
  ASSERT_EQ(preRender(e, {0, 0, 1920, 1080}, PF_GPU_Framework_CUDA, &host), PF_Err_NONE);
  // Device data is given this time, so it is the renderer choice that keeps the GPU off.
  EXPECT_FALSE(snapshot().gpuAllowed);
  EXPECT_FALSE(snapshot().zBufferCheckedOut);
  EXPECT_EQ(result.output.flags, 0);
}

TEST_F(PreRender, RefusedInputCheckoutReturnsTheHostsCode) {
  host::Effect& e = bound();
  host.faults.failCall("checkout_layer", 1234);
  // The input is not optional: its refusal ends the pre-render with the host's own code, before
  // any data is handed over or any bytes are mixed into the cache identifier.
  EXPECT_EQ(preRender(e), 1234);
  EXPECT_EQ(result.output.pre_render_data, nullptr);
  EXPECT_TRUE(result.guidMixes.empty());
  EXPECT_EQ(host.counts.live("pre-render data"), 0);
}

TEST_F(PreRender, WithoutSuitesTheFrameStillGoesOn) {
  // Made directly, not bound to a comp and layer, so the key falls back to "unknown" and the comp
  // size to the in-data's 640 x 360. It is held by the fixture so that TearDown can drop the frame
  // before the effect.
  loose = std::make_unique<host::Effect>(host, *hosted.module);
  ASSERT_EQ(loose->call(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
  ASSERT_EQ(loose->call(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
  loose->inData().width = 640;
  loose->inData().height = 360;
  ASSERT_EQ(preRender(*loose), PF_Err_NONE);
  const fl::Snapshot& s = snapshot();
  EXPECT_EQ(s.instanceKey, "unknown");
  EXPECT_EQ(s.cacheFileBase, hosted.dir.path() + "/Veltrix_Flarion_Cache/FL_unknown");
  EXPECT_EQ(s.compSize[0], 640.0f);
  ASSERT_EQ(s.cameras.size(), 1u);
  // The default camera again: 50 x 640 / 36 = 888.89.
  EXPECT_FLOAT_EQ(s.cameras[0].zoom, 50.0f * 640.0f / 36.0f);
  EXPECT_EQ(result.guidMixes.size(), 1u);
}

TEST_F(PreRender, DataGoesToTheRenderAndIsFreedOnce) {
  host::Effect& e = bound();
  ASSERT_EQ(preRender(e), PF_Err_NONE);
  host::PreRender copy = result;  // one frame, however many copies of its record
  EXPECT_EQ(host.counts.live("pre-render data"), 1);
  host::World out(4, 4, 32);
  host::smartRender(e, nullptr, out.def(), &copy);
  EXPECT_EQ(host.counts.live("pre-render data"), 1);  // `result` still holds it
  // `copy` is still in scope here, so a count of 0 also shows that the render gave up the copy's
  // share of the data.
  result = host::PreRender{};
  EXPECT_EQ(host.counts.live("pre-render data"), 0);
}

TEST_F(PreRender, DepthOfFieldLensOfTheMiddleSample) {
  // A camera moving and opening its aperture over the first second.
  host::Layer camera;
  camera.id = 30;
  camera.objectType = host::ObjectType::Camera;
  camera.threeD = true;
  camera.duration = 8;
  // A throwaway project is parsed only to get a camera with keyed values; its camera is then moved
  // onto the layer built by hand.
  camera.camera = host::parseProject(R"({"version": 1, "items": [{"id": 1, "type": "comp", "name": "x", "width": 8,
    "height": 8, "frameRate": 25, "duration": 1, "layers": [{"id": 1, "name": "cam", "type": "camera", "camera": {
    "position": {"keys": [{"time": 0, "value": [0, 0, -1000]}, {"time": 1, "value": [100, 0, -1000]}]},
    "depthOfField": 1, "focusDistance": 900,
    "aperture": {"keys": [{"time": 0, "value": 0}, {"time": 1, "value": 100}]}}}]}]})",
                                     host::installedEffects())
                      .items[0]
                      .comp.layers[0]
                      .camera;
  // Inserted before the instance is bound, because growing the list can move the layers that are
  // already in it.
  host.project.items[1].comp.layers.insert(host.project.items[1].comp.layers.begin(), camera);
  host::Effect& e = bound();
  stream(MainParam::MotionBlurOn).value[0] = 1;
  stream(MainParam::SamplePerFrame).value[0] = 5;
  e.inData().time_scale = 100;
  e.inData().time_step = e.inData().local_time_step = 4;  // 25 fps
  e.inData().current_time = 40;                           // 0.4 s
  ASSERT_EQ(preRender(e), PF_Err_NONE);
  const fl::Snapshot& s = snapshot();
  ASSERT_EQ(s.cameras.size(), 5u);
  // 180 degrees of a 0.04 s frame: samples 0.005 s apart from 0.4 s; the middle one at 0.41 s.
  for (const fl::Camera& c : s.cameras) {
    EXPECT_TRUE(c.dofOn);
    // The lens is taken once, at the middle sample, and shared by all five cameras; read per
    // sample, the aperture would run from 40 to 42.
    EXPECT_EQ(c.aperture, s.cameras[2].aperture);
    EXPECT_EQ(c.focusDistance, 900.0f);
  }
  // The aperture rises from 0 to 100 over the first second, so at 0.41 s it is 41.
  EXPECT_NEAR(s.cameras[2].aperture, 41.0f, 1e-3f);
  EXPECT_NE(s.cameras[0].position[0], s.cameras[4].position[0]);  // the placement stays per sample
}

TEST(RemapHostTime, ClampedToTheHostRange) {
  // Seconds times scale, rounded, then held within plus or minus 2000000000, which fits in 32
  // bits: 0.25 x 30 = 7.5 gives 8, and 1e4 x 2400000 = 2.4e10 gives the limit. Infinity takes the
  // limit of its sign and NaN gives 0, since converting such a value to an integer directly is
  // undefined in C++.
  struct Case {
    double seconds;
    uint32_t scale;
    int32_t time;
  } cases[] = {
      {1.5, 2400000, 3600000}, {1e4, 2400000, 2000000000}, {-1e4, 2400000, -2000000000}, {1.0, 4294967295u, 2000000000},
      {0.25, 30, 8},           {1e300, 1, 2000000000},     {-INFINITY, 30, -2000000000}, {NAN, 30, 0}};
  for (const auto& c : cases) EXPECT_EQ(fl::remapHostTime(c.seconds, c.scale), c.time) << c.seconds;
}

}  // namespace
