// Paints the node panel's states for a person to look at: the real node effects loaded by the
// headless host, a small project made here, AeHost over it, and each state reached through the
// view's own operations (press, move, key, scroll), painted at scales 1, 1.5 and 2 into
// OUTDIR/<state>@<scale>x.png, plus a sheet of the eight kind icons.
//
//   panel-states OUTDIR [PLUGIN_FOLDER]
#include <cairo.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/effect_values.h"
#include "host/host.h"
#include "host/project_file.h"
#include "host/project_open.h"
#include "panel/ae_host.h"
#include "panel/canvas.h"
#include "panel/kind_icons.h"
#include "panel/panel_geometry.h"
#include "panel/panel_view.h"
#include "support/support.h"
#include "tables/node_kind.h"
#include "tables/param_rows.h"
#include "tools/flarion-host/panel_suites.h"

namespace {

using fl::NodeKind;
using fl::panel::Canvas;
using fl::panel::PanelView;

// Cairo borrows the canvas's words here instead of copying them, so the canvas must outlive the
// surface; writing a PNG only reads them, which is why the const can be cast away. The stride of
// width * 4 bytes holds only while rows follow each other without padding.
bool writePng(const Canvas& c, const std::string& path) {
  // The canvas's 0xAARRGGBB words are cairo's ARGB32 pixels, opaque.
  cairo_surface_t* s = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(c.pixels.data())), CAIRO_FORMAT_ARGB32, c.width, c.height,
      c.width * 4);
  // If the surface could not be created, cairo hands back an error object whose status this call
  // returns, so that case gives false as well.
  const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

// The names under which addEffect looks up and creates the effects. Only six kinds have one; the
// icon sheet in main draws eight.
const char* matchName(NodeKind k) {
  switch (k) {
    case NodeKind::Emitter: return "VXFL Emitter";
    case NodeKind::Particle: return "VXFL Particle";
    case NodeKind::Main: return "VXFL Flarion";
    case NodeKind::Force: return "VXFL Force";
    case NodeKind::Auxiliary: return "VXFL Auxiliary";
    case NodeKind::Turbulence: return "VXFL Turbulence";
    default: return "";
  }
}

// One node to put on the layer. `input` is the `id` of the node that feeds it, with 0 for none: in
// main's graph the Particle with id 2 has input 1, the Emitter.
struct NodeSpec {
  NodeKind kind;
  const char* name;
  double id, input, x, y;
  bool on = true;
};

