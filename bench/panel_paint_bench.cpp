// The panel's full repaint: a 30-node graph (ten rows of Emitter, Particle and Force, wired) at
// 460 x 560 logical pixels and scale 2, with one node selected and a wire hovered. Painting reads
// only the view's snapshot, so the graph is set on the view directly.
#include <benchmark/benchmark.h>

#include <string>

#include "panel/canvas.h"
#include "panel/panel_view.h"
#include "tables/node_kind.h"

namespace {

void PanelRepaint30Nodes(benchmark::State& state) {
  fl::panel::PanelView view(nullptr);
  view.width = 460;
  view.height = 560;
  fl::panel::GraphSnapshot& g = view.snapshot;
  g.valid = true;
  g.compId = g.layerId = 1;
  g.compName = "Fireworks over the harbour";
  g.layerName = "Sparks";
  g.mainIndex = 1;
  const int32_t kinds[3] = {int32_t(fl::NodeKind::Emitter), int32_t(fl::NodeKind::Particle),
                            int32_t(fl::NodeKind::Force)};
  const char* names[3] = {"Emitter", "Particle", "Force"};
  for (int32_t row = 0; row < 10; ++row)
    for (int32_t k = 0; k < 3; ++k) {
      fl::panel::GraphNode n;
      n.kind = kinds[k];
      n.index = 2 + 3 * row + k;
      n.name = std::string(names[k]) + " " + std::to_string(row + 1);
      n.nodeId = 1 + 3 * row + k;
      n.inputId = k == 0 ? 0 : n.nodeId - 1;
      n.panelX = k == 0 ? 20 : (k == 1 ? 26 : 226);
      n.panelY = 20 + 110.0 * row + (k == 0 ? 0 : 55);
      g.nodes.push_back(n);
    }
  view.selection = {2};
  view.normalizeSelection();
  view.hoveredWire = 0;
  fl::panel::Canvas canvas;
  const float scale = 2;
  for (auto _ : state) {
    canvas.resize(int32_t(view.width * scale), int32_t(view.height * scale), scale);
    view.paint(canvas);
    benchmark::DoNotOptimize(canvas.pixels.data());
  }
  const double megapixels = double(canvas.width) * double(canvas.height) / 1e6;
  state.counters["repaints/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["Mpx/s"] = benchmark::Counter(double(state.iterations()) * megapixels, benchmark::Counter::kIsRate);
}
BENCHMARK(PanelRepaint30Nodes)->Unit(benchmark::kMillisecond);

}  // namespace
