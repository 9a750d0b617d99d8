// What a test asks of the fixture effect through PF_Cmd_COMPLETELY_GENERAL.
#pragma once
#include <cstdint>

namespace fixture {

enum Op : int32_t { kPluginId = 1, kRunScript = 2, kShowMessage = 3 };

struct Request {
  int32_t op = 0;
  const char* text = nullptr;   // script or message
  bool wantResult = true;       // pass result and error strings to the runner
  // answers
  int32_t pluginId = 0;
  bool ok = false;
  char result[1024] = {};
  char error[1024] = {};
};

}  // namespace fixture
