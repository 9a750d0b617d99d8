// Smart pre-render of one effect at a time on its layer, as the host runs it before a render.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/effect.h"
#include "host/effect_instance.h"
#include "host/project.h"
#include "host/smart_render.h"
#include "scene/layer_image.h"
#include "scene/snapshot.h"

namespace flhost {

// Sets the effect's current time to `layerTime` seconds, its time step to one frame of the comp
// and its size, then runs smart pre-render over the whole layer into `pre`. False with a reason
// when the time does not fit the host's 32-bit times or the effect (`matchName` on the layer
// `layerId`) fails. With `gpuData` (what the effect's GPU device set-up stored) the request is
// for a render on the host's OpenCL device 0.
bool preRenderAt(host::Effect& effect, const std::string& matchName, int32_t layerId, double layerTime,
                 double frameRate, const host::InputLayer& layer, host::PreRender& pre, std::string& error,
                 void* gpuData = nullptr);

// The layer's own pixels in the order the effect reads them (blue, green, red, alpha); none for
// a layer without a source (a text layer), which then has the comp's size.
struct LayerPixels {
  std::vector<float> bgra;
  fl::LayerImage image;
  bool solid = false;
};

// False with the reason, as render fails a frame, when the layer has a source that cannot be
// given: footage that cannot be read (`layer 1 "Shapes": cannot read "PATH": cannot open (No such
// file or directory)`), or a comp.
bool layerPixels(const host::Project& project, const host::Comp& comp, const host::Layer& layer, LayerPixels& out,
                 std::string& error);

struct OpenComp;

// A main effect a walk reaches: its instance, its layer, its place in the layer's stack (counting
// from 0, as `outlines` and `snapshot --effect` count, once the effects are set up), and how many
// main effects its layer and its comp hold, whichever layer the walk is narrowed to and whether
// they are switched on, from which the verbs choose their file names.
struct MainEffectAt {
  host::EffectInstance* instance = nullptr;
  const host::Layer* layer = nullptr;
  int32_t effectIndex = 0;
  int32_t onLayer = 0;
  int32_t inComp = 0;
};

// The main effects (`mainEffect`) of the opened comp, or only those on `layerId` when it is not 0,
// in the order of the project's effects, as render reaches them: one switched off is left out, as
// render leaves it out, and said on standard error. Empty after printing why when none is left.
std::vector<MainEffectAt> mainEffectsToWork(const host::Project& project, const OpenComp& opened,
                                            const char* mainEffect, const std::string& projectPath, int64_t layerId);

// The start of the names of a main effect's files: "layer<ID>", with "_e<K>" after it, K its
// place in the stack, where `withEffect`.
std::string mainEffectFileBase(const MainEffectAt& at, bool withEffect);

// Each main effect mainEffectsToWork gives, pre-rendered at frames `first` to `last`: `frame` gets
// the effect, its layer's pixels, the frame and the snapshot the effect handed over; `effectDone`,
// if given, runs once an effect's frames are done. A callback's non-zero status ends the walk with
// it. 1, after printing why, when the comp has no such effect, a layer's pixels cannot be given
// (layerPixels) or a pre-render fails or hands over no snapshot; else 0.
int forEachMainEffectFrame(
    const host::Project& project, const OpenComp& opened, const char* mainEffect, const std::string& projectPath,
    int64_t layerId, int64_t first, int64_t last,
    const std::function<int(const MainEffectAt&, const LayerPixels&, int64_t, const fl::Snapshot&)>& frame,
    const std::function<int(const MainEffectAt&)>& effectDone = {});

}  // namespace flhost
