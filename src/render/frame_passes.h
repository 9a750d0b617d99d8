// The passes of one frame, in the order every renderer runs them: with the Volumetric output
// the volume pass alone; otherwise the g-buffer and occlusion when the build asks for them,
// the blur (horizontal, then vertical) when it asks for that too, every shadow map in turn,
// then the composite. The CPU renderer, the GPU back end and the tests that hold them side by
// side all walk this one list.
#pragma once
#include <cstdint>
#include <vector>

#include "render/render_build.h"

namespace fl {

enum class PassKind : int32_t { Volume, GBuffer, Occlusion, Blur, ShadowMap, Composite };

struct FramePass {
  PassKind kind = PassKind::Composite;
  int32_t arg = 0;                // Blur: 1 horizontal, 0 vertical; ShadowMap: the map's index
  int32_t width = 0, height = 0;  // pixels, or texels of a shadow map
};

std::vector<FramePass> framePasses(const RenderBuild& build);

}  // namespace fl
