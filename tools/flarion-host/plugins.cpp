/*
 * Finds the plug-in folder and loads the effect modules in it into a map that owns them.
 */
#include "tools/flarion-host/plugins.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace flhost {

std::string defaultPluginFolder() {
  if (const char* env = std::getenv("FL_PLUGIN_DIR"); env && *env) return env;
  char exe[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  // readlink writes no terminator, so its count n sets the path's length; zero or an error gives a
  // folder relative to the working directory.
  if (n <= 0) return "plugins";
  // tools/flarion-host/flarion-host inside the build folder, beside plugins/.
  return (std::filesystem::path(std::string(exe, std::size_t(n))).parent_path().parent_path().parent_path() / "plugins")
      .string();
}

std::map<std::string, std::unique_ptr<host::Module>> loadModules(const std::string& folder) {
  std::map<std::string, std::unique_ptr<host::Module>> out;
  std::error_code ec;
  // A folder that cannot be opened sets ec and gives an empty map.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.path().extension() != ".so") continue;
    std::string error;
    auto m = host::Module::load(entry.path().string(), error);
    // Of two modules with one match name, the later visited stays.
    if (m && m->registration().kind == int32_t(0x65464B54)) out[m->registration().matchName] = std::move(m);
  }
  return out;
}

}  // namespace flhost
