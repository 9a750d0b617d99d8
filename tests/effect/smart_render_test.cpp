// Smart render of the main effect: through the host with the real module (every depth of the
// output written, the layers pre-render checked out read and given back, stops answered at
// once, also while the build computes particles), its exits with the renders-in-flight count
// restored, and the layer content key.
#include "effect/smart_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effect/parallel_for.h"
#include "effect/slot_footage.h"
#include "sim/workers.h"
#include "host/effect_instance.h"
#include "host/effect_values.h"
#include "host/project_file.h"
#include "host/smart_render.h"
#include "support/hosted_module.h"
#include "tables/main_table.h"
#include "tables/param_rows.h"

namespace {

using fl::MainParam;
using fl::paramIndex;

const char* kRenderProject = R"({"version": 1, "items": [
  {"id": 2, "type": "solid", "name": "S", "width": 64, "height": 48, "color": [1, 0.5, 0.25, 1]},
  {"id": 4, "type": "comp", "name": "C", "width": 64, "height": 48, "frameRate": 25, "duration": 8, "layers": [
    {"id": 5, "name": "depth", "source": 2},
    {"id": 9, "name": "fx", "source": 2, "effects": [{"matchName": "VXFL Flarion"}]}]}]})";

struct SmartRender : ::testing::Test {
  fltest::HostedModule hosted{fltest::pluginPath("Flarion")};
  host::Host& host = hosted.host;
  std::unique_ptr<host::EffectInstance> instance;
  host::World input{64, 48, 32};

