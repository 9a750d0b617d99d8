// The panel's timed re-read: refreshes a second of a layer with 60 node effects (the graph read
// through AeHost over the headless host's suites, the graph rules and the signature).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "host/effect_values.h"
#include "host/host.h"
#include "host/project_file.h"
#include "host/project_open.h"
#include "panel/ae_host.h"
#include "panel/panel_view.h"
#include "tools/flarion-host/panel_suites.h"
#include "support/support.h"
#include "tables/node_kind.h"

namespace {

void PanelRefresh60Nodes(benchmark::State& state) {
  host::Host h;
  host::PluginFolder plugins;
  std::string error;
  // Installation is tried only once the folder has loaded; a failed load or fewer than nine
  // effects skips the benchmark.
  if (!host::loadPluginFolder(std::filesystem::path(fltest::pluginPath("Flarion")).parent_path().string(), plugins,
                              error) ||
      host::installPluginEffects(h, plugins) < 9) {
    state.SkipWithError(error.c_str());
    return;
  }
  h.project = host::parseProject(R"({"version": 1, "items": [{"id": 1, "type": "comp", "name": "Comp", "width": 100,
      "height": 100, "frameRate": 30, "duration": 1, "layers": [{"id": 1, "name": "Particles"}]}]})",
                                 host::installedEffects());
  h.project.viewerComp = 1;
  // A reference into the project's own containers: adding items or layers while it is in use could
  // leave it dangling.
  host::Layer& layer = h.project.items[0].comp.layers[0];
  host::setSelected(h.project, layer, true);
  // The main effect, then 20 rows of Emitter, Particle and Force, wired and placed.
  const char* names[] = {"VXFL Flarion", "VXFL Emitter", "VXFL Particle", "VXFL Force"};
  // Default streams are made once per kind, and add() copies them for each of the 61 effects.
  std::vector<host::Stream> defaults[4];
  for (int i = 0; i < 4; ++i) defaults[i] = host::newEffectStreams(h, names[i], host::effectLayer(h.project, h.project.items[0].comp, layer));
  auto add = [&](int k, double id, double input, double x, double y) {
    host::LayerEffect e;
    e.matchName = names[k];
    e.params = defaults[k];
    if (k > 0) {
      // The stream list starts at parameter 1, hence at - 1. Id, input, x and y fill four
      // consecutive slots: with at = 3 they would be params[2] to params[5].
      const int32_t at = fl::nodeIdParamIndex(fl::nodeKindOf(e.matchName));
      const double v[4] = {id, input, x, y};
      for (int w = 0; w < 4; ++w) e.params[std::size_t(at - 1 + w)].value[0] = v[w];
    }
    layer.effects.push_back(std::move(e));
  };
  add(0, 0, 0, 0, 0);
  for (int row = 0; row < 20; ++row) {
    // Each row takes three ids: row 0 has 1 to 3 at y = 92, row 19 has 58 to 60 at y = 2676.
    const double y = 92 + 136.0 * row, id = 1 + 3.0 * row;
    add(1, id, 0, 130, y);
    add(2, id + 1, id, 136, y + 68);
    add(3, id + 2, id + 1, 346, y + 68);
  }
  // Runs after the last add() so that the pass covers the whole effect list.
  host::assignEffectUids(h.project);
  flhost::HeldPanelSuites suites(h);
  // Each object here is built on the one before, so the declaration order also makes them go in
  // the reverse order.
  fl::panel::AeHost ae(suites.s);
  fl::panel::PanelView view(&ae);
  view.reload();
  // The main effect is not among the 60. After SkipWithError the timed loop below runs no
  // iterations, so no return is needed.
  if (view.snapshot.nodes.size() != 60) state.SkipWithError("the layer did not read as 60 nodes");
  for (auto _ : state) benchmark::DoNotOptimize(view.refresh());
  state.SetItemsProcessed(state.iterations());
  state.counters["refreshes/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(PanelRefresh60Nodes)->Unit(benchmark::kMicrosecond);

}  // namespace
