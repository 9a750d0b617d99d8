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

class Host;

// After parameter set-up. Bad values throw ProjectError naming the place, e.g.
// "items[2].layers[0].effects[0].params[6].value: "Quality" (index 7) must be a whole
// number from 1 to 5", and change nothing. An error of the effect (4 when it runs out of
// memory) is returned; the project is then as it was and the instance holds no more
// handles than its parameters' values.
PF_Err loadEffectValues(EffectInstance& instance);

// Flattens the instance's arbitrary data into its effect's streams in the project.
PF_Err storeEffectValues(EffectInstance& instance);

// The stream type a parameter's values travel in.
StreamType streamTypeOf(PF_ParamType t);
// Empty when the value suits the parameter, else why not ("must be from 0 to 100").
std::string valueProblem(const Param& p, const StreamValue& v);
// An expression's value on a stream of `type` as the effect is handed it: held to the range the
// parameter was added with, as a host holds an expression's result on a slider, where valueProblem
// refuses a stored value: a slider within its valid range, a popup from 1 to its item count, a
// checkbox from 0 to 1, each colour channel from 0 to 1. Held, not rounded: a popup or checkbox
// between two values is the effect's to read. Angles and points have no range and stay as they are,
// and so does a value that is not a number (no expression gives one) and a stream of another type.
StreamValue heldToParam(const PF_ParamDef& def, StreamType type, StreamValue v);
// The layer an effect sits on, as its defaults need it: a layer parameter that defaults to the
// effect's own layer names `id`, and a point's default, a percentage of the layer, becomes
// layer pixels by its size.
struct EffectLayer {
  int32_t id = 0;
  int32_t width = 0, height = 0;
};
EffectLayer effectLayer(const Project& project, const Comp& comp, const Layer& layer);
// Of the effect at `place`; only the id when its comp or layer is gone.
EffectLayer effectLayer(const Project& project, const EffectPlace& place);

// A stream holding a parameter's default: as a new effect's stream holds it, or, for a project
// saved before the parameter existed (`oldProject`), the value the effect gave such projects.
Stream defaultStream(const Param& p, const EffectLayer& layer, bool oldProject);
// The streams of a new effect of a kind whose parameters the host has learnt, all at their
// defaults; empty for a kind it has not.
std::vector<Stream> newEffectStreams(const Host& host, const std::string& matchName, const EffectLayer& layer);

// "items[i].layers[j].effects[k]" of an effect in the project.
std::string effectPlaceText(const Project& p, const EffectPlace& place);

}  // namespace host
