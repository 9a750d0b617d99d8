/*
 * Prints the three ids into a local buffer whose 96 bytes hold them at full width.
 */
#include "scene/instance_key.h"

#include <cstdio>

namespace fl {

std::string instanceKey(const InstanceId& instance) {
  char key[96];
  std::snprintf(key, sizeof key, "c%ld_l%ld_e%d", long(instance.compItemId), long(instance.layerId),
                int(instance.ownIndex));
  return key;
}

}  // namespace fl
