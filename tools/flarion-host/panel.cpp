// flarion-host panel: the node panel opened on a project as a user opens it: the comp made
// active and a layer selected, Window > Flarion chosen, then the events of a file played on its
// window (pointer, wheel, keys, idle calls, the virtual clock, the host's Undo), pictures of the
// window written on request and at the end, and the project saved into the output folder: the
// pictures and the project put in place together once all the verb printed went out.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop_standin.h"
#include "host/general_plugin.h"
#include "host/host.h"
#include "host/project_file.h"
#include "host/project_open.h"
#include "platform/files.h"
#include "tools/flarion-host/args.h"
#include "tools/flarion-host/files_after_output.h"
#include "tools/flarion-host/panel_events.h"
#include "tools/flarion-host/png_file.h"
#include "tools/flarion-host/verbs.h"

namespace flhost {
namespace {

constexpr const char* kUsage =
    "usage: flarion-host panel PROJECT OUTDIR [--comp ID] [--layer ID] [--size WxH] [--dpi N] [--script EVENTS] "
    "[--plugins DIR]\n";
constexpr const char* kPanelMatchName = "VXFL Node Panel";
constexpr const char* kMenuName = "Flarion";
constexpr const char* kMainMatchName = "VXFL Flarion";
constexpr const char* kModuleFile = "FlarionPanel.so";
constexpr int kMaxFinalIdleRounds = 100;  // the panel asking for idle calls without end stops here
constexpr A_long kHostSleepMs = 30;       // the maximum sleep the host offers its idle hooks
constexpr int64_t kMaxClientSize = 4096, kMaxDpi = 960;

struct Options {
  std::string project, outdir, plugins = defaultPluginFolder(), script;
  int64_t compId = 0, layerId = 0;
  int64_t width = 400, height = 500, dpi = 96;
};

bool readSize(const std::string& value, Options& o, std::string& why) {
  const std::size_t x = value.find('x');
  if (x == std::string::npos || !readWhole("--size width", value.substr(0, x), 1, kMaxClientSize, o.width, why) ||
      !readWhole("--size height", value.substr(x + 1), 1, kMaxClientSize, o.height, why)) {
    why = "--size \"" + value + "\": expected WxH, device pixels from 1 to " + std::to_string(kMaxClientSize);
    return false;
  }
  return true;
}

bool parse(int argc, char** argv, Options& o, std::string& why) {
  if (argc < 2 || !*argv[0] || !*argv[1]) {
    why = "a project and an output folder are needed";
    return false;
  }
  o.project = argv[0];
  o.outdir = argv[1];
  const int64_t top = INT32_MAX;
  return readOptions(
      argc, argv, 2, {"--comp", "--layer", "--size", "--dpi", "--script", "--plugins"},
      [&](const std::string& key, const std::string& value) {
        if (key == "--comp") return readWhole(key, value, 1, top, o.compId, why);
        if (key == "--layer") return readWhole(key, value, 1, top, o.layerId, why);
        if (key == "--size") return readSize(value, o, why);
        if (key == "--dpi") return readWhole(key, value, 1, kMaxDpi, o.dpi, why);
        (key == "--script" ? o.script : o.plugins) = value;
        return true;
      },
      why);
}

// The panel's window while it is open, else 0.
uint64_t panelWindow(host::Host& h) {
  const host::WorkspacePanel* p = h.panels.findPanel(kPanelMatchName);
  return p ? p->container : 0;
}

// Events that are messages to the panel's window; they need it open.
bool sendsToWindow(PanelEventKind k) {
  switch (k) {
    case PanelEventKind::Move:
    case PanelEventKind::Press:
    case PanelEventKind::Release:
    case PanelEventKind::DoubleClick:
    case PanelEventKind::RightPress:
    case PanelEventKind::RightRelease:
    case PanelEventKind::Wheel:
    case PanelEventKind::HWheel:
    case PanelEventKind::Key:
    case PanelEventKind::CaptureLost:
    case PanelEventKind::Leave: return true;
    default: return false;
  }
}

// Plays the events on the open panel and writes its pictures.
class Player {
 public:
  Player(host::Host& h, std::string outdir, std::string eventsPath)
      : h_(h), outdir_(std::move(outdir)), eventsPath_(std::move(eventsPath)) {}

  bool failed() const { return failed_; }
  // The pictures written, waiting to be put in place with the project.
  std::vector<host::NewFile>& pictures() { return pictures_; }

  // Chooses Window > Flarion as the user does: the menu updated, then the command.
  bool chooseMenu() {
    for (const host::MenuCommand& c : h_.panels.windowMenu)
      if (c.name == kMenuName) {
        host::updateMenus(h_);
        host::chooseCommand(h_, c.command);
        return true;
      }
    return false;
  }