// Appends one node effect to the layer. When the host lacks the effect it returns false before
// touching the layer.
bool addEffect(host::Host& h, const host::Comp& comp, host::Layer& layer, const NodeSpec& n) {
  if (!h.isInstalled(matchName(n.kind))) return false;
  host::LayerEffect e;
  e.matchName = matchName(n.kind);
  e.name = n.name;
  e.active = n.on;
  e.params = host::newEffectStreams(h, e.matchName, host::effectLayer(h.project, comp, layer));
  // The Main effect gets no id, input or position, so the zeros in its spec go unused.
  if (n.kind != NodeKind::Main) {
    // The id, input, x and y are four consecutive parameters. Parameter index p sits at params[p -
    // 1], so a first index of 5 would fill params[4] to params[7].
    const int32_t first = fl::nodeIdParamIndex(n.kind);
    const double values[4] = {n.id, n.input, n.x, n.y};
    for (int32_t i = 0; i < 4; ++i) e.params[size_t(first + i - 1)].value[0] = values[i];
  }
  layer.effects.push_back(std::move(e));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: panel-states OUTDIR [PLUGIN_FOLDER]\n");
    return 2;
  }
  const std::string out = argv[1];
  const std::string pluginDir = argc == 3 ? argv[2] : fltest::pluginFolder();
  std::error_code ec;
  std::filesystem::create_directories(out, ec);

  host::Host h;
  host::PluginFolder plugins;
  std::string error;
  if (!host::loadPluginFolder(pluginDir, plugins, error)) {
    std::fprintf(stderr, "panel-states: %s\n", error.c_str());
    return 1;
  }
  host::installPluginEffects(h, plugins);
  h.project = host::parseProject(R"({"version": 1, "items": [
      {"id": 1, "type": "comp", "name": "Fireworks over the harbour, final", "width": 640, "height": 360,
       "frameRate": 25, "duration": 2, "layers": [{"id": 1, "name": "Sparks"}, {"id": 2, "name": "Plain"}]}]})",
                                 host::installedEffects());
  // This reference points into h.project and is used until the last view is made, so the project
  // must not be replaced, nor its layers moved, after this line.
  host::Layer& layer = *host::findLayer(*host::findComp(h.project, 1), 1);
  // The inputs chain 1 > 2 > 4 > 5 > 6 and leave the Force unconnected. The long name and the
  // switched-off Turbulence put those two cases into the pictures too.
  const std::vector<NodeSpec> graph = {
      {NodeKind::Main, "", 0, 0, 0, 0},
      {NodeKind::Emitter, "Emitter", 1, 0, 30, 40},
      {NodeKind::Particle, "Particle", 2, 1, 36, 150},
      {NodeKind::Force, "Force", 3, 0, 236, 150},
      {NodeKind::Auxiliary, "Auxiliary", 4, 2, 36, 260},
      {NodeKind::Particle, "Trail sparks from the auxiliary emitter", 5, 4, 42, 370},
      {NodeKind::Turbulence, "Turbulence", 6, 5, 242, 370, false},
  };
  for (const NodeSpec& n : graph)
    if (!addEffect(h, *host::findComp(h.project, 1), layer, n)) {
      std::fprintf(stderr, "panel-states: the node effects are not installed from %s\n", pluginDir.c_str());
      return 1;
    }
  // addEffect leaves the uids unset, so this follows the last push.
  host::assignEffectUids(h.project);

  flhost::HeldPanelSuites suites(h);
  fl::panel::AeHost ae(suites.s);
  const float W = 460, H = 520;
  // Sets the viewer's comp and the layer selection in the shared project before reload, so that
  // the new view loads with them. A fresh view per state keeps one state's scroll, drag or lock
  // out of the next.
  const auto makeView = [&](bool layerSelected, int32_t viewerComp) {
    h.project.viewerComp = viewerComp;
    host::setSelected(h.project, layer, layerSelected);
    auto v = std::make_unique<PanelView>(&ae);
    v->width = W;
    v->height = H;
    v->reload();
    return v;
  };

  // A null `reach` means the view is painted just as it loaded. A `viewerComp` of 1 is the id of
  // the comp in the project text above.
  struct State {
    const char* name;
    bool layerSelected;
    int32_t viewerComp;
    std::function<void(PanelView&)> reach;
  };
  // Positions are in the view's own units, before scaling, so one gesture serves all three scales.
  const std::vector<State> states = {
      {"no-layer", false, 0, nullptr},
      {"no-layer-comp-name", false, 1, nullptr},
      {"graph", true, 1, nullptr},
      {"selection", true, 1,
       [](PanelView& v) {
         v.mouseDown(180, 85, 0, 1);  // the Emitter, then Shift on the Force
         v.mouseUp(180, 85, 0);
         v.mouseDown(360, 200, 1, 1);
         v.mouseUp(360, 200, 0);
       }},
      {"hovered-wire", true, 1, [](PanelView& v) { v.mouseMove(148, 145, 0); }},
      {"connect-valid", true, 1,
       [](PanelView& v) {
         // No mouseUp follows, so the drag is still under way when the view is painted; the
         // refused connection and the box selection rely on the same thing.
         v.mouseDown(180, 102, 0, 1);  // the Emitter's output band
         v.mouseMove(200, 420, 0);     // over the second Particle
       }},
      {"connect-refused", true, 1,
       [](PanelView& v) {
         v.mouseDown(180, 102, 0, 1);
         v.mouseMove(360, 200, 0);  // over the Force: an Emitter cannot feed it
       }},
      {"box-selection", true, 1,
       [](PanelView& v) {
         // Dragged leftwards and down: the box spans x 120 to 250 and y 60 to 240.
         v.mouseDown(250, 60, 0, 1);
         v.mouseMove(120, 240, 0);
       }},
      {"help-card", true, 1, [](PanelView& v) { v.mouseDown(v.width - 12, 15, 0, 1); }},
      {"toolbar-tip", true, 1, [](PanelView& v) { v.mouseMove(18, 33 + 37 * 5 + 10, 0); }},
      {"lock-on", true, 1, [](PanelView& v) { v.mouseDown(8, 15, 0, 1); }},
      {"panned", true, 1, [](PanelView& v) { v.scroll(-60, -40); }},
  };
  int failures = 0;
  for (const State& st : states) {
    auto view = makeView(st.layerSelected, st.viewerComp);
    if (st.reach) st.reach(*view);
    for (float scale : {1.0f, 1.5f, 2.0f}) {
      Canvas c;
      // At scale 1.5 the 460 by 520 view needs 690 by 780 pixels; the view keeps its size and the
      // canvas carries the scale.
      c.resize(int32_t(W * scale), int32_t(H * scale), scale);
      view->paint(c);
      char suffix[48];
      // %g drops needless zeros, giving "@1x.png" and "@1.5x.png".
      std::snprintf(suffix, sizeof suffix, "@%gx.png", double(scale));
      const std::string path = out + "/" + st.name + suffix;
      // A failed write is counted and the rest still get painted; the count decides the exit code.
      if (!writePng(c, path)) {
        std::fprintf(stderr, "panel-states: cannot write %s\n", path.c_str());
        ++failures;
      }
    }
    view->pendingActions.clear();  // nothing here is meant to reach the project
  }
  // The icon sheet: the eight kinds in a row on the toolbar's grey, at scale 2.
  Canvas sheet;
  // Eight cells of 40 units at scale 2 make 640 by 80 pixels. The icons are placed at x = 20, 60
  // and so on to 300, the middle of each cell.
  sheet.resize(8 * 40 * 2, 40 * 2, 2);
  sheet.clear(20 / 255.0f, 20 / 255.0f, 20 / 255.0f);
  for (int32_t i = 0; i < 8; ++i)
    fl::panel::drawKindIcon(sheet, fl::panel::kToolbarKinds[i], 20 + 40 * float(i), 20, {0.85f, 0.85f, 0.85f, 1});
  if (!writePng(sheet, out + "/icons@2x.png")) ++failures;
  std::printf("panel states written to %s\n", out.c_str());
  return failures == 0 ? 0 : 1;
}
