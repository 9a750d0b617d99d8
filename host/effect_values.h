// An effect instance's parameter values and the project: loading checks the effect's
// streams in the project against the parameters the effect added, completes them with
// the defaults and restores arbitrary data through the effect's unflatten; storing
// flattens the instance's arbitrary data back into the project for saving. Ordinary
// values stay in the project's streams, which checkout reads.
#pragma once
#include <string>
#include <vector>

#include "host/effect_instance.h"
#include "host/project.h"

namespace host {

// After parameter set-up. Bad values throw ProjectError naming the place, e.g.
// "items[2].layers[0].effects[0].params[6].value: "Quality" (index 7) must be a whole
// number from 1 to 5", and change nothing. An error of the effect (4 when it runs out of
// memory) is returned; the project is then as it was and the instance holds no more
// handles than its parameters' values.
PF_Err loadEffectValues(EffectInstance& instance);

// Flattens the instance's arbitrary data into its effect's streams in the project.
PF_Err storeEffectValues(EffectInstance& instance);

// The streams a new effect gets from its parameters' defaults after parameter set-up, and the
// parameter indices of layer parameters that default to the effect's own layer (left 0 here).
std::vector<Stream> newEffectStreams(const ParamStore& store, std::vector<int32_t>& ownLayerParams);

// "items[i].layers[j].effects[k]" of an effect in the project.
std::string effectPlaceText(const Project& p, const EffectPlace& place);

}  // namespace host
