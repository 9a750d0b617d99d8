// GPU smart render of the main effect through the real module and the host's OpenCL device on
// PoCL: the frame rendered on the device into the GPU output world, a failing device render
// redone on the CPU and uploaded, and a failed upload answered with the host's error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

#include "effect/slot_footage.h"
#include "host/effect_instance.h"
#include "host/effect_values.h"
#include "host/project_file.h"
#include "host/smart_render.h"
#include "host/worlds.h"
#include "support/hosted_module.h"
#include "support/support.h"
#include "tables/main_table.h"
#include "tables/param_rows.h"

namespace {

const char* kGpuProject = R"({"version": 1, "items": [
  {"id": 2, "type": "solid", "name": "S", "width": 48, "height": 40, "color": [1, 0.5, 0.25, 1]},
  {"id": 4, "type": "comp", "name": "C", "width": 48, "height": 40, "frameRate": 25, "duration": 8, "layers": [
    {"id": 5, "name": "depth", "source": 2},
    {"id": 9, "name": "fx", "source": 2, "effects": [{"matchName": "VXFL Flarion"}]}]}]})";

struct GpuSmartRender : ::testing::Test {
  fltest::HostedModule hosted{fltest::pluginPath("Flarion")};
  host::Host& host = hosted.host;
  std::unique_ptr<host::EffectInstance> instance;
  void* gpuData = nullptr;
  std::unique_ptr<host::GpuWorld> input, output;

