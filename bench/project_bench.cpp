// Project files are read once per run, stream values thousands of times per frame by scene
// capture: load throughput in bytes and in layers per second, value reads through the suites
// per second.
#include <benchmark/benchmark.h>

#include <string>

#include "aegp_scene.h"
#include "host/host.h"
#include "host/project_file.h"

namespace {

// One comp of `layers` layers, each with a keyed two-dimensional parameter on an effect.
host::Project bigProject(int layers) {
  host::Item comp;
  comp.id = 1;
  comp.type = host::ItemType::Comp;
  comp.comp.width = comp.comp.height = 100;
  for (int i = 0; i < layers; ++i) {
    host::Layer l;
    l.id = i + 1;
    l.name = "layer " + std::to_string(i);
    host::LayerEffect e;
    e.matchName = "VXFL Emitter";
    host::Stream s;
    s.type = host::StreamType::TwoD;
    for (int k = 0; k < 50; ++k) s.keys.push_back({k * 0.04, {k * 1.5, -k * 0.25, 0, 0}, host::Interp::Linear});
    e.params.push_back(s);
    l.effects.push_back(e);
    comp.comp.layers.push_back(l);
  }
  host::Project p;
  p.items.push_back(comp);
  host::assignEffectUids(p);
  return p;
}

void BM_ParseProject(benchmark::State& state) {
  const std::string text = host::projectJson(bigProject(200));
  const auto known = host::installedEffects();
  for (auto _ : state) benchmark::DoNotOptimize(host::parseProject(text, known));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseProject);

// One comp of plain layers over a solid, every tenth the parent of the next, as a large
// project file has them: layers per second.
void BM_LoadLayers(benchmark::State& state) {
  const int layers = int(state.range(0));
  std::string text = R"({"version": 1, "items": [{"id": 1, "type": "solid", "width": 64, "height": 64},
    {"id": 2, "type": "comp", "width": 1920, "height": 1080, "frameRate": 25, "duration": 10, "layers": [)";
  for (int i = 1; i <= layers; ++i)
    text += (i > 1 ? ",\n" : "") + std::string(R"({"id": )") + std::to_string(i) + R"(, "name": "layer )" +
            std::to_string(i) + R"(", "source": 1, "inPoint": 0.5)" +
            (i % 10 != 0 && i < layers ? R"(, "parent": )" + std::to_string(i + 1) : "") + "}";
  text += "]}]}";
  const auto known = host::installedEffects();
  for (auto _ : state) benchmark::DoNotOptimize(host::parseProject(text, known));
  state.SetItemsProcessed(int64_t(state.iterations()) * layers);
  state.counters["layers"] = layers;
}
BENCHMARK(BM_LoadLayers)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One layer with many one-vertex masks: masks per second (their ids are checked once each).
void BM_LoadMasks(benchmark::State& state) {
  const int masks = int(state.range(0));
  std::string text = R"({"version": 1, "items": [{"id": 1, "type": "solid", "width": 64, "height": 64},
    {"id": 2, "type": "comp", "width": 64, "height": 64, "frameRate": 25, "duration": 1, "layers": [
    {"id": 1, "source": 1, "masks": [)";
  for (int i = 1; i <= masks; ++i)
    text +=
        (i > 1 ? ",\n" : "") + std::string(R"({"id": )") + std::to_string(i) + R"(, "vertices": [{"point": [0, 0]}]})";
  text += "]}]}]}";
  const auto known = host::installedEffects();
  for (auto _ : state) benchmark::DoNotOptimize(host::parseProject(text, known));
  state.SetItemsProcessed(int64_t(state.iterations()) * masks);
  state.counters["masks"] = masks;
}
BENCHMARK(BM_LoadMasks)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_StreamValues(benchmark::State& state) {
  host::Host h;
  h.project = bigProject(1);
  int token = 0;
  h.bindings.bind(&token, h.project.items[0].comp.layers[0].effects[0].uid);
  const void* p = nullptr;
  h.basicSuite()->AcquireSuite(kAEGPPFInterfaceSuite, 1, &p);
  const auto* pfi = static_cast<const AEGP_PFInterfaceSuite1*>(p);
  h.basicSuite()->AcquireSuite(kAEGPStreamSuite, 9, &p);
  const auto* st = static_cast<const AEGP_StreamSuite9*>(p);
  AEGP_EffectRefH e = nullptr;
  pfi->AEGP_GetNewEffectForEffect(1, &token, &e);
  AEGP_StreamRefH s = nullptr;
  st->AEGP_GetNewEffectStreamByIndex(1, e, 1, &s);
  int32_t frame = 0;
  for (auto _ : state) {
    const A_Time t{(frame++ % 50) * 96000 + 48000, 2400000};
    AEGP_StreamValue2 v{};
    st->AEGP_GetNewStreamValue(1, s, AEGP_LTimeMode_LayerTime, &t, false, &v);
    benchmark::DoNotOptimize(v.val.two_d.x);
    st->AEGP_DisposeStreamValue(&v);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  st->AEGP_DisposeStream(s);
  h.basicSuite()->AcquireSuite(kAEGPEffectSuite, 4, &p);
  static_cast<const AEGP_EffectSuite4*>(p)->AEGP_DisposeEffect(e);
  for (auto [name, version] : {std::pair{kAEGPPFInterfaceSuite, 1}, {kAEGPStreamSuite, 9}, {kAEGPEffectSuite, 4}})
    h.basicSuite()->ReleaseSuite(name, version);
}
BENCHMARK(BM_StreamValues);

}  // namespace
