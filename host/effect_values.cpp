/*
 * Moves parameter values between an effect's streams in the project and the running effect.
 * Loading checks the saved streams, passes arbitrary data to the effect, fills in defaults for
 * parameters without a stream, then writes the effect's arbitrary data back into the project.
 * Stream i belongs to parameter i + 1, because parameter 0 is the input layer. Project data that
 * does not suit the effect throws ProjectError with its place, while a failing effect call comes
 * back as PF_Err. The effect must have added its parameters before loading.
 */
#include "host/effect_values.h"

#include <cmath>
#include <sstream>

#include "host/arbitrary.h"
#include "host/host.h"
#include "host/layer_pixels.h"
#include "host/project_file.h"

namespace host {
namespace {

// Streams print six significant digits without trailing zeros, so 0.5 reads "0.5" where
// std::to_string would give "0.500000".
std::string numberText(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

const char* streamTypeName(StreamType t) {
  switch (t) {
    case StreamType::NoData: return "noData";
    case StreamType::OneD: return "oneD";
    case StreamType::TwoD: return "twoD";
    case StreamType::TwoDSpatial: return "twoDSpatial";
    case StreamType::ThreeD: return "threeD";
    case StreamType::ThreeDSpatial: return "threeDSpatial";
    case StreamType::Color: return "color";
    case StreamType::Arbitrary: return "arbitrary";
    case StreamType::LayerId: return "layerId";
    case StreamType::MaskId: return "maskId";
  }
  return "?";
}

const char* kindName(PF_ParamType t) {
  switch (t) {
    case PF_Param_LAYER: return "a layer";
    case PF_Param_ANGLE: return "an angle";
    case PF_Param_CHECKBOX: return "a checkbox";
    case PF_Param_COLOR: return "a colour";
    case PF_Param_POINT: return "a point";
    case PF_Param_POPUP: return "a popup";
    case PF_Param_FLOAT_SLIDER: return "a slider";
    case PF_Param_ARBITRARY_DATA: return "arbitrary data";
    case PF_Param_PATH: return "a path";
    case PF_Param_BUTTON: return "a button";
    case PF_Param_GROUP_START:
    case PF_Param_GROUP_END: return "a group";
    default: return "without data";
  }
}

// A point is also accepted as plain twoD; other parameters take only the type streamTypeOf gives.
bool fits(PF_ParamType t, StreamType s) {
  return s == streamTypeOf(t) || (t == PF_Param_POINT && s == StreamType::TwoD);
}

std::string paramLabel(const Param& p, int32_t index) {
  return "\"" + std::string(p.def.name) + "\" (index " + std::to_string(index) + ")";
}

// Throws at the first mismatch. The place counts streams from 0 and the label counts parameters
// with the input layer, so params[2] is reported with index 3.
void checkStream(const Param& p, int32_t index, const Stream& s, const std::string& place) {
  const std::string label = paramLabel(p, index);
  if (!fits(p.def.param_type, s.type))
    throw ProjectError(place + ".type: " + label + " is " + kindName(p.def.param_type) + "; expected \"" +
                       streamTypeName(streamTypeOf(p.def.param_type)) + "\", found \"" + streamTypeName(s.type) +
                       "\"");
  // A type with a value count of 0 has no numbers to hold against the parameter's range.
  if (valueCount(s.type) == 0) return;
  // A stream with keyframes never shows its plain value.
  if (const std::string why = s.keys.empty() ? valueProblem(p, s.value) : ""; !why.empty()) throw ProjectError(place + ".value: " + label + " " + why);
  for (std::size_t k = 0; k < s.keys.size(); ++k)
    if (const std::string why = valueProblem(p, s.keys[k].value); !why.empty())
      throw ProjectError(place + ".keys[" + std::to_string(k) + "].value: " + label + " " + why);
}

// Looks the effect up by uid on each call and fills in place. The pointer leads into the project's
// own data, so it must not be kept across changes to the layer's effects. The cast is sound
// because p is a non-const project.
LayerEffect* boundEffect(EffectInstance& instance, EffectPlace& place) {
  Project& p = Host::current().project;
  if (!instance.place(place)) return nullptr;
  return const_cast<LayerEffect*>(effectAt(p, place));
}

}  // namespace

// The stream type a parameter's values travel in.
StreamType streamTypeOf(PF_ParamType t) {
  switch (t) {
    case PF_Param_LAYER: return StreamType::LayerId;
    case PF_Param_ANGLE:
    case PF_Param_CHECKBOX:
    case PF_Param_POPUP:
    case PF_Param_FLOAT_SLIDER: return StreamType::OneD;
    case PF_Param_COLOR: return StreamType::Color;
    case PF_Param_POINT: return StreamType::TwoDSpatial;
    case PF_Param_PATH: return StreamType::MaskId;
    case PF_Param_ARBITRARY_DATA: return StreamType::Arbitrary;
    // Groups, buttons and the like still get a stream, without data, which keeps stream positions
    // in step with parameter indexes.
    default: return StreamType::NoData;
  }
}

// Empty when the value suits the parameter, else why not.
std::string valueProblem(const Param& p, const StreamValue& v) {
  const PF_ParamDefUnion& u = p.def.u;
  switch (p.def.param_type) {
    case PF_Param_FLOAT_SLIDER:
      if (!(v[0] >= u.fs_d.valid_min && v[0] <= u.fs_d.valid_max))  // NaN too
        return "must be from " + numberText(u.fs_d.valid_min) + " to " + numberText(u.fs_d.valid_max);
      return "";
    case PF_Param_CHECKBOX:
      return v[0] == 0 || v[0] == 1 ? "" : "must be 0 or 1";
    case PF_Param_POPUP:
      // NaN differs from its own floor and infinity exceeds num_choices, so both are refused. With
      // 3 choices, 3 passes while 0, 2.5 and 4 fail.
      if (v[0] != std::floor(v[0]) || v[0] < 1 || v[0] > u.pd.num_choices)
        return "must be a whole number from 1 to " + std::to_string(u.pd.num_choices);
      return "";
    case PF_Param_COLOR:
      for (double c : v)
        if (!(c >= 0 && c <= 1)) return "channels must be from 0 to 1";
      return "";
    default:
      // Tests every element of v, including those the parameter's type does not use.
      for (double c : v)
        if (!std::isfinite(c)) return "must be finite";
      return "";
  }
}

// Clamps where valueProblem would refuse, and does not round: with 3 popup choices 7 becomes 3,
// but 2.5 stays 2.5. A value of another stream type, such as twoD for a point, is returned
// unchanged.
StreamValue heldToParam(const PF_ParamDef& def, StreamType type, StreamValue v) {
  const auto hold = [](double& x, double lo, double hi) {
    // An empty range leaves the value alone, as for a popup with 0 choices, whose range would be 1
    // to 0.
    if (lo <= hi) x = x < lo ? lo : x > hi ? hi : x;  // NaN compares false both ways and stays
  };
  const PF_ParamDefUnion& u = def.u;
  if (type != streamTypeOf(def.param_type)) return v;
  switch (def.param_type) {
    case PF_Param_FLOAT_SLIDER: hold(v[0], u.fs_d.valid_min, u.fs_d.valid_max); break;
    case PF_Param_CHECKBOX: hold(v[0], 0, 1); break;
    case PF_Param_POPUP: hold(v[0], 1, u.pd.num_choices); break;
    case PF_Param_COLOR:
      for (double& c : v) hold(c, 0, 1);
      break;
    default: break;
  }
  return v;
}

EffectLayer effectLayer(const Project& project, const Comp& comp, const Layer& layer) {
  EffectLayer l;
  l.id = layer.id;
  layerSize(project, comp, layer, l.width, l.height);
  return l;
}

EffectLayer effectLayer(const Project& project, const EffectPlace& place) {
  const Comp* comp = findComp(project, place.compId);
  const Layer* layer = comp ? findLayer(*comp, place.layerId) : nullptr;
  // With the comp or layer gone the size is 0 by 0, which puts default points at the origin.
  if (!layer) return EffectLayer{place.layerId, 0, 0};
  return effectLayer(project, *comp, *layer);
}

// A stream holding a parameter's default: as a new effect's stream holds it, or, for a project
// saved before the parameter existed, the value the effect gave such projects.
Stream defaultStream(const Param& p, const EffectLayer& layer, bool oldProject) {
  Stream s;
  s.type = streamTypeOf(p.def.param_type);
  const PF_ParamDefUnion& u = p.def.u;
  // u is the parameter's definition and v its separately kept value. Most types start from v;
  // layers and paths read their default from u, and so does a checkbox for an old project.
  const PF_ParamDefUnion& v = p.value;
  switch (p.def.param_type) {
    case PF_Param_FLOAT_SLIDER: s.value[0] = v.fs_d.value; break;
    // Angles are 16.16 fixed point: 5898240 / 65536 gives 90.
    case PF_Param_ANGLE: s.value[0] = v.ad.value / 65536.0; break;
    case PF_Param_CHECKBOX: s.value[0] = (oldProject ? u.bd.value : v.bd.value) ? 1 : 0; break;
    case PF_Param_POPUP: s.value[0] = v.pd.value; break;
    case PF_Param_COLOR:
      s.value = {v.cd.value.red / 255.0, v.cd.value.green / 255.0, v.cd.value.blue / 255.0, v.cd.value.alpha / 255.0};
      break;
    case PF_Param_POINT:  // the effect gives a percentage of the layer
      // The percentage is 16.16 fixed point too: 3276800 / 65536 is 50, and 50 percent of a width
      // of 1920 is 960.
      s.value = {v.td.x_value / 65536.0 / 100.0 * layer.width, v.td.y_value / 65536.0 / 100.0 * layer.height, 0, 0};
      break;
    // The stream holds a layer id: the effect's own layer for PF_LayerDefault_MYSELF, else 0 for
    // none.
    case PF_Param_LAYER: s.value[0] = u.ld.dephault == PF_LayerDefault_MYSELF ? layer.id : 0; break;
    case PF_Param_PATH: s.value[0] = u.path_d.dephault; break;
    default: break;
  }
  return s;
}

// Gives a stream for each known parameter or, if one cannot be read, an empty list. A partial list
// would make loadEffectValues take the effect for one from an old project and choose other
// checkbox defaults.
std::vector<Stream> newEffectStreams(const Host& host, const std::string& matchName, const EffectLayer& layer) {
  std::vector<Stream> streams;
  const int32_t count = host.knownParamCount(matchName);
  for (int32_t index = 1; index <= count; ++index) {
    Param p;
    if (!host.knownParam(matchName, index, p)) return {};
    streams.push_back(defaultStream(p, layer, false));
  }
  return streams;
}

// Gives positions in the project's lists, not ids: a comp with id 7 that is the third item reads
// items[2]. The result is "?" when no item has the comp's id.
std::string effectPlaceText(const Project& p, const EffectPlace& place) {
  for (std::size_t i = 0; i < p.items.size(); ++i) {
    if (p.items[i].id != place.compId) continue;
    const int32_t layer = layerIndexOf(p.items[i].comp, place.layerId);
    return "items[" + std::to_string(i) + "].layers[" + std::to_string(layer) + "].effects[" +
           std::to_string(place.effectIndex) + "]";
  }
  return "?";
}

// Any failure leaves the project's streams as they were, though the effect may already have taken
// the arbitrary values by then.
PF_Err loadEffectValues(EffectInstance& instance) {
  EffectPlace place;
  LayerEffect* le = boundEffect(instance, place);
  if (!le) throw ProjectError("the effect has left the project");
  const ParamStore& store = instance.effect().params();
  const std::string where = effectPlaceText(Host::current().project, place) + ".params";
  const int32_t count = store.size() - 1;  // index 0, the input layer, has no stream
  // Fewer streams than parameters is fine and gets filled up below; more cannot be matched to
  // anything.
  if (le->params.size() > std::size_t(count))
    throw ProjectError(where + "[" + std::to_string(count) + "]: the effect has only " + std::to_string(count) +
                       " parameters");
  std::vector<SavedArbitrary> saved;
  for (std::size_t i = 0; i < le->params.size(); ++i) {
    const int32_t index = int32_t(i) + 1;
    const Stream& s = le->params[i];
    // All streams are checked in this loop before the effect receives any data, so a bad one
    // throws with the effect's values untouched.
    checkStream(store.at(index), index, s, where + "[" + std::to_string(i) + "]");
    if (s.type != StreamType::Arbitrary) continue;
    SavedArbitrary a;
    a.index = index;
    a.diskId = store.at(index).def.uu.id;
    a.value = s.data;
    for (const Keyframe& k : s.keys) a.keys.push_back(SavedKey{k.time, k.data});
    saved.push_back(std::move(a));
  }
  if (const PF_Err err = loadArbitraryValues(instance.effect(), saved)) return err;

  // The project now holds a stream for every parameter; popups and checkboxes hold. An effect
  // with some streams was saved before the parameters it lacks existed.
  std::vector<Stream> streams = le->params;
  // Must be read before defaults are appended. With 3 saved streams and 5 parameters, 4 and 5 get
  // old-project defaults; with none saved, all 5 get those of a new effect.
  const bool oldProject = !streams.empty();
  const EffectLayer layer = effectLayer(Host::current().project, place);
  for (int32_t index = int32_t(streams.size()) + 1; index <= count; ++index)
    streams.push_back(defaultStream(store.at(index), layer, oldProject));
  for (int32_t index = 1; index <= count; ++index) {
    const PF_ParamType t = store.at(index).def.param_type;
    // Blending between keys would produce values in between, such as 1.5 for a popup, that
    // valueProblem refuses.
    if (t == PF_Param_CHECKBOX || t == PF_Param_POPUP)
      for (Keyframe& k : streams[std::size_t(index - 1)].keys) k.out = Interp::Hold;
  }
  // The new list has to be in place first, since storeEffectValues writes into le->params. streams
  // then holds the former list, which the failure path swaps back.
  std::swap(le->params, streams);
  if (const PF_Err err = storeEffectValues(instance)) {
    std::swap(le->params, streams);
    return err;
  }
  return PF_Err_NONE;
}

// Writes the effect's arbitrary values into the project. Streams of other types stay as they are,
// apart from gaps filled with defaults. The project is not changed until the effect has delivered
// all its values.
PF_Err storeEffectValues(EffectInstance& instance) {
  EffectPlace place;
  LayerEffect* le = boundEffect(instance, place);
  if (!le) return PF_Err_BAD_CALLBACK_PARAM;
  std::vector<SavedArbitrary> saved;
  if (const PF_Err err = saveArbitraryValues(instance.effect(), saved)) return err;
  const ParamStore& store = instance.effect().params();
  const EffectLayer layer = effectLayer(Host::current().project, place);
  for (const SavedArbitrary& a : saved) {
    // Extends the list up to the parameter's own slot: with 1 stream and index 3, defaults for 2
    // and 3 are added and the latter is replaced below. Growing may move the streams, so s is
    // taken only afterwards.
    while (le->params.size() < std::size_t(a.index))
      le->params.push_back(defaultStream(store.at(int32_t(le->params.size()) + 1), layer, false));
    Stream& s = le->params[std::size_t(a.index - 1)];
    // Starting from an empty stream drops old keyframes, so only the keys the effect just reported
    // remain.
    s = Stream{};
    s.type = StreamType::Arbitrary;
    s.data = a.value;
    for (const SavedKey& k : a.keys) {
      Keyframe key;
      key.time = k.seconds;
      key.data = k.bytes;
      s.keys.push_back(std::move(key));
    }
  }
  return PF_Err_NONE;
}

}  // namespace host