  void SetUp() override { open(kGpuProject); }
  // The device set down for the project opened, then `project` opened as open() does.
  void reopen(const std::string& project) {
    ASSERT_EQ(host::gpuDeviceSetdown(instance->effect(), PF_GPU_Framework_OPENCL, 0, gpuData), 0);
    gpuData = nullptr;
    open(project.c_str());
  }
  // The main effect on layer 9 of comp 4 of `project`, set up on the device, with its worlds.
  void open(const char* project) {
    host.project = host::parseProject(project, host::installedEffects());
    std::string error;
    instance = host::EffectInstance::bind(host, *hosted.module, 4, 9, 0, error);
    ASSERT_TRUE(instance) << error;
    host::Effect& e = instance->effect();
    ASSERT_EQ(e.call(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
    ASSERT_EQ(e.call(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
    ASSERT_EQ(host::loadEffectValues(*instance), PF_Err_NONE);
    e.inData().width = 48;
    e.inData().height = 40;
    int32_t flags2 = 0;
    ASSERT_EQ(host::gpuDeviceSetup(e, PF_GPU_Framework_OPENCL, 0, gpuData, flags2), PF_Err_NONE);
    ASSERT_NE(gpuData, nullptr);
    input = host::GpuWorld::make(host, 0, 48, 40, error);
    output = host::GpuWorld::make(host, 0, 48, 40, error);
    ASSERT_TRUE(input && output) << error;
  }
  void TearDown() override {
    if (gpuData) {
      EXPECT_EQ(host::gpuDeviceSetdown(instance->effect(), PF_GPU_Framework_OPENCL, 0, gpuData), 0);
    }
    input.reset();
    output.reset();
    instance.reset();
    EXPECT_EQ(host.leaks(), "");
  }
  // Pre-render, then `between` (when given), then the render on the device.
  PF_Err render(const std::function<void()>& between = {}) {
    std::vector<uint8_t> poison(output->size(), 0xAB);
    EXPECT_TRUE(output->upload(poison));
    host::PreRender pre;
    const PF_RenderRequest request{{0, 0, 48, 40}, 0, 15, 0, {}};
    host::Effect& e = instance->effect();
    if (const PF_Err err = host::smartPreRender(e, request, {48, 40, true}, pre, PF_GPU_Framework_OPENCL, 0, gpuData))
      return err;
    if (between) between();
    return host::smartRenderGpu(e, PF_GPU_Framework_OPENCL, 0, gpuData, input->def(), output->def(), &pre);
  }
  // The output's pixels, four floats each (blue, green, red, alpha), row padding left out.
  std::vector<float> pixels() {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(output->download(bytes));
    std::vector<float> out(48 * 40 * 4);
    for (std::size_t y = 0; y < 40; ++y)
      std::memcpy(out.data() + y * 48 * 4, bytes.data() + y * std::size_t(output->def()->rowbytes), 48 * 16);
    return out;
  }
  // Pixels cards cover whole in the straight colour (blue, green, red).
  int covered(const float bgr[3]) {
    int n = 0;
    const std::vector<float> p = pixels();
    for (std::size_t i = 0; i < p.size(); i += 4)
      n += p[i + 3] > 0.999f && std::fabs(p[i] - bgr[0]) < 2e-3f && std::fabs(p[i + 1] - bgr[1]) < 2e-3f &&
           std::fabs(p[i + 2] - bgr[2]) < 2e-3f;
    return n;
  }
  void setMain(fl::MainParam p, double v) {
    host::findLayer(host.project.items.back().comp, 9)
        ->effects[0]
        .params.at(std::size_t(fl::paramIndex(p) - 1))
        .value[0] = v;
  }
  void atParticleTime() {
    PF_InData& in = instance->effect().inData();
    in.time_scale = 100;
    in.time_step = in.local_time_step = 4;
    in.current_time = 80;
  }
  // Every pixel byte of the output world (the row padding left out) is 0.
  bool transparent() {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(output->download(bytes));
    const std::size_t row = std::size_t(output->def()->rowbytes);
    for (std::size_t y = 0; y < 40; ++y)
      if (std::any_of(bytes.begin() + std::ptrdiff_t(y * row), bytes.begin() + std::ptrdiff_t(y * row + 48 * 16),
                      [](uint8_t b) { return b != 0; }))
        return false;
    return true;
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const std::string& l : fltest::readLines(hosted.dir.file("Flarion.log")))
      if (l.size() > 20 && l.find("GPU setup") == std::string::npos) out.push_back(l.substr(20));
    return out;
  }
};

TEST_F(GpuSmartRender, RendersOnTheDevice) {
  ASSERT_EQ(render(), PF_Err_NONE);
  EXPECT_TRUE(transparent());
  EXPECT_TRUE(messages().empty());
  EXPECT_GT(host.calls.count("AllocateDeviceMemory"), 0);
  EXPECT_EQ(host.counts.live("devicemem"), 0);
}

TEST_F(GpuSmartRender, LayersCheckedOutComeFromTheDevice) {
  const auto set = [&](fl::MainParam p, double v) {
    host::findLayer(host.project.items[1].comp, 9)->effects[0].params.at(std::size_t(fl::paramIndex(p) - 1)).value[0] = v;
  };
  set(fl::MainParam::HdriOn, 1);
  set(fl::MainParam::HdriSource, 5);
  set(fl::MainParam::ZBufferLayer, 5);
  ASSERT_EQ(render(), PF_Err_NONE);
  EXPECT_EQ(host.calls.count("checkout_layer_pixels 1"), 1);
  EXPECT_EQ(host.calls.count("checkout_layer_pixels 3"), 1);
  EXPECT_TRUE(messages().empty()) << "the HDRI is downloaded, the Z buffer stays on the device";
  EXPECT_EQ(host.counts.live("layer pixels"), 0);
}

TEST_F(GpuSmartRender, AFailedDeviceRenderIsRedoneOnTheCpu) {
  host.faults.failCall("AllocateDeviceMemory", PF_Err_OUT_OF_MEMORY, 1);
  ASSERT_EQ(render(), PF_Err_NONE);
  EXPECT_TRUE(transparent());  // the CPU's frame, uploaded over the poisoned world
  const auto lines = messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("GPU render failed, using the CPU: ", 0), 0u) << lines[0];
  EXPECT_EQ(host.counts.live("devicemem"), 0);
}

TEST_F(GpuSmartRender, AFailedUploadAnswers512) {
  host.faults.failCall("GetGPUWorldData", PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(render(), PF_Err_INTERNAL_STRUCT_DAMAGED);
  // No device world can be had: the device render fails, the CPU renders without the input, and
  // its frame cannot be uploaded.
  const auto lines = messages();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("GPU render failed, using the CPU: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "input download failed: no device buffer");
  EXPECT_EQ(lines[2].rfind("GPU upload failed: ", 0), 0u) << lines[2];
}

}  // namespace

// Texture particles showing a texture-slot layer (an orange solid) on the device: smart render
// downloads the slot's world, packs it and hands the packed image to the device render.
TEST_F(GpuSmartRender, TextureSlotLayersArePackedForTheDevice) {
  ASSERT_EQ(host::gpuDeviceSetdown(instance->effect(), PF_GPU_Framework_OPENCL, 0, gpuData), 0);
  gpuData = nullptr;
  open(R"({"version": 1, "items": [
    {"id": 2, "type": "solid", "name": "S", "width": 48, "height": 40, "color": [1, 0.5, 0.25, 1]},
    {"id": 3, "type": "solid", "name": "K", "width": 48, "height": 40, "color": [0, 0, 0, 0]},
    {"id": 4, "type": "comp", "name": "C", "width": 48, "height": 40, "frameRate": 25, "duration": 8, "layers": [
      {"id": 5, "name": "tex", "source": 2},
      {"id": 9, "name": "fx", "source": 3, "effects": [{"matchName": "VXFL Flarion"},
        {"matchName": "VXFL Emitter", "params": [{"type": "oneD", "value": 1}, {"type": "oneD", "value": 1},
          {"type": "oneD", "value": 1}, {"type": "oneD", "value": 200}, {"type": "twoDSpatial", "value": [24, 20]}]},
        {"matchName": "VXFL Particle", "params": [{"type": "oneD", "value": 4}, {"type": "layerId", "value": 5}]}]}]}]})");
  host::findLayer(host.project.items[2].comp, 9)
      ->effects[0]
      .params.at(std::size_t(fl::paramIndex(fl::MainParam::TextureSlot1) - 1))
      .value[0] = 5;
  PF_InData& in = instance->effect().inData();
  in.time_scale = 100;
  in.time_step = in.local_time_step = 4;
  in.current_time = 80;
  ASSERT_EQ(render(), PF_Err_NONE);
  EXPECT_TRUE(messages().empty());
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(output->download(bytes));
  int opaque = 0;
  for (std::size_t y = 0; y < 40; ++y) {
    const auto* p = reinterpret_cast<const float*>(bytes.data() + y * std::size_t(output->def()->rowbytes));
    for (std::size_t x = 0; x < 48; ++x, p += 4) {
      if (p[3] < 0.999f) continue;
      ++opaque;  // blue, green, red: the slot layer's colour
      EXPECT_NEAR(p[0], 0.25f, 1e-3f);
      EXPECT_NEAR(p[1], 0.5f, 1e-3f);
      EXPECT_NEAR(p[2], 1.0f, 1e-3f);
    }
  }
  EXPECT_GT(opaque, 20);
  EXPECT_EQ(host.calls.count("checkout_layer_pixels 16"), 1);
  EXPECT_EQ(host.counts.live("devicemem"), 0);
}

// Two texture-slot layers: the one the cards show (a blue solid, 8 pixels wide) and another, a
// transparent solid that adds nothing to the frame. Where the other is 48 pixels wide, the packed
// image is too, and the blue layer's rows are fetched from the device into their place one packed
// row apart: the frame is the one rendered with the other as narrow, where they lie back to back.
TEST_F(GpuSmartRender, ASlotNarrowerThanThePackedImageIsFetchedRowByRow) {
  reopen(R"({"version": 1, "items": [
    {"id": 2, "type": "solid", "name": "W", "width": 8, "height": 40, "color": [1, 0.5, 0.25, 0]},
    {"id": 3, "type": "solid", "name": "K", "width": 48, "height": 40, "color": [0, 0, 0, 0]},
    {"id": 6, "type": "solid", "name": "N", "width": 8, "height": 40, "color": [0.25, 0.5, 1, 1]},
    {"id": 4, "type": "comp", "name": "C", "width": 48, "height": 40, "frameRate": 25, "duration": 8, "layers": [
      {"id": 5, "name": "other", "source": 2},
      {"id": 7, "name": "blue", "source": 6},
      {"id": 9, "name": "fx", "source": 3, "effects": [{"matchName": "VXFL Flarion"},
        {"matchName": "VXFL Emitter", "params": [{"type": "oneD", "value": 1}, {"type": "oneD", "value": 1},
          {"type": "oneD", "value": 1}, {"type": "oneD", "value": 200}, {"type": "twoDSpatial", "value": [24, 20]}]},
        {"matchName": "VXFL Particle", "params": [{"type": "oneD", "value": 4}, {"type": "layerId", "value": 5}]},
        {"matchName": "VXFL Particle", "params": [{"type": "oneD", "value": 4}, {"type": "layerId", "value": 7}]}]}]}]})");
  setMain(fl::MainParam::TextureSlot1, 5);
  setMain(fl::MainParam::TextureSlot2, 7);
  atParticleTime();
  ASSERT_EQ(render(), PF_Err_NONE);
  const std::vector<float> backToBack = pixels();
  const float blue[3] = {1.0f, 0.5f, 0.25f};
  EXPECT_GT(covered(blue), 20);
  host.project.items[0].solid.width = 48;
  ASSERT_EQ(render(), PF_Err_NONE);
  EXPECT_TRUE(messages().empty());
  const std::vector<float> apart = pixels();
  for (std::size_t i = 0; i < apart.size(); ++i) ASSERT_NEAR(apart[i], backToBack[i], 1e-6f) << i;
  EXPECT_EQ(host.calls.count("checkout_layer_pixels 17"), 2);
  EXPECT_EQ(host.counts.live("devicemem"), 0);
}