  void SetUp() override { open(kRenderProject); }
  // The main effect at the top of layer 9 of comp 4 in `project`, set up with its values.
  void open(const char* project) {
    host.project = host::parseProject(project, host::installedEffects());
    std::string error;
    instance = host::EffectInstance::bind(host, *hosted.module, 4, 9, 0, error);
    ASSERT_TRUE(instance) << error;
    ASSERT_EQ(effect().call(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
    ASSERT_EQ(effect().call(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
    ASSERT_EQ(host::loadEffectValues(*instance), PF_Err_NONE);
    effect().inData().width = 64;
    effect().inData().height = 48;
  }
  void TearDown() override {
    instance.reset();
    EXPECT_EQ(host.leaks(), "");
    EXPECT_EQ(fl::rendersInFlight.load(), 0);
  }
  host::Effect& effect() { return instance->effect(); }
  host::Stream& stream(MainParam p) {
    return host::findLayer(host.project.items[1].comp, 9)->effects[0].params.at(std::size_t(paramIndex(p) - 1));
  }
  // 0.8 s at 25 fps: an Emitter has made thousands of particles.
  void atParticleTime() {
    PF_InData& in = effect().inData();
    in.time_scale = 100;
    in.time_step = in.local_time_step = 4;
    in.current_time = 80;
  }
  PF_Err render(host::World& output) {
    host::PreRender pre;
    const PF_RenderRequest request{{0, 0, 64, 48}, 0, 15, 0, {}};
    if (const PF_Err err = host::smartPreRender(effect(), request, {64, 48, true}, pre)) return err;
    return host::smartRender(effect(), input.def(), output.def(), &pre);
  }
};

TEST_F(SmartRender, WritesTheWholeOutputAtEveryDepth) {
  for (int32_t depth : {8, 16, 32}) {
    host::World output(64, 48, depth);
    output.fill(0xAB);
    ASSERT_EQ(render(output), PF_Err_NONE) << depth;
    // No particle system: a transparent frame, every byte of every pixel written.
    const std::vector<uint8_t> bytes = output.rowBytes();
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), std::ptrdiff_t(bytes.size())) << depth;
    EXPECT_EQ(output.row(0)[std::size_t(64 * output.bytesPerPixel())], 0xAB) << "the row padding is the host's";
  }
  EXPECT_EQ(host.calls.count("checkout_output"), 3);
}

TEST_F(SmartRender, LayersCheckedOutInPreRenderAreReadAndGivenBack) {
  stream(MainParam::HdriOn).value[0] = 1;
  stream(MainParam::HdriSource).value[0] = 5;
  stream(MainParam::ZBufferLayer).value[0] = 5;
  host::World output(64, 48, 32);
  ASSERT_EQ(render(output), PF_Err_NONE);
  EXPECT_EQ(host.calls.count("checkout_layer_pixels 1"), 1);
  EXPECT_EQ(host.calls.count("checkout_layer_pixels 3"), 1);
  EXPECT_EQ(host.calls.count("checkout_layer_pixels 2"), 0);  // no obstruction layer named
  EXPECT_EQ(host.calls.count("checkin_layer_pixels"), 0);       // the host takes them back itself
  EXPECT_EQ(host.counts.live("layer pixels"), 0);
}

TEST_F(SmartRender, AStopAnswersAtOnce) {
  // Without node effects the build has nothing to poll: the first question is the one after the
  // build, and the render stops there.
  host.abort.fromCall(1);
  host::World stopped(64, 48, 8);
  EXPECT_EQ(render(stopped), PF_Interrupt_CANCEL);
  EXPECT_EQ(host.abort.calls(), 1);
  host.abort.reset();
  host::World output(64, 48, 8);
  EXPECT_EQ(render(output), PF_Err_NONE);
}

// The same effect with an Emitter and a Particle node at 0.8 s: the build computes births and
// particles, asking the host whether to stop as it goes.
struct StoppedWithParticles : SmartRender {
  void SetUp() override { openWithParticles(""); }
  // The Particle node's parameters, after its match name.
  void openWithParticles(const std::string& particle) {
    open((R"({"version": 1, "items": [
      {"id": 2, "type": "solid", "name": "S", "width": 64, "height": 48, "color": [1, 0.5, 0.25, 1]},
      {"id": 4, "type": "comp", "name": "C", "width": 64, "height": 48, "frameRate": 25, "duration": 8, "layers": [
        {"id": 9, "name": "fx", "source": 2, "effects": [{"matchName": "VXFL Flarion"},
          {"matchName": "VXFL Emitter", "params": [{"type": "oneD", "value": 1}, {"type": "oneD", "value": 1},
            {"type": "oneD", "value": 1}, {"type": "oneD", "value": 2000}, {"type": "twoDSpatial", "value": [32, 24]}]},
          {"matchName": "VXFL Particle")" + particle + "}]}]}]}")
             .c_str());
    atParticleTime();
  }
};

TEST_F(StoppedWithParticles, EveryQuestionAnsweredStopEndsTheRenderThere) {
  // Unstopped: particles drawn, and the questions counted.
  host::World output(64, 48, 8);
  ASSERT_EQ(render(output), PF_Err_NONE);
  const std::vector<uint8_t> bytes = output.rowBytes();
  EXPECT_GT(std::count_if(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; }), 64 * 48)
      << "the particles cover the frame's middle";
  const int64_t questions = host.abort.calls();
  // Without node effects there are two: after the build and in the render. The build polls too.
  ASSERT_GT(questions, 2);
  EXPECT_EQ(host.abort.askers().size(), 1u) << "asked from the calling thread only";
  // How many questions the CPU render asks depends on how many bands the calling thread takes,
  // so a later run may finish before its k-th; every run that stops stops at its k-th question.
  // The first two come before the CPU render whatever the threads do.
  for (int64_t k = 1; k <= questions; ++k) {
    host.abort.reset();
    host.abort.fromCall(k);
    host::World stopped(64, 48, 8);
    stopped.fill(0xAB);
    const PF_Err err = render(stopped);
    if (k <= 2 || err != PF_Err_NONE) {
      EXPECT_EQ(err, PF_Interrupt_CANCEL) << k;
      EXPECT_EQ(host.abort.calls(), k) << "nothing asked after the stop";
      EXPECT_EQ(stopped.row(0)[0], 0xAB) << k;
    } else {
      EXPECT_LT(host.abort.calls(), k);
    }
    EXPECT_EQ(host.counts.live("layer pixels"), 0) << k;
  }
  // The rest (the effect's own handles among them) is checked once it is closed.
}

