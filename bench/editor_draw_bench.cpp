// The curve and gradient editors' draw events through the host, for a 340-pixel row with its
// label column: draws per second on one core, the host's cairo drawing and call log included.
#include <benchmark/benchmark.h>

#include "host/arbitrary.h"
#include "host/custom_ui.h"
#include "host/effect.h"
#include "host/host.h"
#include "host/module.h"
#include "host/user_changed.h"
#include "support/support.h"

namespace {

void drawEditor(benchmark::State& state, const char* file, int32_t param, const char* value) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  host::Host h;
  std::string error;
  auto module = host::Module::load(fltest::pluginPath(file), error);
  if (!module) {
    state.SkipWithError(error.c_str());
    return;
  }
  {
    host::Effect effect(h, *module);
    effect.call(PF_Cmd_GLOBAL_SETUP);
    effect.call(PF_Cmd_PARAMS_SETUP);
    host::scanParamValue(effect, param, value);
    host::UiWindow window;
    host::Canvas canvas(340, 170, 1, 0x2323, 0x2323, 0x2323);
    const PF_Rect frame{100, 10, 340, 160};
    for (auto _ : state) {
      PF_EventExtra e = host::makeEvent(PF_Event_DRAW, param, frame);
      host::sendParamEvent(effect, e, window, &canvas);
      benchmark::DoNotOptimize(e.evt_out_flags);
    }
    state.counters["draws/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    effect.params().clear();
  }
}

void BM_DrawCurveEditor(benchmark::State& state) {
  drawEditor(state, "Force", 3, "FL-CURVE 1 0 3 0 1 0 0 0.5 0.5 0 0 1 1 0 0");
}
BENCHMARK(BM_DrawCurveEditor)->Unit(benchmark::kMicrosecond);

void BM_DrawGradientEditor(benchmark::State& state) {
  drawEditor(state, "Particle", 18, "FL-GRADIENT 1 1 3 0 0 0 0 0.5 1 0 0 1 1 1 1");
}
BENCHMARK(BM_DrawGradientEditor)->Unit(benchmark::kMicrosecond);

}  // namespace
