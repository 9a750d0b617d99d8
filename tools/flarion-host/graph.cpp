// flarion-host graph: what the node panel shows of a layer, read through the panel's host side
// over the host's suites and repaired by the graph rules as the panel's view does on a reload:
// the layer, its nodes, the wires in their drawing order and the writes still pending.
#include <cstdio>
#include <limits>
#include <string>

#include "host/host.h"
#include "host/project_open.h"
#include "panel/ae_host.h"
#include "panel/graph_rules.h"
#include "panel/panel_view.h"
#include "tools/flarion-host/args.h"
#include "tools/flarion-host/panel_suites.h"
#include "tools/flarion-host/verbs.h"

namespace flhost {
namespace {

constexpr const char* kUsage = "usage: flarion-host graph PROJECT [--comp ID] [--layer ID] [--lock] [--plugins DIR]\n";

struct Options {
  std::string project, plugins;
  int64_t compId = 0, layerId = 0;
  bool lock = false;
};

bool parse(int argc, char** argv, Options& o, std::string& why) {
  if (argc < 1 || !*argv[0]) {
    why = "the project path is missing";
    return false;
  }
  o.project = argv[0];
  o.plugins = defaultPluginFolder();
  std::vector<char*> rest;
  if (!takeSwitches(argc, argv, 1, {{"--lock", &o.lock}}, rest, why)) return false;
  const int64_t top = std::numeric_limits<int32_t>::max();
  const bool ok = readOptions(
      int(rest.size()), rest.data(), 1, {"--comp", "--layer", "--plugins"},
      [&](const std::string& key, const std::string& value) {
        if (key == "--comp") return readWhole(key, value, 1, top, o.compId, why);
        if (key == "--layer") return readWhole(key, value, 1, top, o.layerId, why);
        o.plugins = value;
        return true;
      },
      why);
  if (!ok) return false;
  // A panel is locked on a layer it names.
  if (o.lock && !o.layerId) {
    why = "--lock needs --layer";
    return false;
  }
  return true;
}

std::string list(const std::vector<int32_t>& v) {
  std::string out;
  for (int32_t x : v) out += (out.empty() ? "" : " ") + std::to_string(x);
  return out.empty() ? "none" : out;
}

const char* wireName(fl::panel::WireType t) {
  switch (t) {
    case fl::panel::WireType::SourceToParticle: return "shows";
    case fl::panel::WireType::ModifierToParticle: return "acts on";
    case fl::panel::WireType::ParticleToAuxiliary: return "emits from";
  }
  return "?";
}

void print(const fl::panel::PanelView& view) {
  const fl::panel::GraphSnapshot& g = view.snapshot;
  if (!g.valid) {
    std::printf("no layer with the main effect is shown\n");
    return;
  }
  std::printf("comp %d \"%s\", layer %d \"%s\", main effect %d%s\n", g.compId, g.compName.c_str(), g.layerId,
              g.layerName.c_str(), g.mainIndex, view.locked ? ", locked" : "");
  std::printf("host selection: %s\n", list(g.selected).c_str());
  std::printf("nodes (list index, effect index, kind, name, switch, Node ID, Input ID, position):\n");
  for (std::size_t i = 0; i < g.nodes.size(); ++i) {
    const fl::panel::GraphNode& n = g.nodes[i];
    std::printf("  %zu  %d  %s  \"%s\"  %s  %d  %d  %.0f,%.0f\n", i, n.index, fl::panel::nodeKindName(n.kind).c_str(),
                n.name.c_str(), n.on ? "on" : "off", n.nodeId, n.inputId, n.panelX, n.panelY);
  }
  std::printf("wires:\n");
  for (const fl::panel::Wire& w : fl::panel::allWires(g)) {
    // Every wire reads "to ... from": the Particle shows its source, a modifier acts on its
    // Particle, an Auxiliary emits from its Particle.
    const bool modifier = w.type == fl::panel::WireType::ModifierToParticle;
    const int32_t a = modifier ? w.from : w.to, b = modifier ? w.to : w.from;
    std::printf("  [%d] %s %s [%d] %s\n", a, g.nodes[std::size_t(a)].name.c_str(), wireName(w.type), b,
                g.nodes[std::size_t(b)].name.c_str());
  }
  std::printf("pending writes: Node ID %s; Input ID %s; position %s\n", list(view.pendingNodeIds).c_str(),
              list(view.pendingInputIds).c_str(), list(view.pendingPositions).c_str());
}

}  // namespace

int graph(int argc, char** argv) {
  Options o;
  std::string why;
  if (!parse(argc, argv, o, why)) {
    std::fprintf(stderr, "flarion-host graph: %s\n%s", why.c_str(), kUsage);
    return 2;
  }
  host::Host h;
  host::PluginFolder plugins;
  if (!loadProjectForVerb(o.project, o.plugins, h, plugins)) return 1;
  const host::Item* comp = compForVerb(h.project, o.project, o.compId);
  if (!comp) return 1;
  host::installPluginEffects(h, plugins);
  h.project.viewerComp = comp->id;
  {
    HeldPanelSuites suites(h);
    fl::panel::AeHost ae(suites.s);
    fl::panel::PanelView view(&ae);
    host::Comp& c = host::findItem(h.project, comp->id)->comp;
    host::Layer* layer = o.layerId ? host::findLayer(c, int32_t(o.layerId)) : nullptr;
    if (o.layerId && !layer) {
      std::fprintf(stderr, "%s: comp %d has no layer %lld\n", o.project.c_str(), comp->id, (long long)o.layerId);
      return 1;
    }
    if (o.lock) {
      // As if the user had locked the panel on this layer earlier.
      view.snapshot.compId = comp->id;
      view.snapshot.layerId = layer->id;
      view.locked = true;
    } else if (layer) {
      host::setSelected(h.project, *layer, true);
    } else {
      for (host::Layer& l : c.layers) host::setSelected(h.project, l, true);  // the first with the main effect
    }
    view.reload();
    print(view);
  }
  const std::string leaks = h.leaks();
  if (!leaks.empty()) {
    std::fprintf(stderr, "flarion-host graph: left live: %s\n", leaks.c_str());
    return 1;
  }
  return 0;
}

}  // namespace flhost
