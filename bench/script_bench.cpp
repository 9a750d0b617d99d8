// Scripts the effects schedule run one after another, each in a fresh global of the host's script
// engine: tasks per second, and the process's peak resident memory once they have run (run one
// benchmark alone, `--benchmark_filter`, for a peak of its own).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "host/host.h"

namespace {

// A script that schedules `tasks` one-character tasks, then the tasks themselves.
void BM_ScheduledTasks(benchmark::State& state) {
  const int tasks = int(state.range(0));
  const std::string script = "for(var i=0;i<" + std::to_string(tasks) + ";i++)app.scheduleTask('1',0,false);1";
  host::Host h;
  for (auto _ : state) {
    if (!h.scripts.run(script).ok) state.SkipWithError("the script failed");
    for (const host::ScriptOutcome& o : host::drainScheduledTasks(h))
      if (!o.ok) state.SkipWithError(o.error.c_str());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * tasks);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024;
}
BENCHMARK(BM_ScheduledTasks)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