// The exits, with this process's own copy of the effect called directly so that its
// renders-in-flight count can be seen: the host's parameter and suite tables, worlds and snapshot
// of the test's own.
struct Exits : SmartRender {
  static inline PF_Err inputErr = 0, outputErr = 0;
  static inline PF_EffectWorld *inputWorld = nullptr, *outputWorld = nullptr;
  static PF_Err checkoutLayer(PF_ProgPtr, int32_t, PF_EffectWorld** w) {
    *w = inputWorld;
    return inputErr;
  }
  static PF_Err checkin(PF_ProgPtr, int32_t) { return 0; }
  static PF_Err checkoutOutput(PF_ProgPtr, PF_EffectWorld** w) {
    *w = outputWorld;
    return outputErr;
  }
  PF_Err call(fl::Snapshot* snapshot, bool gpu) {
    PF_SmartRenderCallbacks cb{checkoutLayer, checkin, checkoutOutput};
    PF_SmartRenderInput in{};
    in.pre_render_data = snapshot;
    PF_SmartRenderExtra extra{&in, &cb};
    PF_InData data = effect().inData();
    return fl::SmartRender(&data, nullptr, &extra, gpu);
  }
};

TEST_F(Exits, EachExitRestoresTheRendersInFlight) {
  // One thread: the caller runs the first band of the CPU render and asks after it.
  fl::ThreadOptions one;
  one.hardwareThreads = [] { return 1u; };
  fl::ScopedThreadOptions scoped(one);
  host::World output(64, 48, 16);
  fl::Snapshot snapshot;
  snapshot.outputRect[2] = 64, snapshot.outputRect[3] = 48;
  struct Case {
    const char* name;
    PF_Err inputErr, outputErr;
    bool hasOutput, hasSnapshot, gpu, refuseWorldSuite;
    int64_t abortFrom;
    PF_Err expected;
  } cases[] = {
      {"input checkout refused", 7, 0, true, true, false, false, 0, 7},
      {"output checkout refused", 0, 9, true, true, false, false, 0, 9},
      {"no output", 0, 0, false, true, false, false, 0, PF_Err_NONE},
      {"no pre-render data", 0, 0, true, false, false, false, 0, PF_Err_INTERNAL_STRUCT_DAMAGED},
      {"GPU render of a CPU world", 0, 0, true, true, true, false, 0, PF_Err_INTERNAL_STRUCT_DAMAGED},
      {"no world suite", 0, 0, true, true, false, true, 0, PF_Err_INTERNAL_STRUCT_DAMAGED},
      {"stopped after the build", 0, 0, true, true, false, false, 1, PF_Interrupt_CANCEL},
      {"stopped in the CPU render", 0, 0, true, true, false, false, 2, PF_Interrupt_CANCEL},
      {"rendered", 0, 0, true, true, false, false, 0, PF_Err_NONE},
  };
  for (const Case& c : cases) {
    inputErr = c.inputErr, outputErr = c.outputErr;
    inputWorld = input.def();
    outputWorld = c.hasOutput ? output.def() : nullptr;
    host.faults.clear();
    if (c.refuseWorldSuite) host.faults.refuseSuite(kPFWorldSuite);
    host.abort.reset();
    host.abort.fromCall(c.abortFrom);
    output.fill(0xAB);
    EXPECT_EQ(call(c.hasSnapshot ? &snapshot : nullptr, c.gpu), c.expected) << c.name;
    EXPECT_EQ(fl::rendersInFlight.load(), 0) << c.name;
    if (c.abortFrom) {
      EXPECT_EQ(host.abort.calls(), c.abortFrom) << c.name;
    }
    // Only a finished render writes the output: never at a depth it could not read.
    EXPECT_EQ(output.row(0)[0], c.expected == PF_Err_NONE && c.hasOutput ? 0 : 0xAB) << c.name;
  }
}

