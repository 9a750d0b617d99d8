// The ParamsFixture test module loaded into a fresh host, with its log in a folder of
// its own, and helpers for reading handles the host holds.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/effect.h"
#include "host/host.h"
#include "support/hosted_module.h"
#include "support/support.h"

namespace fltest {

struct ParamsModule : HostedModule {
  ParamsModule() : HostedModule(testPluginPath("ParamsFixture"), true) {}

  // A new instance after global and parameter set-up.
  std::unique_ptr<host::Effect> instance(PF_Err* setupResult = nullptr) {
    auto e = std::make_unique<host::Effect>(host, *module);
    EXPECT_EQ(e->call(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
    const PF_Err err = e->call(PF_Cmd_PARAMS_SETUP);
    if (setupResult)
      *setupResult = err;
    else
      EXPECT_EQ(err, PF_Err_NONE);
    return e;
  }

  std::vector<uint8_t> bytes(PF_Handle h) {
    if (!h) return {};
    const uint64_t size = host.memory.size(h);
    const auto* p = static_cast<const uint8_t*>(host.memory.lock(h));
    std::vector<uint8_t> out(p, p + size);
    host.memory.unlock(h);
    return out;
  }

  // Handles alive in the host beyond those the instances' stores hold: what a sequence leaked.
  int64_t strayHandles(std::initializer_list<host::Effect*> effects) {
    int64_t held = 0;
    for (host::Effect* e : effects) held += e->params().handlesHeld();
    return host.counts.live("pfhandle") - held;
  }

  std::vector<std::string> logLines() { return readLines(dir.file("Flarion.log")); }
};

}  // namespace fltest
