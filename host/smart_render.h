// Smart rendering of one effect: pre-render with its layer checkout, the render on the
// CPU or on a GPU device, and GPU device set-up and set-down. The layer the effect
// checks out (id 0, its input) and the output are worlds the caller owns.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "host/effect.h"
#include "host/worlds.h"
#include "pf_smart.h"

namespace host {

// What the host knows of the input layer when the effect checks it out in pre-render.
struct InputLayer {
  int32_t width = 0;
  int32_t height = 0;
  bool solid = false;  // a layer of one colour everywhere
};

// One layer checkout the effect asked for in pre-render.
struct LayerCheckout {
  int32_t index;
  int32_t checkoutId;
  PF_RenderRequest request;
  int32_t time, timeStep;
  uint32_t timeScale;
};

struct PreRender {
  PF_PreRenderInput input{};
  PF_PreRenderOutput output{};
  std::vector<LayerCheckout> checkouts;
  std::vector<std::vector<uint8_t>> guidMixes;  // the bytes of each GuidMixInPtr call
  // The effect's pre-render data, freed through its deleter exactly once: after the matching
  // smart render, or when the last copy of this record goes without one (a dropped frame).
  std::shared_ptr<void> data;
};

// Command 23 with `request` as the output request; `gpuData` and `framework` say whether
// the render may go to the GPU. Besides the input (id 0) the effect may check out the layers its
// layer parameters name in the project (a bound instance), under any id.
PF_Err smartPreRender(Effect& effect, const PF_RenderRequest& request, const InputLayer& layer, PreRender& result,
                      PF_GPU_Framework framework = PF_GPU_Framework_NONE, uint32_t deviceIndex = 0,
                      const void* gpuData = nullptr);

// Command 24: the effect renders `input` (null: the layer has no pixels) into `output`, with
// the pre-render data of `preRender` (may be null), which is freed afterwards. Another layer
// checked out in pre-render comes as what its checkout announced: its source's pixels within the
// rectangle requested.
PF_Err smartRender(Effect& effect, PF_EffectWorld* input, PF_EffectWorld* output, PreRender* preRender = nullptr);

// Command 31 on a GPU device with GPU worlds.
PF_Err smartRenderGpu(Effect& effect, PF_GPU_Framework framework, uint32_t deviceIndex, const void* gpuData,
                      PF_EffectWorld* input, PF_EffectWorld* output, PreRender* preRender = nullptr);

// Commands 32 and 33. Set-up reports the effect's device data and its out-flags-2.
PF_Err gpuDeviceSetup(Effect& effect, PF_GPU_Framework framework, uint32_t deviceIndex, void*& gpuData,
                      int32_t& outFlags2);
PF_Err gpuDeviceSetdown(Effect& effect, PF_GPU_Framework framework, uint32_t deviceIndex, void* gpuData);

}  // namespace host