TEST(LayerContentHash, AgainstTheByteSteps) {
  // FNV-1a 64 from its own start over 8 little-endian bytes a value, then the 64-bit finaliser,
  // written out here byte by byte.
  const auto fnv = [](const std::vector<uint64_t>& words) {
    uint64_t h = 0x655DA7A2BA6CDDCFull;
    for (uint64_t w : words)
      for (int b = 0; b < 8; ++b) h = (h ^ ((w >> (8 * b)) & 0xFF)) * 0x100000001B3ull;
    h ^= h >> 33, h *= 0xFF51AFD7ED558CCDull, h ^= h >> 33, h *= 0xC4CEB9FE1A85EC53ull, h ^= h >> 33;
    return h;
  };
  const auto bits = [](double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    return u;
  };
  fl::Snapshot s;
  s.layerSize[0] = 640, s.layerSize[1] = -0.0f;
  s.downsample[0] = 4;
  fl::FloatImage image;
  image.width = 2, image.height = 1;
  image.pixels = {0.5f, 1, 0, 1, 0.25f, 0, 1, 1};
  EXPECT_EQ(fl::layerContentHash(s, image), fnv({bits(640.0), 0}));  // -0 mixes as 0
  s.layerSource = true;
  const uint64_t pixels = fl::hashBytes64(image.pixels.data(), 32);
  EXPECT_EQ(fl::layerContentHash(s, image), fnv({bits(640.0), 0, 2, 1, bits(0.25), pixels}));
  EXPECT_EQ(fl::layerContentHash(s, fl::FloatImage{}), fnv({bits(640.0), 0, 0, 0, bits(0.25), fl::hashBytes64(nullptr, 0)}));
}

}  // namespace

// Texture particles showing the effect's own layer: smart render packs the input (an orange
// layer) and the cards take its colour.
struct OwnLayerTexture : StoppedWithParticles {
  void SetUp() override {
    openWithParticles(R"(, "params": [{"type": "oneD", "value": 4}, {"type": "layerId", "value": 9}])");
    for (int32_t y = 0; y < input.height(); ++y) {
      auto* p = reinterpret_cast<PF_PixelFloat*>(input.row(y));
      for (int32_t x = 0; x < input.width(); ++x) p[x] = PF_PixelFloat{1.0f, 1.0f, 0.5f, 0.25f};
    }
  }
};

TEST_F(OwnLayerTexture, CardsShowTheLayer) {
  host::World output(64, 48, 32);
  ASSERT_EQ(render(output), PF_Err_NONE);
  int opaque = 0;
  for (int32_t y = 0; y < 48; ++y) {
    const auto* p = reinterpret_cast<const PF_PixelFloat*>(output.row(y));
    for (int32_t x = 0; x < 64; ++x) {
      if (p[x].alpha < 0.999f) continue;
      ++opaque;  // straight colour of a card covering the pixel whole: the layer's
      EXPECT_NEAR(p[x].red, 1.0f, 1e-3f) << x << "," << y;
      EXPECT_NEAR(p[x].green, 0.5f, 1e-3f) << x << "," << y;
      EXPECT_NEAR(p[x].blue, 0.25f, 1e-3f) << x << "," << y;
    }
  }
  EXPECT_GT(opaque, 20);
}

