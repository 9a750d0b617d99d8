// A fresh host with one module loaded, its log kept in a temporary folder of its own.
#pragma once
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "host/host.h"
#include "host/module.h"
#include "support/support.h"

namespace fltest {

struct HostedModule {
  host::Host host;
  TempDir dir;
  ScopedEnv tmp{"TMPDIR", dir.path()};
  std::unique_ptr<host::Module> module;

  // With `fresh`, a copy of the file is loaded, so the module's globals start anew.
  explicit HostedModule(const std::string& path, bool fresh = false) {
    std::string error;
    const std::string file =
        fresh ? freshCopy(path, dir, std::filesystem::path(path).filename().string()) : path;
    module = host::Module::load(file, error);
    if (!module) throw std::runtime_error(error);
  }
};

}  // namespace fltest
