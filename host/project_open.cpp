/*
 * Turns a folder of ".so" files into a map from match name to loaded module, and runs effects from
 * that map. loadPluginFolder comes first, since the other functions only read the PluginFolder it
 * fills. A module that fails to load stops nothing there; its reason waits in `failures` until
 * openEffects meets an effect with no module. openEffects works on host.project, so the project
 * must be in the host before the call.
 */
#include "host/project_open.h"

#include <algorithm>
#include <filesystem>

#include "host/effect_values.h"
#include "host/host.h"
#include "host/project_file.h"

namespace host {
namespace {

// The kind code of an effect deliverable's registration ('eFKT').
constexpr int32_t kEffectKind = 0x65464B54;

}  // namespace

bool loadPluginFolder(const std::string& folder, PluginFolder& out, std::string& error) {
  namespace fs = std::filesystem;
  // Clears results of an earlier call, so after a false return `out` holds the path and no
  // modules.
  out = PluginFolder{};
  out.path = folder;
  std::error_code ec;
  const fs::file_status status = fs::status(folder, ec);
  if (!fs::exists(status)) {
    error = "plug-in folder \"" + folder + "\" does not exist";
    return false;
  }
  if (!fs::is_directory(status)) {
    error = "plug-in folder \"" + folder + "\" is not a folder";
    return false;
  }
  std::vector<fs::path> files;
  // A failed increment also ends the loop, so `ec` is checked again below to avoid taking a
  // partial listing as complete. Only the last extension counts: "a.so.1" has ".1" and is skipped.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".so") files.push_back(it->path());
  if (ec) {
    error = "plug-in folder \"" + folder + "\" cannot be read: " + ec.message();
    return false;
  }
  // Directory order is unspecified. Sorting fixes which duplicate wins: if A.so and B.so share a
  // match name, A.so is kept and B.so goes to `failures`.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::string why;
    auto m = Module::load(file.string(), why);
    const std::string name = file.filename().string();
    if (!m) {
      out.failures.push_back(name + ": " + why);
    } else if (m->registration().kind != kEffectKind) {
      out.failures.push_back(name + ": not an effect");
    } else if (out.modules.count(m->registration().matchName)) {
      out.failures.push_back(name + ": \"" + m->registration().matchName + "\" is already loaded from another module");
    } else {
      // std::move is only a cast here, so the key is still read from `m` before the assignment
      // empties it.
      out.modules[m->registration().matchName] = std::move(m);
    }
  }
  return true;
}

std::set<std::string> knownEffects(const PluginFolder& plugins) {
  std::set<std::string> known = installedEffects();
  for (const auto& [matchName, module] : plugins.modules) known.insert(matchName);
  return known;
}

int installPluginEffects(Host& host, const PluginFolder& plugins) {
  int installed = 0;
  for (const auto& [matchName, module] : plugins.modules) {
    {
      // Its parameter set-up teaches the host the kind's parameters (Host::learnParam).
      Effect effect(host, *module);
      // Parameter set-up is skipped when global set-up fails. Either way the temporary effect is
      // destroyed on leaving this block, before any install.
      if (effect.call(PF_Cmd_GLOBAL_SETUP) != PF_Err_NONE || effect.call(PF_Cmd_PARAMS_SETUP) != PF_Err_NONE) continue;
    }
    host.installEffect(matchName);
    ++installed;
  }
  return installed;
}

std::vector<std::unique_ptr<EffectInstance>> openEffects(Host& host, const PluginFolder& plugins) {
  std::vector<std::unique_ptr<EffectInstance>> instances;
  const Project& p = host.project;
  for (std::size_t i = 0; i < p.items.size(); ++i) {
    if (p.items[i].type != ItemType::Comp) continue;
    const Comp& comp = p.items[i].comp;
    for (std::size_t li = 0; li < comp.layers.size(); ++li) {
      const Layer& layer = comp.layers[li];
      for (std::size_t ei = 0; ei < layer.effects.size(); ++ei) {
        // Counts positions from 0, as ProjectError messages do, whereas bind below takes the item
        // and layer ids.
        const std::string place = "items[" + std::to_string(i) + "].layers[" + std::to_string(li) + "].effects[" +
                                  std::to_string(ei) + "]";
        const std::string& matchName = layer.effects[ei].matchName;
        const auto module = plugins.modules.find(matchName);
        if (module == plugins.modules.end()) {
          std::string why = place + ".matchName: no plug-in for \"" + matchName + "\" in \"" + plugins.path + "\"";
          if (plugins.modules.empty()) why += ", where no module loads";
          for (const std::string& f : plugins.failures) why += "\n  " + f;
          throw ProjectError(why);
        }
        std::string error;
        auto instance = EffectInstance::bind(host, *module->second, p.items[i].id, layer.id, int32_t(ei), error);
        if (!instance) throw ProjectError(place + ": " + error);
        Effect& e = instance->effect();
        PF_Err err = e.call(PF_Cmd_GLOBAL_SETUP);
        if (!err) err = e.call(PF_Cmd_PARAMS_SETUP);
        if (err) throw ProjectError(place + ": \"" + matchName + "\" failed its set-up with error " + std::to_string(err));
        // Runs only after both set-ups returned no error; `err` keeps the code for the message.
        if ((err = loadEffectValues(*instance)))
          throw ProjectError(place + ": \"" + matchName + "\" could not take its values (error " + std::to_string(err) + ")");
        instances.push_back(std::move(instance));
      }
    }
  }
  return instances;
}

}  // namespace host