// Two Particle nodes on one Emitter, one showing the own layer (blue), the other a texture-slot
// layer (an orange solid): both are packed into one image, each at its own place. Where cards
// cover a pixel whole its straight colour is a mix of the two, (k, k / 2, 1 - 3k / 4) with k the
// orange share; both show.
TEST_F(SmartRender, OwnLayerAndSlotLayerShareThePackedImage) {
  open(R"({"version": 1, "items": [
    {"id": 2, "type": "solid", "name": "S", "width": 64, "height": 48, "color": [1, 0.5, 0.25, 1]},
    {"id": 4, "type": "comp", "name": "C", "width": 64, "height": 48, "frameRate": 25, "duration": 8, "layers": [
      {"id": 5, "name": "tex", "source": 2},
      {"id": 9, "name": "fx", "source": 2, "effects": [{"matchName": "VXFL Flarion"},
        {"matchName": "VXFL Emitter", "params": [{"type": "oneD", "value": 1}, {"type": "oneD", "value": 1},
          {"type": "oneD", "value": 1}, {"type": "oneD", "value": 2000}, {"type": "twoDSpatial", "value": [32, 24]}]},
        {"matchName": "VXFL Particle", "params": [{"type": "oneD", "value": 4}, {"type": "layerId", "value": 9}]},
        {"matchName": "VXFL Particle", "params": [{"type": "oneD", "value": 4}, {"type": "layerId", "value": 5}]}]}]}]})");
  stream(MainParam::TextureSlot1).value[0] = 5;
  for (int32_t y = 0; y < input.height(); ++y) {
    auto* p = reinterpret_cast<PF_PixelFloat*>(input.row(y));
    for (int32_t x = 0; x < input.width(); ++x) p[x] = PF_PixelFloat{1.0f, 0.0f, 0.0f, 1.0f};
  }
  atParticleTime();
  host::World output(64, 48, 32);
  ASSERT_EQ(render(output), PF_Err_NONE);
  EXPECT_EQ(host.calls.count("checkout_layer_pixels 16"), 1);
  int bluish = 0, orange = 0;
  for (int32_t y = 0; y < 48; ++y) {
    const auto* p = reinterpret_cast<const PF_PixelFloat*>(output.row(y));
    for (int32_t x = 0; x < 64; ++x) {
      if (p[x].alpha < 0.999f) continue;
      const float k = p[x].red;
      EXPECT_NEAR(p[x].green, k / 2, 2e-3f) << x << "," << y;
      EXPECT_NEAR(p[x].blue, 1 - 0.75f * k, 2e-3f) << x << "," << y;
      bluish += k < 0.75f;
      orange += k > 0.999f;
    }
  }
  EXPECT_GT(bluish, 20);
  EXPECT_GT(orange, 20);
}

// Eight Particle nodes, each showing a texture-slot layer of 8192 x 8192 footage: packed, they
// make 2^31 floats, one more than the kernels address. Pre-render learns each layer's size from
// its checkout, so the frame is refused (512, a log line naming the texture by its slot, as the
// user knows it) without any texture layer's pixels being checked out. The files announce that
// size and hold no pixels: pixels read first would come out empty and the frame would render.
TEST_F(SmartRender, TexturesThatCannotBePackedAreRefusedBeforeTheirPixels) {
  fltest::writeText(hosted.dir.file("big.png"), fltest::pngHeaderOnly(8192, 8192));
  std::string items, layers, particles;
  for (int c = 0; c < 8; ++c) {
    const std::string id = std::to_string(20 + c);
    items += R"({"id": )" + id + R"(, "type": "footage", "name": "F)" + id + R"(", "path": ")" +
             hosted.dir.file("big.png") + R"("},)";
    layers += R"({"id": )" + id + R"(, "name": "tex)" + id + R"(", "source": )" + id + R"(, "enabled": false},)";
    particles += R"(, {"matchName": "VXFL Particle", "params": [{"type": "oneD", "value": 4}, {"type": "layerId",
                "value": )" + id + "}]}";
  }
  open((R"({"version": 1, "items": [)" + items + R"(
    {"id": 2, "type": "solid", "name": "S", "width": 64, "height": 48, "color": [1, 0.5, 0.25, 1]},
    {"id": 4, "type": "comp", "name": "C", "width": 64, "height": 48, "frameRate": 25, "duration": 8, "layers": [)" +
        layers + R"(
      {"id": 9, "name": "fx", "source": 2, "effects": [{"matchName": "VXFL Flarion"},
        {"matchName": "VXFL Emitter", "params": [{"type": "oneD", "value": 1}, {"type": "oneD", "value": 1},
          {"type": "oneD", "value": 1}, {"type": "oneD", "value": 200}, {"type": "twoDSpatial", "value": [32, 24]}]})" +
        particles + "]}]}]}")
           .c_str());
  const MainParam slots[] = {MainParam::TextureSlot1, MainParam::TextureSlot2, MainParam::TextureSlot3,
                             MainParam::TextureSlot4, MainParam::TextureSlot5, MainParam::TextureSlot6,
                             MainParam::TextureSlot7, MainParam::TextureSlot8};
  for (int c = 0; c < 8; ++c)
    host::findLayer(host.project.items[9].comp, 9)->effects[0].params.at(std::size_t(paramIndex(slots[c]) - 1)).value[0] =
        20 + c;
  atParticleTime();
  host::World output(64, 48, 32);
  EXPECT_EQ(render(output), PF_Err_INTERNAL_STRUCT_DAMAGED);
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(host.calls.count("checkout_layer " + std::to_string(paramIndex(slots[c])) + " " + std::to_string(16 + c)),
              1)
        << c;
    EXPECT_EQ(host.calls.count("checkout_layer_pixels " + std::to_string(16 + c)), 0) << c;
  }
  const std::vector<std::string> lines = fltest::readLines(hosted.dir.file("Flarion.log"));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("frame not rendered: render build: texture image beyond 32-bit offsets from Texture Slot 8 "
                  "(8192 x 8192)") != std::string::npos;
  }));
}

