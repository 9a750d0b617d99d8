// libFuzzer target for draw scenes: each input is read as `flarion-host draw` reads a scene
// file and, when small, built and drawn on the CPU; any property failure aborts with its reason.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/render/fuzz/draw_scene_input_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string problem = drawcheck::checkDrawSceneInput(std::string(reinterpret_cast<const char*>(data), size));
  if (!problem.empty()) {
    std::fprintf(stderr, "draw scene property failed: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
