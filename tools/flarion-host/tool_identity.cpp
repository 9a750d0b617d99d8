// The support library's identity when the command line links it directly.
#include "hostapi/identity.h"

namespace {
constexpr fl::PluginIdentity kToolIdentity{"FlarionHost", "VXFL Host Tool", fl::kCategory, fl::kEntryName,
                                           fl::kEffectKind, 13, 28, 8, fl::kVersionText, fl::kPackedVersion,
                                           0, 0, fl::kSupportUrl};
}

const fl::PluginIdentity& fl::thisPlugin() { return kToolIdentity; }
