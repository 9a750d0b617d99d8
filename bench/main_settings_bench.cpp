// Smart pre-render reads the main effect's settings once per frame, 59 checkouts through the
// host: settings records per second, from the example project with animated values.
#include <benchmark/benchmark.h>

#include "host/effect_instance.h"
#include "host/effect_values.h"
#include "host/host.h"
#include "host/module.h"
#include "host/project_file.h"
#include "scene/main_settings.h"
#include "support/support.h"

namespace {

void BM_ReadMainSettings(benchmark::State& state) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  host::Host h;
  std::string error;
  auto module = host::Module::load(fltest::pluginPath("Flarion"), error);
  if (!module) {
    state.SkipWithError(error.c_str());
    return;
  }
  h.project = host::loadProjectFile(fltest::fixturePath("../../examples/main-effect.json"), host::installedEffects());
  auto inst = host::EffectInstance::bind(h, *module, 2, 1, 0, error);
  inst->effect().call(PF_Cmd_GLOBAL_SETUP);
  inst->effect().call(PF_Cmd_PARAMS_SETUP);
  host::loadEffectValues(*inst);
  fl::MainSettings s;
  int32_t t = 0;
  for (auto _ : state) {
    fl::readMainSettings(&inst->effect().inData(), t, 96000, 2400000, &s);
    benchmark::DoNotOptimize(s);
    t = (t + 96000) % (4 * 2400000);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["checkouts/s"] = benchmark::Counter(double(state.iterations()) * 59, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadMainSettings);

}  // namespace
