// What must hold for any text opened as a project, shared by the bounded mutation run of the
// test suite and the libFuzzer target. The text goes the way render takes a project file:
// the model, then every effect bound to its module with its values checked and loaded.
#pragma once
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "host/effect_values.h"
#include "host/host.h"
#include "host/project_file.h"
#include "host/project_open.h"

namespace projectcheck {

using Instances = std::vector<std::unique_ptr<host::EffectInstance>>;

// Flattens every instance's values into the project and gives its text; empty on an error.
inline std::string savedText(host::Host& h, Instances& instances, std::string& problem) {
  for (auto& instance : instances)
    if (const PF_Err err = host::storeEffectValues(*instance)) {
      problem = "storing the effect values failed with " + std::to_string(err);
      return {};
    }
  return host::projectJson(h.project);
}

// Empty when every property holds, else what failed. A refusal, when the text is refused,
// goes to `refusal`; `h` is a host with no project effects bound.
inline std::string checkProjectInput(host::Host& h, const host::PluginFolder& plugins, const std::string& text,
                                     std::string* refusal = nullptr) {
  const auto known = host::knownEffects(plugins);
  std::string problem;
  try {
    h.project = host::parseProject(text, known);
  } catch (const host::ProjectError& e) {
    if (refusal) *refusal = e.what();
    return *e.what() ? "" : "a refusal without a reason";
  } catch (const std::exception& e) {
    return std::string("reading threw: ") + e.what();
  }
  {
    // A model that loads saves to a text that loads to the same model.
    try {
      if (host::parseProject(host::projectJson(h.project), known).items != h.project.items)
        return "saved and read again, the model differs";
    } catch (const std::exception& e) {
      return std::string("the saved model is refused: ") + e.what();
    }
    Instances instances;
    try {
      instances = host::openEffects(h, plugins);
    } catch (const host::ProjectError& e) {
      if (refusal) *refusal = e.what();
      if (!*e.what()) problem = "a refusal without a reason";
    } catch (const std::exception& e) {
      problem = std::string("opening the effects threw: ") + e.what();
    }
    if (!instances.empty()) {
      // Saved with the effects' values and opened again, every value is the same, byte for byte.
      const std::string saved = savedText(h, instances, problem);
      instances.clear();
      if (problem.empty()) {
        try {
          h.project = host::parseProject(saved, known);
          instances = host::openEffects(h, plugins);
          if (savedText(h, instances, problem) != saved && problem.empty())
            problem = "saved and opened again, the effects' values differ";
        } catch (const std::exception& e) {
          problem = std::string("the saved project is refused: ") + e.what();
        }
      }
    }
  }
  h.project = host::Project{};
  if (const std::string left = h.leaks(); !left.empty() && problem.empty()) problem = "left behind: " + left;
  return problem;
}

}  // namespace projectcheck
