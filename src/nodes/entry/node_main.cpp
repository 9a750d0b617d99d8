// The exported entry points of one node effect; FL_NODE_KIND picks the build.
#include <new>

#include "common/pipl.h"
#include "common/registration.h"
#include "nodes/node_effect.h"

namespace {
constexpr fl::NodeBuild kBuild = fl::nodeBuild(fl::NodeKind(FL_NODE_KIND));
static_assert(kBuild.kind != fl::NodeKind::None, "FL_NODE_KIND names no node kind");
constexpr fl::PluginIdentity kIdentity = kBuild.identity;
}  // namespace

FL_EMBED_PIPL(kIdentity);

const fl::PluginIdentity& fl::thisPlugin() { return kIdentity; }

extern "C" __attribute__((visibility("default"))) PF_Err PluginDataEntryFunction2(
    PF_PluginDataPtr inPtr, PF_PluginDataCB2 callback, SPBasicSuite*, const char*, const char*) {
  return fl::describePlugin(inPtr, callback);
}

extern "C" __attribute__((visibility("default"))) PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data,
                                                                    PF_OutData* out_data, PF_ParamDef* params[],
                                                                    PF_LayerDef* output, void* extra) {
  try {
    return fl::dispatchNodeCommand(kBuild, cmd, in_data, out_data, params, output, extra);
  } catch (const std::bad_alloc&) {
    return PF_Err_OUT_OF_MEMORY;
  } catch (...) {
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
}
