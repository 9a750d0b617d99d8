// libFuzzer target for project files: each input is opened as render opens a project (the
// model, then the real effect modules taking their values); any property failure aborts
// with its reason. The modules come from the build's plug-in folder (or FL_PLUGIN_DIR).
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/host/fuzz/project_input_check.h"

namespace {

// libFuzzer keeps the coverage counters of every instrumented library once it is loaded and
// clears them before each input; it cannot forget a library that is unloaded again. The folder
// load closes what it does not keep (the panel, a general plug-in; a module that fails), so
// every module in the folder is pinned for the process's life first and none is ever unmapped.
void pinModules(const std::string& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".so") dlopen(it->path().c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

struct Opened {
  host::Host h;
  host::PluginFolder plugins;
  Opened() {
    const char* env = std::getenv("FL_PLUGIN_DIR");
    const std::string folder = env && *env ? env : FL_FUZZ_PLUGIN_DIR;
    pinModules(folder);
    std::string error;
    if (!host::loadPluginFolder(folder, plugins, error) || plugins.modules.empty()) {
      std::fprintf(stderr, "no effect modules: %s\n", error.c_str());
      std::abort();
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Opened* opened = new Opened;  // one host and one set of modules for the whole run
  const std::string problem = projectcheck::checkProjectInput(
      opened->h, opened->plugins, std::string(reinterpret_cast<const char*>(data), size));
  if (!problem.empty()) {
    std::fprintf(stderr, "project property failed: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
