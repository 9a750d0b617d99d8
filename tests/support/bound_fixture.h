// The fixture effect loaded into a fresh host and bound to a layer of a fixture project, so
// the scene readers run inside a real module against the host's suites.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/effect_instance.h"
#include "host/host.h"
#include "host/module.h"
#include "host/project_file.h"
#include "modules/fixture_effect.h"
#include "support/support.h"

namespace fltest {

class BoundFixture : public ::testing::Test {
 protected:
  void load(const std::string& project, int32_t compId, int32_t layerId) {
    std::set<std::string> known = host::installedEffects();
    known.insert("VXFL Fixture");
    h.project = host::loadProjectFile(fixturePath(project), known);
    std::string error;
    module = host::Module::load(testPluginPath("FixtureEffect"), error);
    ASSERT_TRUE(module) << error;
    bindTo(compId, layerId);
  }
  void bindTo(int32_t compId, int32_t layerId) {
    std::string error;
    instance.reset();
    instance = host::EffectInstance::bind(h, *module, compId, layerId, 0, error);
    ASSERT_TRUE(instance) << error;
    ASSERT_EQ(instance->effect().call(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
  }
  // Runs one request; every handle the readers took must be given back.
  fixture::Request ask(fixture::Request r) {
    EXPECT_EQ(instance->effect().call(PF_Cmd_COMPLETELY_GENERAL, &r), PF_Err_NONE);
    EXPECT_EQ(h.leaks(), "");
    return r;
  }
  host::Comp& comp(int32_t id = 1) { return *host::findComp(h.project, id); }
  host::Layer& layer(int32_t id, int32_t compId = 1) { return *host::findLayer(comp(compId), id); }

  host::Host h;
  std::unique_ptr<host::Module> module;
  std::unique_ptr<host::EffectInstance> instance;
};

}  // namespace fltest
