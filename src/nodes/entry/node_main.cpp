// The exported entry points of one node effect; FL_NODE_KIND picks the build.
#include "hostapi/entry.h"
#include "nodes/node_effect.h"

namespace {
constexpr fl::NodeBuild kBuild = fl::nodeBuild(fl::NodeKind(FL_NODE_KIND));
// kBuild is computed at compile time, so a kind that yields None stops the build here.
static_assert(kBuild.kind != fl::NodeKind::None, "FL_NODE_KIND names no node kind");
constexpr fl::PluginIdentity kIdentity = kBuild.identity;
}  // namespace

FL_EFFECT_DELIVERABLE(kIdentity);

// C linkage and default visibility export the plain name EffectMain, even where symbols are hidden
// by default.
extern "C" __attribute__((visibility("default"))) PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data,
                                                                    PF_OutData* out_data, PF_ParamDef* params[],
                                                                    PF_LayerDef* output, void* extra) {
  // Dispatch runs as a callable inside guardedCommand, whose result goes back to the host.
  return fl::guardedCommand(
      [&] { return fl::dispatchNodeCommand(kBuild, cmd, in_data, out_data, params, output, extra); });
}
