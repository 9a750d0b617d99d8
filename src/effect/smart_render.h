// Smart render of the main effect: the snapshot smart pre-render captured becomes the frame's
// request, its layers float images, the frame build's render build an image, rendered on the GPU
// device of a GPU render or on the CPU, and the result the host's output world.
#pragma once
#include <cstddef>
#include <cstdint>

#include "effect/pixel_transfer.h"
#include "pf_effect.h"
#include "pf_smart.h"
#include "scene/snapshot.h"

namespace fl {

// The host's code: 0, a checkout's error, 512 without pre-render data, for a GPU render the
// frame cannot take or when a world's depth cannot be read, 517 when the host asked to stop,
// 4 out of memory.
PF_Err SmartRender(PF_InData* in, PF_OutData* out, PF_SmartRenderExtra* extra, bool gpu);

// The key of the layer's content the frame's births read: the layer's size and, when Path
// emitters read the layer, the input image's size, the downsample and the hash of its pixels.
uint64_t layerContentHash(const Snapshot& snapshot, const FloatImage& input);
// The same over `count` floats of a width x height image held elsewhere (no copy of them).
uint64_t layerContentHash(const Snapshot& snapshot, const float* pixels, std::size_t count, int32_t width,
                          int32_t height);

}  // namespace fl