  void play(const PanelEvent& e) {
    const uint64_t w = panelWindow(h_);
    // The keys held during this event; pointer messages carry Shift and Ctrl in their key state.
    h_.window.keys = ((e.mods & kEventShift) ? uint32_t(FL_KEY_SHIFT) : 0u) |
                     ((e.mods & kEventCtrl) ? uint32_t(FL_KEY_CTRL) : 0u) | ((e.mods & kEventAlt) ? uint32_t(FL_KEY_ALT) : 0u);
    const uintptr_t keyState =
        ((e.mods & kEventShift) ? uintptr_t(FL_MK_SHIFT) : 0) | ((e.mods & kEventCtrl) ? uintptr_t(FL_MK_CONTROL) : 0);
    if (!w && sendsToWindow(e.kind)) {
      // A message for a closed panel is a mistake in the script: stop as a picture of it does.
      std::fprintf(stderr, "flarion-host panel: %s:%d: the panel is not open\n", eventsPath_.c_str(), int(e.line));
      failed_ = true;
      return;
    }
    switch (e.kind) {
      case PanelEventKind::Size:
        h_.panels.panelWidth = e.a;
        h_.panels.panelHeight = e.b;
        h_.window.resize(w, e.a, e.b);
        break;
      case PanelEventKind::Dpi:
        // The window's DPI changes and its client area keeps its device size; the size message tells it.
        h_.window.dpi = h_.window.deviceContextDpi = uint32_t(e.a);
        if (const host::WindowStandIn::Window* win = h_.window.findWindow(w)) h_.window.resize(w, win->width, win->height);
        break;
      case PanelEventKind::Move: pointer(w, FL_MSG_MOUSEMOVE, e, keyState); break;
      case PanelEventKind::Press: pointer(w, FL_MSG_LBUTTONDOWN, e, keyState); break;
      case PanelEventKind::Release: pointer(w, FL_MSG_LBUTTONUP, e, keyState); break;
      case PanelEventKind::DoubleClick: pointer(w, FL_MSG_LBUTTONDBLCLK, e, keyState); break;
      case PanelEventKind::RightPress: pointer(w, FL_MSG_RBUTTONDOWN, e, keyState); break;
      case PanelEventKind::RightRelease: pointer(w, FL_MSG_RBUTTONUP, e, keyState); break;
      case PanelEventKind::Wheel:
        h_.window.send(w, FL_MSG_MOUSEWHEEL, host::wheelParam(e.a, keyState), host::pointParam(x_, y_));
        break;
      case PanelEventKind::HWheel:
        h_.window.send(w, FL_MSG_MOUSEHWHEEL, host::wheelParam(e.a, 0), host::pointParam(x_, y_));
        break;
      case PanelEventKind::Key: h_.window.send(w, FL_MSG_KEYDOWN, uintptr_t(e.a)); break;
      case PanelEventKind::CaptureLost: h_.window.loseCapture(); break;
      case PanelEventKind::Leave: h_.window.pointerLeaves(w); break;
      case PanelEventKind::Idle: idle(); break;
      case PanelEventKind::Advance: h_.window.wait(e.a); break;
      case PanelEventKind::Menu: chooseMenu(); break;
      case PanelEventKind::Front:
      case PanelEventKind::Behind:
        host::setPanelFrontmost(h_, kPanelMatchName, e.kind == PanelEventKind::Front);
        break;
      case PanelEventKind::Undo: h_.undo.undo(h_.project); break;
      case PanelEventKind::Paint: writePicture(e.name, e.line); break;
    }
    h_.window.keys = 0;
  }

  // One idle round, the window painted first when it waits for it, as the host's event loop does.
  void idle() {
    h_.window.paint(panelWindow(h_));
    host::idle(h_, kHostSleepMs);
  }

  // The window painted when it waits for it, and its last frame written as NAME.png.
  void writePicture(const std::string& name, int32_t line) {
    const uint64_t w = panelWindow(h_);
    h_.window.paint(w);
    const host::WindowStandIn::Window* win = h_.window.findWindow(w);
    host::NewFile picture(fl::joinPath(outdir_, name + ".png"));
    std::string why;
    if (!win)
      why = "the panel is not open";
    else if (win->frame.empty())
      why = "the panel's window has not been painted";
    else if (std::string error; !writePng(win->frame, win->frameWidth, win->frameHeight, picture, error))
      why = error;
    if (!why.empty()) {
      const std::string where = line ? eventsPath_ + ":" + std::to_string(line) + ": paint " + name : "the last frame";
      std::fprintf(stderr, "flarion-host panel: %s: %s\n", where.c_str(), why.c_str());
      failed_ = true;
      return;
    }
    std::printf("wrote %s (%d x %d)\n", picture.path().c_str(), win->frameWidth, win->frameHeight);
    pictures_.push_back(std::move(picture));
  }

 private:
  void pointer(uint64_t w, uint32_t message, const PanelEvent& e, uintptr_t keyState) {
    x_ = e.a;
    y_ = e.b;
    h_.window.send(w, message, keyState, host::pointParam(e.a, e.b));
  }

