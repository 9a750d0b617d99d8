// Shadow settings of a frame and the depth maps seen from its shadowing lights, laid out in the
// work buffer after the per-pixel planes.
#pragma once
#include <cstdint>
#include <vector>

#include "gpu/FLKernelTypes.h"
#include "render/quality.h"
#include "render/render_build.h"
#include "scene/main_settings.h"

namespace fl {

// `shadowsOn`, `shadowType`, `rtSamples`, `smBias` and `smSoftness` from the Shadows settings;
// shadows are on only with a 3D instance to cast them and a light that casts them.
void setShadowSettings(const MainSettings& s, const QualityPreset& q, bool anyInst, bool anyShadowLight, FLFrame& f);

// One map per shadowing spot or parallel light, six around a point light, while FL_MAX_SMAPS
// last: a light that no longer fits gets none, and neither do the lights after it. Each map
// looks from its light over `root`, the instance hierarchy's root box (null: no hierarchy, no
// maps), at the quality row's resolution (point faces at most 1024), and takes res x res floats
// from `firstOffset` on. Makes maps only when `f.shadowsOn` and `f.shadowType` ask for them;
// writes `f.smap`, `f.nSm` and each light's `sm` and `smCount`, and returns the end of the last
// map (`firstOffset` without one). Throws std::length_error when that end is beyond
// `limits.maxWords`.
uint64_t layoutShadowMaps(std::vector<FLLight>& lights, const FLBVHNode* root, const QualityPreset& q,
                          uint64_t firstOffset, const RenderLimits& limits, FLFrame& f);

}  // namespace fl
