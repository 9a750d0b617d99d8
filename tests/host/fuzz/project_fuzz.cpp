// libFuzzer target for project files: each input is opened as render opens a project (the
// model, then the real effect modules taking their values); any property failure aborts
// with its reason. The modules come from the build's plug-in folder (or FL_PLUGIN_DIR).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/host/fuzz/project_input_check.h"

namespace {

struct Opened {
  host::Host h;
  host::PluginFolder plugins;
  Opened() {
    const char* env = std::getenv("FL_PLUGIN_DIR");
    std::string error;
    if (!host::loadPluginFolder(env && *env ? env : FL_FUZZ_PLUGIN_DIR, plugins, error) || plugins.modules.empty()) {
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