// Footage in Texture Slot 1 on the device, as on the CPU: footage 30001 pixels wide comes as the
// part of it pre-render announced (30000 pixels wide, the request) and shows; footage rewritten at
// another size between pre-render and render is left out, with one log line naming its slot.
TEST_F(GpuSmartRender, SlotFootageComesAsAnnounced) {
  const std::string footage = hosted.dir.file("f.png");
  const struct {
    int32_t width, height, rewrittenWidth, rewrittenHeight;
    bool shows;
    std::vector<std::string> messages;
  } cases[] = {
      {30001, 2, 0, 0, true, {}},
      {8,
       8,
       4,
       4,
       false,
       {"Texture Slot 1: its layer came at 4 x 4 pixels, not the 8 x 8 pre-render announced; left out of the frame"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    fltest::writeSolidPng(footage, c.width, c.height, fltest::kFootageOrange);
    reopen(fltest::slotFootageProject(footage, 48, 40));
    setMain(fl::MainParam::TextureSlot1, 5);
    atParticleTime();
    std::filesystem::remove(hosted.dir.file("Flarion.log"));
    ASSERT_EQ(render([&] {
                if (c.rewrittenWidth)
                  fltest::writeSolidPng(footage, c.rewrittenWidth, c.rewrittenHeight, fltest::kFootageOrange);
              }),
              PF_Err_NONE);
    const float orange[3] = {fltest::kFootageOrange[2] / 255.0f, fltest::kFootageOrange[1] / 255.0f,
                             fltest::kFootageOrange[0] / 255.0f};
    if (c.shows)
      EXPECT_GT(covered(orange), 20);
    else
      EXPECT_EQ(covered(orange), 0);
    EXPECT_EQ(messages(), c.messages);
    EXPECT_EQ(host.counts.live("devicemem"), 0);
  }
}
