// Scene capture of the example scene: whole captures of the particles layer's instance a second
// (its node effects opened by the host from the built plug-ins), and controller expressions
// evaluated a second by the host's engine (each compiled once, then run per time).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "host/effect_instance.h"
#include "host/host.h"
#include "host/project_file.h"
#include "host/project_open.h"
#include "scene/gather.h"
#include "support/support.h"

namespace {

std::string example() { return fltest::fixturePath("../../examples/scene.json"); }

void Capture(benchmark::State& state) {
  host::Host h;
  host::PluginFolder plugins;
  std::string error;
  if (!host::loadPluginFolder(std::filesystem::path(fltest::pluginPath("Flarion")).parent_path().string(), plugins,
                              error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  h.project = host::loadProjectFile(example(), host::knownEffects(plugins));
  auto instances = host::openEffects(h, plugins);
  host::EffectInstance* main = nullptr;
  for (const auto& i : instances) {
    host::EffectPlace place;
    if (i->place(place) && place.layerId == 6 && host::effectAt(h.project, place)->matchName == "VXFL Flarion")
      main = i.get();
  }
  fl::GatherRequest request;
  request.time = 1;
  request.timeBase.frameDuration = 1.0 / 30;
  request.samples.count = 1;
  request.samples.times[0] = 1;
  int64_t reads = 0;
  for (auto _ : state) {
    fl::SuiteSet suites(&main->effect().inData());
    fl::InstanceId id;
    suites.readInstanceId(id, true);
    fl::Snapshot snapshot;
    fl::FrameSchedule schedule;
    fl::GatherStats stats;
    fl::gatherNodes(suites, id, request, snapshot, schedule, stats);
    reads += stats.valueReads;
    benchmark::DoNotOptimize(snapshot.graphHash());
  }
  state.counters["captures/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["samples/capture"] = double(reads) / double(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(Capture)->Unit(benchmark::kMillisecond);

// The controller's Origin expression: a layer lookup by name, toWorld of its anchor point
// through its parent, and an array result.
void ControllerExpression(benchmark::State& state) {
  host::Host h;
  auto known = host::installedEffects();
  h.project = host::loadProjectFile(example(), known);
  const host::Comp& comp = *host::findComp(h.project, 2);
  const host::Layer& layer = *host::findLayer(comp, 6);
  const host::Stream* origin = nullptr;
  for (const host::LayerEffect& e : layer.effects)
    if (e.matchName == "VXFL Emitter" && e.params.size() > 5 && e.params[4].expressionEnabled) origin = &e.params[4];
  double t = 0, sum = 0;
  for (auto _ : state) {
    sum += h.expressions.evaluate(comp, layer, *origin, t)[0];
    t += 1.0 / 300;
  }
  benchmark::DoNotOptimize(sum);
  if (h.expressions.errorCount()) state.SkipWithError(h.expressions.errors().back().c_str());
  state.counters["evaluations/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ControllerExpression);

}  // namespace

namespace {

// The engine's own cost: an expression that reads only its globals.
void PlainExpression(benchmark::State& state) {
  host::Host h;
  h.project = host::loadProjectFile(example(), host::installedEffects());
  const host::Comp& comp = *host::findComp(h.project, 2);
  const host::Layer& layer = *host::findLayer(comp, 6);
  host::Stream s;
  s.expression = "value + time * 2";
  s.expressionEnabled = true;
  double t = 0, sum = 0;
  for (auto _ : state) {
    sum += h.expressions.evaluate(comp, layer, s, t)[0];
    t += 1.0 / 300;
  }
  benchmark::DoNotOptimize(sum);
  state.counters["evaluations/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(PlainExpression);

// A text the engine has not seen yet at every evaluation: parsing, the split of its last
// statement and compiling, as a project with many different expressions asks for them.
void NewExpressionText(benchmark::State& state) {
  host::Host h;
  h.project = host::loadProjectFile(example(), host::installedEffects());
  const host::Comp& comp = *host::findComp(h.project, 2);
  const host::Layer& layer = *host::findLayer(comp, 6);
  host::Stream s;
  s.expressionEnabled = true;
  double sum = 0;
  static int64_t n = 0;  // across runs too: the engine keeps the texts it has made
  for (auto _ : state) {
    s.expression = "var n=thisComp.layer(\"Emitter Controller\");n.toWorld(n.anchorPoint)[2]+" + std::to_string(n++) + ";";
    sum += h.expressions.evaluate(comp, layer, s, 1)[0];
  }
  benchmark::DoNotOptimize(sum);
  if (h.expressions.errorCount()) state.SkipWithError(h.expressions.errors().back().c_str());
  state.counters["texts/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(NewExpressionText);

}  // namespace
