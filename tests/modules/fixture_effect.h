// What a test asks of the fixture effect through PF_Cmd_COMPLETELY_GENERAL.
#pragma once
#include <cstdint>

#include "common/suite_set.h"

namespace fixture {

enum Op : int32_t {
  kPluginId = 1,
  kRunScript = 2,
  kShowMessage = 3,
  kInstanceId = 4,   // readInstanceId of this instance
  kFootagePath = 5,  // footagePathOfLayer of layerId in this instance's comp
  kLayerIdAt = 6     // layerIdAt of this instance's own parameter paramIndex at seconds
};

struct Request {
  int32_t op = 0;
  const char* text = nullptr;   // script or message
  bool wantResult = true;       // pass result and error strings to the runner
  bool wantOwnIndex = true;     // kInstanceId
  int32_t layerId = 0;          // kFootagePath
  int32_t paramIndex = 0;       // kLayerIdAt
  double seconds = 0;           // kLayerIdAt
  // answers
  int32_t pluginId = 0;
  bool ok = false;
  fl::InstanceId instance;      // kInstanceId, with ok
  uint32_t layerIdValue = 0;    // kLayerIdAt
  char result[1024] = {};       // script result; kFootagePath: the path
  char error[1024] = {};
};

}  // namespace fixture
