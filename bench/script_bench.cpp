// Scripts the effects schedule run one after another, each in a fresh global of the host's script
// engine: tasks per second of the process's processor time (the scripts run on the engine's own
// thread), and the process's peak resident memory while they ran.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "host/host.h"

namespace {

double processSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The peak resident memory the kernel keeps for the process, restarted, and read.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peakMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word)
    if (word == "VmHWM:") {
      int64_t kib = 0;
      status >> kib;
      return double(kib) / 1024;
    }
  return 0;
}

// A script that schedules `tasks` one-character tasks, then the tasks themselves. The engine's
// thread is started first, outside the measure.
void BM_ScheduledTasks(benchmark::State& state) {
  const int tasks = int(state.range(0));
  const std::string script = "for(var i=0;i<" + std::to_string(tasks) + ";i++)app.scheduleTask('1',0,false);1";
  host::Host h;
  if (!h.scripts.run("1").ok) {
    state.SkipWithError("the script engine did not start");
    return;
  }
  resetPeakMemory();
  for (auto _ : state) {
    const double start = processSeconds();
    host::ScriptOutcome first = h.scripts.run(script);  // then the first task that failed
    if (first.ok)
      host::drainScheduledTasks(h, [&first](const host::ScriptOutcome& o) {
        if (first.ok && !o.ok) first = o;
      });
    state.SetIterationTime(processSeconds() - start);
    if (!first.ok) {
      state.SkipWithError(first.error.c_str());
      return;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * tasks);
  state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(BM_ScheduledTasks)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
