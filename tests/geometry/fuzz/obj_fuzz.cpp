// libFuzzer target for the OBJ model reader: any property failure aborts with its reason.
#include <cstdio>
#include <cstdlib>

#include "hostapi/identity.h"
#include "tests/geometry/fuzz/obj_input_check.h"

namespace {
constexpr fl::PluginIdentity kFuzzIdentity{"FlarionFuzz", "VXFL Fuzz", fl::kCategory, fl::kEntryName,
                                           fl::kEffectKind, 13, 28, 8, fl::kVersionText, fl::kPackedVersion,
                                           0, 0, fl::kSupportUrl};
}

// The constant has static storage, so the returned reference stays valid for the whole run.
const fl::PluginIdentity& fl::thisPlugin() { return kFuzzIdentity; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string problem = objcheck::checkObjInput(data, size);
  // An empty string is a pass; otherwise the abort makes libFuzzer stop and save the input that
  // failed.
  if (!problem.empty()) {
    std::fprintf(stderr, "OBJ reader property failed: %s\n", problem.c_str());
    std::abort();
  }
  // Zero lets libFuzzer add the input to its corpus when it reaches new code.
  return 0;
}
