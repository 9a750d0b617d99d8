// flarion-host press: one of the main effect's buttons, or any button of a node effect, pressed
// on a layer of a project, as the user would in the effect controls; scheduled scripts run
// afterwards (the virtual clock moving on by their delay) and the project is saved with the
// values the press changed. flarion-host script: a script file run against a project, then the
// tasks it scheduled, and the project saved. Either saves nothing when a script fails or is
// stopped by the time limit, or when what it printed did not go out.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/bounded_read.h"
#include "host/effect_instance.h"
#include "host/effect_values.h"
#include "host/host.h"
#include "host/project_file.h"
#include "host/user_changed.h"
#include "host/utf16.h"
#include "tables/main_table.h"
#include "tables/param_rows.h"
#include "host/project_open.h"
#include "tools/flarion-host/args.h"
#include "tools/flarion-host/files_after_output.h"
#include "tools/flarion-host/verbs.h"

namespace flhost {
namespace {

constexpr char kMainMatchName[] = "VXFL Flarion";
constexpr const char* kPressUsage =
    "usage: flarion-host press PROJECT --layer ID (--button reset|browse|state|clear|preset | --effect K --param N)\n"
    "                          [--answer PATH|cancel] [--timeout SECONDS] [--plugins DIR]\n";
constexpr const char* kScriptUsage = "usage: flarion-host script PROJECT FILE [--timeout SECONDS] [--plugins DIR]\n";
constexpr int64_t kMostScriptSeconds = 86400;

// --timeout: whole seconds from 1 to a day.
bool readTimeout(const std::string& value, double& seconds, std::string& why) {
  int64_t n = 0;
  if (!readWhole("--timeout", value, 1, kMostScriptSeconds, n, why)) return false;
  seconds = double(n);
  return true;
}

struct PressOptions {
  std::string project, plugins = defaultPluginFolder();
  int32_t layerId = 0;
  int32_t button = 0;  // the main effect's button
  int32_t effect = 0;  // a node effect's 1-based place on the layer, with its parameter `param`
  int32_t param = 0;
  std::optional<std::string> answer;
  std::optional<double> seconds;  // --timeout
};

int32_t buttonIndex(const std::string& name) {
  if (name == "reset") return fl::paramIndex(fl::MainParam::Reset);
  if (name == "browse") return fl::paramIndex(fl::MainParam::Show);
  if (name == "state") return fl::paramIndex(fl::MainParam::State);
  if (name == "clear") return fl::paramIndex(fl::MainParam::ClearState);
  if (name == "preset") return fl::paramIndex(fl::MainParam::Preset);
  return 0;
}

// False with the reason when the command line is not one press takes.
bool parse(int argc, char** argv, PressOptions& o, std::string& why) {
  if (argc < 1 || !*argv[0]) {
    why = "a project is needed";
    return false;
  }
  o.project = argv[0];
  const bool read = readOptions(
      argc, argv, 1, {"--layer", "--button", "--effect", "--param", "--answer", "--timeout", "--plugins"},
      [&](const std::string& key, const std::string& value) {
        int64_t n = 0;
        if (key == "--layer" || key == "--effect" || key == "--param") {
          if (!readWhole(key, value, 1, INT32_MAX, n, why)) return false;
          (key == "--layer" ? o.layerId : key == "--effect" ? o.effect : o.param) = int32_t(n);
        } else if (key == "--button") {
          if (!(o.button = buttonIndex(value))) {
            why = "--button takes reset, browse, state, clear or preset, not \"" + value + "\"";
            return false;
          }
        } else if (key == "--answer") {
          // Scripts take texts as Unicode: bytes that are not UTF-8 would reach them as no path at all.
          if (host::utf8OfWhole(host::utf16Of(value)) != value) {
            why = "--answer is not UTF-8 text; a dialog answer is a UTF-8 path";
            return false;
          }
          o.answer = value;
        } else if (key == "--timeout") {
          return readTimeout(value, o.seconds.emplace(), why);
        } else {
          o.plugins = value;
        }
        return true;
      },
      why);
  if (!read) return false;
  // A main effect's button by its name, or a node effect's parameter by its place: one or the other.
  if (o.button && (o.effect || o.param))
    why = std::string("--button and ") + (o.effect ? "--effect" : "--param") + " do not go together";
  else if (!o.layerId)
    why = "--layer is needed";
  else if (o.effect && !o.param)
    why = "--param is needed";
  else if (o.param && !o.effect)
    why = "--param needs --effect";
  else if (!o.button && !o.effect)
    why = "--button is needed";
  return why.empty();
}

// Whether any comp of the project has the layer.
bool hasLayer(const host::Project& p, int32_t layerId) {
  for (const host::Item& item : p.items)
    if (item.type == host::ItemType::Comp && host::findLayer(item.comp, layerId)) return true;
  return false;
}

// What a project without the layer is told.
void sayNoLayer(const std::string& project, int32_t layerId) {
  std::fprintf(stderr, "flarion-host: %s: no comp has a layer %d\n", project.c_str(), layerId);
}

// The comp and the effect index of the first main effect on the layer; false when none.
bool findMainEffect(const host::Project& p, int32_t layerId, int32_t& compId, int32_t& effectIndex) {
  for (const host::Item& item : p.items) {
    if (item.type != host::ItemType::Comp) continue;
    const host::Layer* layer = host::findLayer(item.comp, layerId);
    if (!layer) continue;
    for (std::size_t i = 0; i < layer->effects.size(); ++i)
      if (layer->effects[i].matchName == kMainMatchName) {
        compId = item.id;
        effectIndex = int32_t(i);
        return true;
      }
  }
  return false;
}

// A script's text on a line of its own after `head`, whole: a zero character does not end it.
void printLine(std::FILE* to, const char* head, const std::string& text) {
  std::fputs(head, to);
  std::fwrite(text.data(), 1, text.size(), to);
  std::fputc('\n', to);
}

// Runs the scheduled tasks; false (said on stderr) when one failed.
bool tasksRan(host::Host& h) {
  bool ok = true;
  host::drainScheduledTasks(h, [&ok](const host::ScriptOutcome& task) {
    if (!task.ok) {
      printLine(stderr, "flarion-host: scheduled script failed: ", task.error);
      ok = false;
    }
  });
  return ok;
}

// Runs the scheduled tasks after the virtual clock has moved past their delays; false when one failed.
bool runScheduled(host::Host& h) {
  double delay = 0;
  for (const host::ScheduledTask& t : h.scriptModel.pending()) delay = std::max(delay, t.delayMs);
  h.window.nowNs += int64_t(delay * 1e6);
  return tasksRan(h);
}

// The answer of the next dialogs: a path, or "cancel".
std::optional<std::string> dialogAnswer(const std::string& answer) {
  if (answer == "cancel") return std::nullopt;
  return answer;
}

// Saves the project over its file when it loads again with the effects it was read with, once all
// the verb printed went out; false (said on stderr) when it would not or cannot be written or the
// output failed, the file then as it was.
bool saved(const char* verb, const host::Host& h, const std::string& path, const std::set<std::string>& knownEffects) {
  host::NewFile file(path);
  try {
    host::writeProjectFile(h.project, file, knownEffects);
  } catch (const host::ProjectError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return false;
  }
  return putInPlaceAfterOutput(verb, {&file});
}

// Carriage returns start the lines of the host's messages.
void printMessage(std::string message) {
  for (char& c : message)
    if (c == '\r') c = '\n';
  if (!message.empty()) std::printf("%s\n", message.c_str());
}

// A node effect's button: every effect of the project is opened (the press may reach the others
// through the host), the parameter is pressed, and every effect's values are stored. A parameter
// the effect does not have or that is not a button is refused (status 2) before anything runs.
int pressNode(const PressOptions& o) {
  host::Host h;
  if (o.seconds) h.scripts.setTimeLimit(*o.seconds);
  host::PluginFolder plugins;
  if (!loadProjectForVerb(o.project, o.plugins, h, plugins)) return 1;
  host::installPluginEffects(h, plugins);
  if (o.answer) {
    h.scriptModel.answerDialogs({dialogAnswer(*o.answer)});
    h.scriptModel.answerFileDialogs({dialogAnswer(*o.answer)});
  }
  std::string message;
  int status = 0;
  try {
    auto effects = host::openEffects(h, plugins);
    host::EffectInstance* pressed = nullptr;
    for (auto& e : effects) {
      host::EffectPlace place;
      if (host::findEffect(h.project, e->uid(), place) && place.layerId == o.layerId && place.effectIndex + 1 == o.effect)
        pressed = e.get();
    }
    if (!pressed && !hasLayer(h.project, o.layerId)) {
      sayNoLayer(o.project, o.layerId);
      return 1;
    }
    if (!pressed) throw host::ProjectError("layer " + std::to_string(o.layerId) + " has no effect " + std::to_string(o.effect));
    if (o.param >= pressed->effect().params().size()) {
      std::fprintf(stderr, "flarion-host press: effect %d has no parameter %d\n", o.effect, o.param);
      return 2;
    }
    if (const PF_ParamDef& def = pressed->effect().params().at(o.param).def; def.param_type != PF_Param_BUTTON) {
      std::fprintf(stderr, "flarion-host press: parameter %d of effect %d, \"%s\", is not a button\n", o.param,
                   o.effect, def.name);
      return 2;
    }
    PF_Err err = host::userChangedParam(pressed->effect(), o.param, 0.0, &message);
    if (!err && !runScheduled(h)) status = 1;
    for (auto& e : effects) {
      if (!err) err = host::storeEffectValues(*e);
      e->effect().params().clear();
    }
    if (err) {
      std::fprintf(stderr, "flarion-host: the press failed: %d\n", err);
      return 1;
    }
  } catch (const host::ProjectError& e) {
    std::fprintf(stderr, "flarion-host: %s\n", e.what());
    return 1;
  }
  if (status) return status;
  printMessage(message);
  return saved("press", h, o.project, host::knownEffects(plugins)) ? 0 : 1;
}

}  // namespace

int press(int argc, char** argv) {
  PressOptions o;
  std::string why;
  if (!parse(argc, argv, o, why)) {
    std::fprintf(stderr, "flarion-host press: %s\n%s", why.c_str(), kPressUsage);
    return 2;
  }
  if (o.effect) return pressNode(o);
  host::Host h;
  if (o.seconds) h.scripts.setTimeLimit(*o.seconds);
  reportExpressionsOnStderr(h);
  try {
    h.project = host::loadProjectFile(o.project, host::installedEffects());
  } catch (const host::ProjectError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  int32_t compId = 0, effectIndex = -1;
  if (!findMainEffect(h.project, o.layerId, compId, effectIndex)) {
    if (!hasLayer(h.project, o.layerId))
      sayNoLayer(o.project, o.layerId);
    else
      std::fprintf(stderr, "flarion-host: layer %d has no %s\n", o.layerId, kMainMatchName);
    return 1;
  }
  host::PluginFolder plugins;
  std::string folderError;
  if (!host::loadPluginFolder(o.plugins, plugins, folderError)) {
    std::fprintf(stderr, "flarion-host: %s\n", folderError.c_str());
    return 1;
  }
  auto module = plugins.modules.find(kMainMatchName);
  if (module == plugins.modules.end()) {
    std::fprintf(stderr, "flarion-host: no plug-in for \"%s\" in %s\n", kMainMatchName, o.plugins.c_str());
    for (const std::string& f : plugins.failures) std::fprintf(stderr, "  %s\n", f.c_str());
    return 1;
  }
  // A dialog without an answer is cancelled.
  if (o.answer) h.scriptModel.answerDialogs({dialogAnswer(*o.answer)});
  std::string error, message;
  int status = 0;
  {
    auto instance = host::EffectInstance::bind(h, *module->second, compId, o.layerId, effectIndex, error);
    if (!instance) {
      std::fprintf(stderr, "flarion-host: %s\n", error.c_str());
      return 1;
    }
    host::Effect& e = instance->effect();
    PF_Err err = e.call(PF_Cmd_GLOBAL_SETUP);
    if (!err) err = e.call(PF_Cmd_PARAMS_SETUP);
    if (!err) err = host::loadEffectValues(*instance);
    if (!err) err = host::userChangedParam(e, o.button, 0.0, &message);
    if (!err) {
      if (!runScheduled(h)) status = 1;
      err = host::storeEffectValues(*instance);
    }
    if (err) {
      std::fprintf(stderr, "flarion-host: the press failed: %d\n", err);
      status = 1;
    }
    e.params().clear();
  }
  if (status) return status;
  printMessage(message);
  return saved("press", h, o.project, host::installedEffects()) ? 0 : 1;
}

int script(int argc, char** argv) {
  std::string why, pluginFolder = defaultPluginFolder();
  double seconds = host::kScriptSeconds;
  const bool ok = argc >= 2 && *argv[0] && *argv[1] &&
                  readOptions(
                      argc, argv, 2, {"--plugins", "--timeout"},
                      [&](const std::string& key, const std::string& value) {
                        if (key == "--timeout") return readTimeout(value, seconds, why);
                        pluginFolder = value;
                        return true;
                      },
                      why);
  if (!ok) {
    if (why.empty()) why = "a project and a script file are needed";
    std::fprintf(stderr, "flarion-host script: %s\n%s", why.c_str(), kScriptUsage);
    return 2;
  }
  host::Host h;
  h.scripts.setTimeLimit(seconds);
  host::PluginFolder plugins;
  if (!loadProjectForVerb(argv[0], pluginFolder, h, plugins)) return 1;
  // The installed effects: scripts address and set parameters by what their set-up added.
  host::installPluginEffects(h, plugins);
  // A regular file, read up to a bound: a folder, a FIFO or a device is refused at once.
  constexpr std::size_t kMaxScriptBytes = std::size_t(16) << 20;
  std::string text, unread;
  switch (readNamedFile(argv[1], kMaxScriptBytes, text, unread)) {
    case host::ReadResult::Ok: break;
    case host::ReadResult::NotAFile:
    case host::ReadResult::TooLarge:
      std::fprintf(stderr, "flarion-host: %s: %s, not a script\n", argv[1], unread.c_str());
      return 1;
    default: std::fprintf(stderr, "flarion-host: cannot read %s: %s\n", argv[1], unread.c_str()); return 1;
  }
  // A script that fails leaves the tasks it scheduled unrun and the project as it was.
  const host::ScriptOutcome outcome = h.scripts.run(text);
  if (!outcome.ok) {
    printLine(stderr, "flarion-host: script failed: ", outcome.error);
    return 1;
  }
  printLine(stdout, "", outcome.result);
  if (!tasksRan(h)) return 1;
  return saved("script", h, argv[0], host::knownEffects(plugins)) ? 0 : 1;
}

}  // namespace flhost
