// The frame's lights as the shading passes read them: one FLLight per composition light that
// shines from somewhere, the ambient sum and the built-in key light of a frame without lights,
// and the environment the HDRI layer adds.
#pragma once
#include <vector>

#include "gpu/FLKernelTypes.h"
#include "scene/layer_image.h"
#include "scene/light.h"
#include "scene/main_settings.h"

namespace fl {

// The lights in their order: ambient lights summed into `f.ambient`, every other light an
// FLLight while fewer than FL_MAX_LIGHTS exist (later ones are dropped). Sets
// `f.defaultLight` when no FLLight was made, and a 0.3 grey ambient when the sum is not above
// 0. The lights come back without shadow maps (`sm` -1); the map layout assigns them.
std::vector<FLLight> buildFrameLights(const std::vector<Light>& lights, FLFrame& f);

// Whether some light of the list casts shadows.
bool anyShadowLight(const std::vector<FLLight>& lights);

// The HDRI settings after the lights: off leaves `envRot` the identity; on, an image with
// pixels is projected into `f.sh` (and `f.hdri` set), without one the HDRI colour is added to
// the ambient; either way `envRot` turns by the three rotations.
void setEnvironment(const MainSettings& s, const ImageView& hdri, FLFrame& f);

}  // namespace fl
