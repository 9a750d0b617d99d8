#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/custom_ui.h"
#include "host/effect.h"
#include "host/host.h"
#include "host/module.h"
#include "tools/flarion-host/verbs.h"

namespace flhost {
namespace {

// One custom-UI row of the effect controls, in panel pixels.
constexpr int kRowWidth = 340;
constexpr int kRowHeight = 22;

void usageControls() {
  std::fprintf(stderr, "usage: flarion-host controls MODULE OUTDIR [--scale 1|2] [--theme light|dark]\n");
}

}  // namespace

int controls(int argc, char** argv) {
  if (argc < 2) {
    usageControls();
    return 2;
  }
  const std::string modulePath = argv[0], outDir = argv[1];
  std::vector<double> scales{1.0, 2.0};
  std::vector<host::Theme> themes{host::Theme::Light, host::Theme::Dark};
  bool scaleGiven = false, themeGiven = false;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--scale" && scaleGiven) || (a == "--theme" && themeGiven)) {
      std::fprintf(stderr, "flarion-host: %s is given twice\n", a.c_str());
      usageControls();
      return 2;
    }
    scaleGiven = scaleGiven || a == "--scale";
    themeGiven = themeGiven || a == "--theme";
    if (a == "--scale" && i + 1 < argc) {
      const std::string s = argv[++i];
      if (s != "1" && s != "2") {
        std::fprintf(stderr, "flarion-host: --scale \"%s\": must be 1 or 2\n", s.c_str());
        return 2;
      }
      scales = {s == "1" ? 1.0 : 2.0};
    } else if (a == "--theme" && i + 1 < argc) {
      const std::string t = argv[++i];
      if (t == "light")
        themes = {host::Theme::Light};
      else if (t == "dark")
        themes = {host::Theme::Dark};
      else {
        std::fprintf(stderr, "flarion-host: --theme \"%s\": must be light or dark\n", t.c_str());
        return 2;
      }
    } else {
      std::fprintf(stderr, "flarion-host: %s\n",
                   (a == "--scale" || a == "--theme" ? a + " needs a value" : "unknown option \"" + a + "\"").c_str());
      usageControls();
      return 2;
    }
  }

  if (modulePath.empty() || outDir.empty()) {
    std::fprintf(stderr, "flarion-host: the %s is empty\n", modulePath.empty() ? "module path" : "output folder");
    usageControls();
    return 2;
  }
  host::Host h;
  std::string error;
  auto module = host::Module::load(modulePath, error);
  if (!module) {
    std::fprintf(stderr, "flarion-host: %s\n", error.c_str());
    return 1;
  }
  std::error_code made;
  std::filesystem::create_directories(outDir, made);  // a missing folder is made, as render does
  if (!std::filesystem::is_directory(outDir, made)) {
    std::fprintf(stderr, "flarion-host: cannot make the output folder \"%s\"\n", outDir.c_str());
    return 1;
  }
  host::Effect effect(h, *module);
  if (PF_Err err = effect.call(PF_Cmd_GLOBAL_SETUP)) {
    std::fprintf(stderr, "flarion-host: global set-up failed: %d\n", err);
    return 1;
  }
  if (!(effect.outFlags() & PF_OutFlag_CUSTOM_UI)) {
    std::fprintf(stderr, "flarion-host: %s draws no custom UI\n", module->registration().name.c_str());
    return 1;
  }
  if (PF_Err err = effect.call(PF_Cmd_PARAMS_SETUP)) {
    std::fprintf(stderr, "flarion-host: parameter set-up failed: %d\n", err);
    return 1;
  }
  // The custom-UI row is the first parameter after the input layer.
  const int32_t row = 1;
  int failures = 0;
  for (host::Theme theme : themes) {
    for (double scale : scales) {
      h.ui.setTheme(theme);
      h.ui.scale = scale;
      host::Canvas canvas(kRowWidth, kRowHeight, scale, h.ui.background.red, h.ui.background.green,
                          h.ui.background.blue);
      PF_EventExtra event = host::makeEvent(PF_Event_DRAW, row, PF_Rect{0, 0, kRowWidth, kRowHeight});
      const PF_Err err = host::sendEvent(effect, event, &canvas);
      char scaleText[16];
      std::snprintf(scaleText, sizeof scaleText, "%g", scale);
      const std::string path = outDir + "/" + module->registration().name + "-row" + std::to_string(row) + "-" +
                               (theme == host::Theme::Light ? "light" : "dark") + "@" + scaleText + "x.png";
      if (err != PF_Err_NONE || !(event.evt_out_flags & PF_EO_HANDLED_EVENT)) {
        std::fprintf(stderr, "flarion-host: draw event not handled (result %d)\n", err);
        ++failures;
        continue;
      }
      if (!canvas.writePng(path, error)) {
        std::fprintf(stderr, "flarion-host: %s\n", error.c_str());
        ++failures;
        continue;
      }
      std::printf("%s %dx%d\n", path.c_str(), canvas.pixelWidth(), canvas.pixelHeight());
    }
  }
  effect.params().clear();  // the parameters' values are the host's until the effect goes
  if (const std::string leaks = h.leaks(); !leaks.empty()) {
    std::fprintf(stderr, "flarion-host: the effect left behind: %s\n", leaks.c_str());
    ++failures;
  }
  return failures ? 1 : 0;
}

}  // namespace flhost