  host::Host& h_;
  std::string outdir_, eventsPath_;
  int32_t x_ = 0, y_ = 0;  // the pointer's last client position, where the wheels turn
  bool failed_ = false;
  std::vector<host::NewFile> pictures_;
};

// The layer to select: the one --layer names, else the comp's first with the main effect (none
// when it has none); false after printing why.
bool pickLayer(host::Comp& c, const Options& o, host::Layer*& layer) {
  layer = nullptr;
  if (o.layerId) {
    layer = host::findLayer(c, int32_t(o.layerId));
    if (!layer) std::fprintf(stderr, "%s: the comp has no layer %lld\n", o.project.c_str(), (long long)o.layerId);
    return layer != nullptr;
  }
  for (host::Layer& l : c.layers)
    for (const host::LayerEffect& e : l.effects)
      if (!layer && e.matchName == kMainMatchName) layer = &l;
  return true;
}

// False after printing why when the output folder cannot take the saved project.
bool outputReady(const Options& o, std::string& saveAs) {
  if (!makeOutputFolder(o.outdir)) return false;
  saveAs = fl::joinPath(o.outdir, "project.json");
  std::error_code ec;
  if (std::filesystem::equivalent(o.project, saveAs, ec)) {
    std::fprintf(stderr, "flarion-host panel: %s is the project itself; the input stays untouched\n", saveAs.c_str());
    return false;
  }
  return true;
}

// Opens the panel, plays the events, writes the last frame and shuts the panel down, handing back
// the pictures written, which wait to be put in place; false after printing why when something
// failed.
bool runPanel(host::Host& h, const Options& o, const std::vector<PanelEvent>& events,
              std::vector<host::NewFile>& pictures) {
  std::string error;
  auto plugin = host::GeneralPlugin::load(h, fl::joinPath(o.plugins, kModuleFile), error);
  if (!plugin) {
    std::fprintf(stderr, "flarion-host panel: %s\n", error.c_str());
    return false;
  }
  Player player(h, o.outdir, o.script);
  bool ok = player.chooseMenu();
  if (!ok) std::fprintf(stderr, "flarion-host panel: the panel added no Window > %s command\n", kMenuName);
  for (std::size_t i = 0; ok && !player.failed() && i < events.size(); ++i) player.play(events[i]);
  if (ok) {
    for (int round = 0; round < kMaxFinalIdleRounds && h.idleRequests > 0; ++round) player.idle();
    if (panelWindow(h)) player.writePicture(kLastFrameName, 0);
  }
  host::shutDown(h);
  plugin.reset();
  std::swap(pictures, player.pictures());
  return ok && !player.failed();
}

}  // namespace

int panel(int argc, char** argv) {
  Options o;
  std::string why;
  if (!parse(argc, argv, o, why)) {
    std::fprintf(stderr, "flarion-host panel: %s\n%s", why.c_str(), kUsage);
    return 2;
  }
  // The whole events file is checked before anything runs or is written.
  std::vector<PanelEvent> events;
  if (!o.script.empty() && !readPanelEvents(o.script, events, why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  host::Host h;
  host::PluginFolder plugins;
  if (!loadProjectForVerb(o.project, o.plugins, h, plugins)) return 1;
  const host::Item* comp = compForVerb(h.project, o.project, o.compId);
  if (!comp) return 1;
  host::Layer* layer = nullptr;
  std::string saveAs;
  if (!pickLayer(host::findItem(h.project, comp->id)->comp, o, layer) || !outputReady(o, saveAs)) return 1;
  // The effects of the folder installed, so the panel's edits and new nodes know their parameters.
  host::installPluginEffects(h, plugins);
  h.project.viewerComp = comp->id;
  if (layer) host::setSelected(h.project, *layer, true);
  h.window.dpi = h.window.deviceContextDpi = uint32_t(o.dpi);
  h.panels.panelWidth = int32_t(o.width);
  h.panels.panelHeight = int32_t(o.height);

  std::vector<host::NewFile> pictures;
  bool ok = runPanel(h, o, events, pictures);
  if (const std::string leaks = h.leaks(); !leaks.empty()) {
    std::fprintf(stderr, "flarion-host panel: left live: %s\n", leaks.c_str());
    ok = false;
  }
  for (const std::string& alert : h.panels.alerts) std::printf("alert: %s\n", alert.c_str());
  const std::vector<std::string> steps = h.undo.steps();
  std::printf("undo steps: %zu\n", steps.size());
  for (const std::string& step : steps) std::printf("  %s\n", step.c_str());
  if (!ok) return 1;
  // Nothing is put in place, the pictures neither, before the last line went out.
  host::NewFile project(saveAs);
  try {
    host::writeProjectFile(h.project, project, host::knownEffects(plugins));
  } catch (const host::ProjectError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::printf("saved %s\n", saveAs.c_str());
  std::vector<host::NewFile*> files;
  for (host::NewFile& picture : pictures) files.push_back(&picture);
  files.push_back(&project);
  return putInPlaceAfterOutput("panel", files) ? 0 : 1;
}

}  // namespace flhost