// Texture particles showing footage in Texture Slot 1, orange in its file.
struct SlotFootage : SmartRender {
  std::string footage = hosted.dir.file("f.png");
  void writeFootage(int32_t width, int32_t height) {
    fltest::writeSolidPng(footage, width, height, fltest::kFootageOrange);
  }
  void openWith(int32_t width, int32_t height) {
    writeFootage(width, height);
    open(fltest::slotFootageProject(footage, 64, 48).c_str());
    host::findLayer(host.project.items[2].comp, 9)
        ->effects[0]
        .params.at(std::size_t(paramIndex(MainParam::TextureSlot1) - 1))
        .value[0] = 5;
    atParticleTime();
  }
  // Pixels cards cover whole in the footage's colour.
  static int orange(host::World& output) {
    int n = 0;
    for (int32_t y = 0; y < output.height(); ++y) {
      const auto* p = reinterpret_cast<const PF_PixelFloat*>(output.row(y));
      for (int32_t x = 0; x < output.width(); ++x)
        n += p[x].alpha > 0.999f && std::fabs(p[x].red - fltest::kFootageOrange[0] / 255.0f) < 2e-3f &&
             std::fabs(p[x].green - fltest::kFootageOrange[1] / 255.0f) < 2e-3f &&
             std::fabs(p[x].blue - fltest::kFootageOrange[2] / 255.0f) < 2e-3f;
    }
    return n;
  }
  // The log's lines that tell of a layer left out.
  std::vector<std::string> leftOut() const {
    std::vector<std::string> found;
    for (const std::string& l : fltest::readLines(hosted.dir.file("Flarion.log")))
      if (l.find("left out of the frame") != std::string::npos) found.push_back(l);
    return found;
  }
};

// Footage 30001 pixels wide: pre-render asks for the layer whole, up to 30000 pixels a side, and
// the host announces and hands over that part of it; the cards show it.
TEST_F(SlotFootage, FootageWiderThanTheRequestShowsWhatWasAnnounced) {
  openWith(30001, 2);
  host::World output(64, 48, 32);
  ASSERT_EQ(render(output), PF_Err_NONE);
  EXPECT_GT(orange(output), 20);
  EXPECT_TRUE(leftOut().empty());
}

