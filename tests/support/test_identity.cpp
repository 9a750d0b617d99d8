// The identity of the support library when a test links it directly.
#include "hostapi/identity.h"

namespace {
constexpr fl::PluginIdentity kTestIdentity{"FlarionTest", "VXFL Test", fl::kCategory, fl::kEntryName,
                                           fl::kEffectKind, 13, 28, 8, fl::kVersionText, fl::kPackedVersion,
                                           0, 0, fl::kSupportUrl};
}

const fl::PluginIdentity& fl::thisPlugin() { return kTestIdentity; }
