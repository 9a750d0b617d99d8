/*
 * Turns the build's flags and shadow-map count into a flat list of passes, so that callers can
 * walk it without testing the flags again.
 */
#include "render/frame_passes.h"

namespace fl {

std::vector<FramePass> framePasses(const RenderBuild& build) {
  const FLFrame& f = build.frame;
  const int32_t w = f.outW, h = f.outH;
  if (f.outMode == FL_OUT_VOLUME) return {{PassKind::Volume, 0, w, h}};
  std::vector<FramePass> passes;
  if (build.gbufferPass) {
    passes.push_back({PassKind::GBuffer, 0, w, h});
    passes.push_back({PassKind::Occlusion, 0, w, h});
    // The blur flag counts only together with the g-buffer flag.
    if (build.blurPass) {
      passes.push_back({PassKind::Blur, 1, w, h});
      passes.push_back({PassKind::Blur, 0, w, h});
    }
  }
  for (int32_t m = 0; m < f.nSm && m < FL_MAX_SMAPS; ++m)
    passes.push_back({PassKind::ShadowMap, m, f.smap[m].res, f.smap[m].res});
  passes.push_back({PassKind::Composite, 0, w, h});
  return passes;
}

}  // namespace fl