// The footage file is rewritten at another size between pre-render and render: its layer comes
// at a size the frame was not laid out for, and is left out, with one log line naming its slot.
TEST_F(SlotFootage, ALayerOfAnotherSizeThanAnnouncedIsLeftOutWithALogLine) {
  openWith(8, 8);
  host::PreRender pre;
  const PF_RenderRequest request{{0, 0, 64, 48}, 0, 15, 0, {}};
  ASSERT_EQ(host::smartPreRender(effect(), request, {64, 48, true}, pre), PF_Err_NONE);
  writeFootage(4, 4);
  host::World output(64, 48, 32);
  ASSERT_EQ(host::smartRender(effect(), input.def(), output.def(), &pre), PF_Err_NONE);
  EXPECT_EQ(orange(output), 0);
  const std::vector<std::string> lines = leftOut();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Texture Slot 1: its layer came at 4 x 4 pixels, not the 8 x 8 pre-render announced; "
                          "left out of the frame"),
            std::string::npos)
      << lines[0];
}

// Pre-render asks for the Z Buffer layer over the effect's output, as a host hands it: a depth
// layer wider than the output comes cut to the part over the output, its left 64 columns, not
// stretched over it. Its columns 0 to 31 are opaque white (the nearest depth: they hide every
// particle), 32 to 63 clear, 64 on white again: the output's left half shows no particle, its
// right half every one it shows with no Z Buffer (stretched, its right half would show none).
TEST_F(SmartRender, AZBufferWiderThanTheOutputIsCutNotStretched) {
  const std::string depth = hosted.dir.file("depth.png");
  std::vector<uint8_t> rgba;
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 128; ++x) {
      const uint8_t v = x < 32 || x >= 64 ? 255 : 0;
      rgba.insert(rgba.end(), {v, v, v, v});
    }
  fltest::writePng(depth, 128, 48, rgba);
  const std::string project = R"({"version": 1, "items": [
    {"id": 2, "type": "solid", "name": "S", "width": 64, "height": 48, "color": [0, 0, 0, 0]},
    {"id": 3, "type": "footage", "name": "D", "path": ")" + depth + R"("},
    {"id": 4, "type": "comp", "name": "C", "width": 64, "height": 48, "frameRate": 25, "duration": 8, "layers": [
      {"id": 5, "name": "depth", "source": 3, "enabled": false},
      {"id": 9, "name": "fx", "source": 2, "effects": [{"matchName": "VXFL Flarion"},
        {"matchName": "VXFL Emitter", "params": [{"type": "oneD", "value": 1}, {"type": "oneD", "value": 1},
          {"type": "oneD", "value": 1}, {"type": "oneD", "value": 2000}, {"type": "twoDSpatial", "value": [32, 24]}]},
        {"matchName": "VXFL Particle"}]}]}]})";
  open(project.c_str());
  atParticleTime();
  // Pixels particles cover in the output's columns [x0, x0 + 32).
  const auto covered = [](host::World& output, int32_t x0) {
    int n = 0;
    for (int32_t y = 0; y < output.height(); ++y)
      for (int32_t x = x0; x < x0 + 32; ++x) n += reinterpret_cast<const PF_PixelFloat*>(output.row(y))[x].alpha > 0;
    return n;
  };
  host::Stream& zBuffer = host::findLayer(host.project.items[2].comp, 9)
                              ->effects[0]
                              .params.at(std::size_t(paramIndex(MainParam::ZBufferLayer) - 1));
  host::World clear(64, 48, 32), hidden(64, 48, 32);
  ASSERT_EQ(render(clear), PF_Err_NONE);
  zBuffer.value[0] = 5;
  ASSERT_EQ(render(hidden), PF_Err_NONE);
  ASSERT_GT(covered(clear, 0), 20);
  ASSERT_GT(covered(clear, 32), 20);
  EXPECT_EQ(covered(hidden, 0), 0);
  EXPECT_EQ(covered(hidden, 32), covered(clear, 32));
}
