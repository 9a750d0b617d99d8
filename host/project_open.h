// Opening a project as a host does: the effect modules of a plug-in folder, then every effect
// of the project bound to its module, set up, and given its values from the project
// (checked, completed with defaults, arbitrary data through the effect's unflatten).
#pragma once
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/effect_instance.h"
#include "host/module.h"

namespace host {

class Host;

// The effect modules of a folder by match name, and why each other ".so" in it did not load.
struct PluginFolder {
  std::string path;
  std::map<std::string, std::unique_ptr<Module>> modules;
  std::vector<std::string> failures;  // "Name.so: reason"
};

// False with a reason when the folder does not exist or cannot be read. Modules load in
// name order; a module that fails is listed in `failures`, not an error here.
bool loadPluginFolder(const std::string& folder, PluginFolder& out, std::string& error);

// The installed effects and those of the folder's modules: the match names a project may use.
std::set<std::string> knownEffects(const PluginFolder& plugins);

// Installs every effect module of the folder in the host (match-name order): one effect of each
// is set up (global and parameter set-up, on no layer), so the host learns the parameters of
// every installed effect -- their disk ids and defaults, which scripts address and set and a new
// effect of the kind gets. A module whose set-up fails is not installed. The number installed.
int installPluginEffects(Host& host, const PluginFolder& plugins);

// Every effect of the host's project, in project order, bound to its module, through global
// and parameter set-up and host::loadEffectValues. Throws ProjectError naming the place: an
// effect without a module (with the folder's failures), a set-up that fails, a value the
// effect's parameter refuses. Instances made before an error are freed.
std::vector<std::unique_ptr<EffectInstance>> openEffects(Host& host, const PluginFolder& plugins);

}  // namespace host
