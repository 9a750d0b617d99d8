// The plug-in folder the verbs load deliverables from.
#pragma once
#include <map>
#include <memory>
#include <string>

#include "host/module.h"

namespace flhost {

// FL_PLUGIN_DIR, else the plugins/ folder of the build this program belongs to.
std::string defaultPluginFolder();

// The effect modules of a folder by match name.
std::map<std::string, std::unique_ptr<host::Module>> loadModules(const std::string& folder);

}  // namespace flhost
