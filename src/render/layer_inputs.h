// The frame's layer inputs as FLFrame describes them: the stacked texture image of Texture
// particles, the Obstruction layer (a flat layer in the scene hiding what lies behind it) and
// the Z Buffer layer (a depth image hiding particles behind its depths). The build writes only
// sizes, mappings and switches; the pixels reach the renderers apart.
#pragma once
#include <cstdint>

#include "render/render_build.h"

namespace fl {

// The inverse of a 3 x 3 matrix by rows, by cofactors. The identity, with *ok false, when the
// determinant is not finite or not above 1e-20 in magnitude. `ok` may be null.
void invert3x3(const float m[9], float out[9], bool* ok = nullptr);

// The texture layout of the frame (textures not used by any Texture particle are laid out but
// stay off) and whether the image needs mip levels. Throws std::length_error for an image in
// use beyond limits.maxWords floats, whose 32-bit texel offsets would wrap, naming the first
// texture that takes it there (by its name, else its place in in.textures, from 0).
void setFrameTextures(const RenderInput& in, bool anyTexture, bool needMips, const RenderLimits& limits, FLFrame& f,
                      bool& textureMips);

// The obstruction plane and its image mapping, then the z-buffer's size and depth range. A
// layer whose view has a row stride below 4 x width stays off, with a log line.
void setFrameLayers(const RenderInput& in, FLFrame& f);

// Places the z-buffer in the pixels of the buffers actually checked out: the output's origin in
// the effect layer at this downsample, the effect layer's size there, and the z-buffer buffer's
// size and origin. A z-buffer of the effect layer's size is read 1:1 at the origins' offset;
// one of another size is stretched over the effect layer (its width over the layer's width,
// likewise in y), the output's origin taken at that scale.
void placeZBuffer(FLFrame& f, int32_t outOriginX, int32_t outOriginY, int32_t layerW, int32_t layerH, int32_t zbW,
                  int32_t zbH, int32_t zbOriginX, int32_t zbOriginY);

}  // namespace fl
