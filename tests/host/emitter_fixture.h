// The main-effect example's project, whose layer "Particles" carries the Emitter whose streams the
// expression tests give their texts.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/layer_xform.h"
#include "host/project_file.h"
#include "support/support.h"

class EmitterFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    h.project = host::loadProjectFile(fltest::fixturePath("../../examples/main-effect.json"), host::installedEffects());
    comp = host::findComp(h.project, 2);
    ASSERT_NE(comp, nullptr);
    layer = host::findLayer(*comp, 1);
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->effects.at(1).matchName, "VXFL Emitter");
  }
  // The Emitter's stream by its place in its list.
  host::Stream& stream(int which) { return layer->effects.at(1).params.at(std::size_t(which)); }
  void set(int which, const std::string& text) {
    stream(which).expression = text;
    stream(which).expressionEnabled = !text.empty();
  }
  // The layer's position, made its own stream to carry an expression.
  host::Stream& positionStream() {
    const int32_t number = host::transformStreamNamed("position")->number;
    return layer->transform[number] = host::transformStream(*layer, number);
  }
  std::string lastError() const {
    const auto e = h.expressions.errors();
    return e.empty() ? "" : e.back();
  }

  std::vector<std::string> reports;  // before the host, which may hold a function that fills it
  host::Host h;
  host::Comp* comp = nullptr;
  host::Layer* layer = nullptr;
};
