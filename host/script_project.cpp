#include "host/script_project.h"

#include <duktape.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <string>
#include <vector>

#include "host/effect_values.h"
#include "host/host.h"
#include "host/script_natives.h"
#include "host/project_file.h"
#include "host/script_layers.h"

namespace host {
namespace {

Host& H() { return Host::current(); }
Project& project() { return H().project; }

// The natives never raise a script error themselves: duktape's errors unwind by long jump,
// past the destructors of C++ frames. A native that cannot answer returns this code instead
// (duktape raises it once the native has returned); the script side checks what it can first,
// with messages.
constexpr duk_ret_t kGone = DUK_RET_REFERENCE_ERROR;

Comp* compArg(duk_context* ctx, duk_idx_t i) { return findComp(project(), duk_get_int(ctx, i)); }

Layer* layerArg(duk_context* ctx) {
  Comp* c = compArg(ctx, 0);
  return c ? findLayer(*c, duk_get_int(ctx, 1)) : nullptr;
}

// The effect with this uid, with the effects of its layer and its place; null when it has left
// the project.
LayerEffect* effectByUid(Project& p, int64_t uid, std::vector<LayerEffect>** siblings = nullptr,
                         EffectPlace* where = nullptr) {
  EffectPlace place;
  if (!findEffect(p, uid, place)) return nullptr;
  auto& effects = findLayer(*findComp(p, place.compId), place.layerId)->effects;
  if (siblings) *siblings = &effects;
  if (where) *where = place;
  return &effects[std::size_t(place.effectIndex)];
}

// The effect whose uid is argument 0. A script can overwrite a handle's uid with any value; one
// that no uid can be (NaN, beyond the exact whole numbers) names no effect.
LayerEffect* effectArg(duk_context* ctx, EffectPlace& place, std::vector<LayerEffect>** siblings = nullptr) {
  const double uid = duk_get_number(ctx, 0);
  if (!(uid >= 1 && uid <= 9007199254740992.0)) return nullptr;
  return effectByUid(project(), int64_t(uid), siblings, &place);
}

void pushText(duk_context* ctx, const std::string& s) { duk_push_lstring(ctx, s.data(), s.size()); }

// A text argument; anything else reads as the empty text.
std::string textArg(duk_context* ctx, duk_idx_t i) {
  const char* s = duk_get_string(ctx, i);
  return s ? s : "";
}

// Moves effects[from] to `to`, the others keeping their order.
void moveWithin(std::vector<LayerEffect>& effects, std::size_t from, std::size_t to) {
  const auto f = effects.begin() + std::ptrdiff_t(from), t = effects.begin() + std::ptrdiff_t(to);
  if (f < t)
    std::rotate(f, f + 1, t + 1);
  else
    std::rotate(t, f, f + 1);
}

// Parameters an effect shows: as many as its kind added in this host, else its streams.
int32_t paramCount(const LayerEffect& e) {
  const int32_t known = H().knownParamCount(e.matchName);
  return known > 0 ? known : int32_t(e.params.size());
}

// "comp", "other" or "" for no item of that id.
duk_ret_t itemType(duk_context* ctx) {
  const Item* item = findItem(project(), duk_get_int(ctx, 0));
  duk_push_string(ctx, !item ? "" : item->type == ItemType::Comp ? "comp" : "other");
  return 1;
}

duk_ret_t numLayers(duk_context* ctx) {
  Comp* c = compArg(ctx, 0);
  if (!c) return kGone;
  duk_push_int(ctx, int32_t(c->layers.size()));
  return 1;
}

// The id of layer k, 1-based from the top; the script side checked k.
duk_ret_t layerAt(duk_context* ctx) {
  Comp* c = compArg(ctx, 0);
  const duk_int_t k = duk_get_int(ctx, 1);
  if (!c || k < 1 || std::size_t(k) > c->layers.size()) return kGone;
  duk_push_int(ctx, c->layers[std::size_t(k) - 1].id);
  return 1;
}

duk_ret_t selectedLayers(duk_context* ctx) {
  Comp* c = compArg(ctx, 0);
  if (!c) return kGone;
  const duk_idx_t array = duk_push_array(ctx);
  duk_uarridx_t n = 0;
  for (const Layer& l : c->layers)
    if (l.selected) {
      duk_push_int(ctx, l.id);
      duk_put_prop_index(ctx, array, n++);
    }
  return 1;
}

duk_ret_t layerSelected(duk_context* ctx) {
  Layer* l = layerArg(ctx);
  if (!l) return kGone;
  duk_push_boolean(ctx, l->selected);
  return 1;
}

duk_ret_t setLayerSelected(duk_context* ctx) {
  Layer* l = layerArg(ctx);
  if (!l) return kGone;
  setSelected(project(), *l, duk_get_boolean(ctx, 2));
  return 0;
}

// Cameras and lights have no effects.
duk_ret_t hasEffects(duk_context* ctx) {
  Layer* l = layerArg(ctx);
  if (!l) return kGone;
  duk_push_boolean(ctx, l->objectType == ObjectType::AV || l->objectType == ObjectType::Text);
  return 1;
}

duk_ret_t numEffects(duk_context* ctx) {
  Layer* l = layerArg(ctx);
  if (!l) return kGone;
  duk_push_int(ctx, int32_t(l->effects.size()));
  return 1;
}

// The uid of effect k (1-based); the script side checked k.
duk_ret_t effectAt(duk_context* ctx) {
  Layer* l = layerArg(ctx);
  const duk_int_t k = duk_get_int(ctx, 2);
  if (!l || k < 1 || std::size_t(k) > l->effects.size()) return kGone;
  duk_push_number(ctx, double(l->effects[std::size_t(k) - 1].uid));
  return 1;
}

// The uid of the first effect with the match name, 0 for none.
duk_ret_t effectNamed(duk_context* ctx) {
  Layer* l = layerArg(ctx);
  if (!l) return kGone;
  const std::string name = textArg(ctx, 2);
  double uid = 0;
  for (const LayerEffect& e : l->effects)
    if (e.matchName == name) {
      uid = double(e.uid);
      break;
    }
  duk_push_number(ctx, uid);
  return 1;
}

// Adds an installed effect, or one whose parameters the host knows, below the layer's effects;
// its streams hold their defaults (none when the host has not learnt its parameters). The new uid, 0 when there is no such effect.
duk_ret_t addEffect(duk_context* ctx) {
  const Comp* c = compArg(ctx, 0);
  Layer* l = layerArg(ctx);
  if (!l) return kGone;
  LayerEffect e;
  e.matchName = textArg(ctx, 2);
  if (!installedEffects().count(e.matchName) && H().knownParamCount(e.matchName) == 0) {
    duk_push_number(ctx, 0);
    return 1;
  }
  // Every stream at its default, as an effect applied through the effect suite holds them.
  e.params = newEffectStreams(H(), e.matchName, effectLayer(project(), *c, *l));
  e.uid = project().nextEffectUid++;
  const int64_t uid = e.uid;
  l->effects.push_back(std::move(e));
  H().undo.recordChange("addProperty", [uid](Project& p) {
    std::vector<LayerEffect>* effects = nullptr;
    if (LayerEffect* added = effectByUid(p, uid, &effects)) effects->erase(effects->begin() + (added - effects->data()));
  });
  duk_push_number(ctx, double(uid));
  return 1;
}

duk_ret_t effectMatchName(duk_context* ctx) {
  EffectPlace place;
  LayerEffect* e = effectArg(ctx, place);
  if (!e) return kGone;
  pushText(ctx, e->matchName);
  return 1;
}

duk_ret_t effectIndex(duk_context* ctx) {
  EffectPlace place;
  if (!effectArg(ctx, place)) return kGone;
  duk_push_int(ctx, place.effectIndex + 1);
  return 1;
}

// The number of effects beside this one, itself included.
duk_ret_t numSiblings(duk_context* ctx) {
  EffectPlace place;
  std::vector<LayerEffect>* effects = nullptr;
  if (!effectArg(ctx, place, &effects)) return kGone;
  duk_push_int(ctx, int32_t(effects->size()));
  return 1;
}

duk_ret_t effectSelected(duk_context* ctx) {
  EffectPlace place;
  LayerEffect* e = effectArg(ctx, place);
  if (!e) return kGone;
  duk_push_boolean(ctx, e->selected);
  return 1;
}

duk_ret_t setEffectSelected(duk_context* ctx) {
  EffectPlace place;
  LayerEffect* e = effectArg(ctx, place);
  if (!e) return kGone;
  setSelected(project(), *e, duk_get_boolean(ctx, 1));
  return 0;
}

// Moves the effect to place k (1-based; the script side checked k).
duk_ret_t moveEffect(duk_context* ctx) {
  EffectPlace place;
  std::vector<LayerEffect>* effects = nullptr;
  const duk_int_t k = duk_get_int(ctx, 1);
  const LayerEffect* e = effectArg(ctx, place, &effects);
  if (!e || k < 1 || std::size_t(k) > effects->size()) return kGone;
  const int64_t uid = e->uid;
  const std::size_t from = std::size_t(place.effectIndex);
  if (from == std::size_t(k - 1)) return 0;
  moveWithin(*effects, from, std::size_t(k - 1));
  H().undo.recordChange("moveTo", [uid, from](Project& p) {
    std::vector<LayerEffect>* list = nullptr;
    if (LayerEffect* e = effectByUid(p, uid, &list); e && from < list->size())
      moveWithin(*list, std::size_t(e - list->data()), from);
  });
  return 0;
}

duk_ret_t numParams(duk_context* ctx) {
  EffectPlace place;
  LayerEffect* e = effectArg(ctx, place);
  if (!e) return kGone;
  duk_push_int(ctx, paramCount(*e));
  return 1;
}

// The index of the parameter a stream match name names ("<effect>-<disk id>"), 0 for none.
duk_ret_t paramNamed(duk_context* ctx) {
  EffectPlace place;
  LayerEffect* e = effectArg(ctx, place);
  if (!e) return kGone;
  const std::string name = textArg(ctx, 1);
  const std::string prefix = e->matchName + "-";
  int32_t index = 0;
  if (name.size() > prefix.size() && name.size() <= prefix.size() + 9 && name.compare(0, prefix.size(), prefix) == 0 &&
      name.find_first_not_of("0123456789", prefix.size()) == std::string::npos) {
    const int32_t diskId = std::stoi(name.substr(prefix.size()));
    const int32_t found = H().knownParamIndex(e->matchName, diskId);
    if (found > 0 && paramMatchName(e->matchName, diskId) == name) index = found;
  }
  duk_push_int(ctx, index);
  return 1;
}

duk_ret_t paramMatchNameOf(duk_context* ctx) {
  EffectPlace place;
  LayerEffect* e = effectArg(ctx, place);
  if (!e) return kGone;
  int32_t id = duk_get_int(ctx, 1);  // the index stands in while the parameters are unknown
  H().diskIdOf(e->matchName, id, id);
  pushText(ctx, paramMatchName(e->matchName, id));
  return 1;
}

// The value of parameter i now: its numbers, or null when it holds none or has keyframes.
duk_ret_t paramValue(duk_context* ctx) {
  EffectPlace place;
  LayerEffect* e = effectArg(ctx, place);
  if (!e) return kGone;
  const std::size_t i = std::size_t(duk_get_int(ctx, 1));
  Param known;
  Stream s;
  if (i >= 1 && i <= e->params.size())
    s = e->params[i - 1];
  else if (H().knownParam(e->matchName, int32_t(i), known))
    s = defaultStream(known, effectLayer(project(), place), !e->params.empty());
  else
    s.type = StreamType::NoData;
  const int n = valueCount(s.type);
  if (n == 0 || s.type == StreamType::Arbitrary || !s.keys.empty()) {
    duk_push_null(ctx);
  } else if (s.type == StreamType::LayerId) {
    // Scripts know layers by their 1-based index in the comp, 0 for none.
    const Comp* c = findComp(project(), place.compId);
    const int32_t index = c && s.value[0] > 0 && s.value[0] <= 2147483647.0 ? layerIndexOf(*c, int32_t(s.value[0])) : -1;
    duk_push_int(ctx, index + 1);
  } else if (n == 1) {
    duk_push_number(ctx, s.value[0]);
  } else {
    const duk_idx_t array = duk_push_array(ctx);
    for (int k = 0; k < n; ++k) {
      duk_push_number(ctx, s.value[std::size_t(k)]);
      duk_put_prop_index(ctx, array, duk_uarridx_t(k));
    }
  }
  return 1;
}

// Why parameter i of the effect cannot take `values`, or "" once the project holds them: the
// effect's streams are completed with defaults up to i first, and the change is recorded for
// undo.
std::string setParam(LayerEffect& e, const EffectPlace& place, int32_t i, const std::vector<double>& values) {
  Param param;
  if (!H().knownParam(e.matchName, i, param))
    return "the parameters of " + e.matchName + " are not known to the host";
  const std::string label = "\"" + std::string(param.def.name) + "\"";
  const StreamType type = streamTypeOf(param.def.param_type);
  const std::size_t n = std::size_t(valueCount(type));
  if (n == 0 || type == StreamType::Arbitrary) return label + " takes no value";
  // A colour may leave out its alpha, which is then opaque.
  const bool opaque = type == StreamType::Color && values.size() == 3;
  if (values.size() != n && !opaque)
    return label + " takes " + (n == 1 ? std::string("a number") : std::to_string(n) + " numbers");
  StreamValue v{0, 0, 0, 0};
  std::copy(values.begin(), values.end(), v.begin());
  if (opaque) v[3] = 1;
  if (const std::string why = valueProblem(param, v); !why.empty()) return label + " " + why;
  // Layer and mask ids are whole numbers, 0 for none.
  if ((type == StreamType::LayerId || type == StreamType::MaskId) && !(v[0] >= 0 && v[0] <= 2147483647.0 && v[0] == std::floor(v[0])))
    return label + " must be a whole number from 0 to 2147483647";
  if (std::size_t(i) <= e.params.size() && !e.params[std::size_t(i) - 1].keys.empty())
    return label + " has keyframes";
  // A layer is given by its 1-based index in the comp, as scripts read it, and stored as its id.
  if (type == StreamType::LayerId && v[0] != 0) {
    const Comp* c = findComp(project(), place.compId);
    if (!c || v[0] > double(c->layers.size())) return label + " names no layer " + std::to_string(int64_t(v[0]));
    v[0] = c->layers[std::size_t(v[0]) - 1].id;
  }
  // Streams an old project lacks read as such projects do, so it is completed up to i. A new
  // effect (no streams yet) gets all of them: with only some it would open again as an old one.
  std::vector<Stream> after = e.params;
  const bool oldProject = !e.params.empty();
  const int32_t last = oldProject ? i : std::max(i, paramCount(e));
  const EffectLayer layer = effectLayer(project(), place);
  for (int32_t k = int32_t(after.size()) + 1; k <= last; ++k) {
    Param missing;
    if (!H().knownParam(e.matchName, k, missing)) return "the parameters of " + e.matchName + " are not known to the host";
    after.push_back(defaultStream(missing, layer, oldProject));
  }
  after[std::size_t(i) - 1].value = v;
  std::vector<Stream> before = std::exchange(e.params, std::move(after));
  H().undo.recordChange("setValue", [uid = e.uid, before = std::move(before)](Project& p) {
    if (LayerEffect* changed = effectByUid(p, uid)) changed->params = before;
  });
  return "";
}

// Arguments: the effect's uid, the parameter index, an array of plain numbers (the script side
// made it). Returns why not, or "".
duk_ret_t setParamValue(duk_context* ctx) {
  EffectPlace place;
  LayerEffect* e = effectArg(ctx, place);
  if (!e || !duk_is_array(ctx, 2)) return kGone;
  std::vector<double> values;
  const duk_size_t n = std::min<duk_size_t>(duk_get_length(ctx, 2), 8);
  for (duk_size_t k = 0; k < n; ++k) {
    duk_get_prop_index(ctx, 2, duk_uarridx_t(k));
    values.push_back(duk_get_number(ctx, -1));
    duk_pop(ctx);
  }
  if (duk_get_length(ctx, 2) > n) values.push_back(0);  // too many either way
  pushText(ctx, setParam(*e, place, duk_get_int(ctx, 1), values));
  return 1;
}

duk_ret_t openInViewer(duk_context* ctx) {
  if (!compArg(ctx, 0)) return kGone;
  project().viewerComp = duk_get_int(ctx, 0);
  return 0;
}

duk_ret_t viewerComp(duk_context* ctx) {
  duk_push_int(ctx, project().viewerComp);
  return 1;
}

// The script-side shapes over the natives. A comp is known by its item id, a layer by its id in
// its comp, an effect by the host's uid (so it stays the same effect while effects move), a
// parameter by its effect and index. Places count from 1; one out of range throws a RangeError.
constexpr char kPrelude[] =
    "(function(P,global){"
    "function get(o,n,f,s){Object.defineProperty(o,n,{get:f,set:s});}"
    "function place(k,n,what){var i=Number(k);"
    "if(!(i>=1&&i<=n&&i===Math.floor(i)))throw new RangeError('no '+what+' '+k+' (there are '+n+')');return i;}"
    "function CompItem(id){this.id=id;}"
    "get(CompItem.prototype,'numLayers',function(){return P.numLayers(this.id);});"
    "CompItem.prototype.layer=function(k){return new Layer(this.id,P.layerAt(this.id,place(k,this.numLayers,'layer')));};"
    "get(CompItem.prototype,'selectedLayers',function(){var ids=P.selectedLayers(this.id),r=[];"
    "for(var i=0;i<ids.length;i++)r.push(new Layer(this.id,ids[i]));return r;});"
    "CompItem.prototype.openInViewer=function(){P.openInViewer(this.id);};"
    "CompItem.prototype.toString=function(){return '[object CompItem]';};"
    "function Layer(c,id){this._c=c;this.id=id;}"
    "get(Layer.prototype,'selected',function(){return P.layerSelected(this._c,this.id);},"
    "function(v){P.setLayerSelected(this._c,this.id,!!v);});"
    "Layer.prototype.property=function(n){"
    "return n==='ADBE Effect Parade'&&P.hasEffects(this._c,this.id)?new Effects(this._c,this.id):null;};"
    "function Effects(c,l){this._c=c;this._l=l;}"
    "Effects.prototype.matchName='ADBE Effect Parade';"
    "get(Effects.prototype,'numProperties',function(){return P.numEffects(this._c,this._l);});"
    "Effects.prototype.property=function(k){if(typeof k==='string'){var u=P.effectNamed(this._c,this._l,k);"
    "return u?new Effect(u):null;}return new Effect(P.effectAt(this._c,this._l,place(k,this.numProperties,'effect')));};"
    "Effects.prototype.addProperty=function(n){var u=P.addEffect(this._c,this._l,String(n));"
    "if(!u)throw new Error('no effect '+n+' to add');return new Effect(u);};"
    "function Effect(u){this._u=u;}"
    "get(Effect.prototype,'matchName',function(){return P.effectMatchName(this._u);});"
    "get(Effect.prototype,'propertyIndex',function(){return P.effectIndex(this._u);});"
    "get(Effect.prototype,'numProperties',function(){return P.numParams(this._u);});"
    "get(Effect.prototype,'selected',function(){return P.effectSelected(this._u);},"
    "function(v){P.setEffectSelected(this._u,!!v);});"
    "Effect.prototype.moveTo=function(k){P.moveEffect(this._u,place(k,P.numSiblings(this._u),'effect place'));};"
    "Effect.prototype.property=function(k){if(typeof k==='string'){var i=P.paramNamed(this._u,k);"
    "return i?new Param(this._u,i):null;}return new Param(this._u,place(k,this.numProperties,'parameter'));};"
    "function Param(u,i){this._u=u;this.propertyIndex=i;}"
    "get(Param.prototype,'matchName',function(){return P.paramMatchName(this._u,this.propertyIndex);});"
    "get(Param.prototype,'value',function(){return P.paramValue(this._u,this.propertyIndex);});"
    "Param.prototype.setValue=function(v){var a=v instanceof Array?v:[v],n=[];"
    "for(var i=0;i<a.length;i++){if(typeof a[i]!=='number'&&typeof a[i]!=='boolean')"
    "throw new TypeError('setValue takes a number, a boolean or an array of numbers');n.push(Number(a[i]));}"
    "var why=P.setParamValue(this._u,this.propertyIndex,n);if(why)throw new Error(why);};"
    "var project={itemByID:function(id){var t=P.itemType(Number(id));"
    "return t==='comp'?new CompItem(Number(id)):t===''?null:{id:Number(id)};}};"
    "get(project,'activeItem',function(){var v=P.viewerComp();return v?new CompItem(v):null;});"
    "app.project=project;global.CompItem=CompItem;"
    "global.__flshapes={CompItem:CompItem,Layer:Layer,Effect:Effect,Param:Param,get:get};"
    "})(__flproject,this);";

}  // namespace

void installScriptProject(duk_context* ctx) {
  installScriptLayers(ctx);
  const duk_function_list_entry natives[] = {{"itemType", itemType, 1},
                                             {"numLayers", numLayers, 1},
                                             {"layerAt", layerAt, 2},
                                             {"selectedLayers", selectedLayers, 1},
                                             {"layerSelected", layerSelected, 2},
                                             {"setLayerSelected", setLayerSelected, 3},
                                             {"hasEffects", hasEffects, 2},
                                             {"numEffects", numEffects, 2},
                                             {"effectAt", effectAt, 3},
                                             {"effectNamed", effectNamed, 3},
                                             {"addEffect", addEffect, 3},
                                             {"effectMatchName", effectMatchName, 1},
                                             {"effectIndex", effectIndex, 1},
                                             {"numSiblings", numSiblings, 1},
                                             {"effectSelected", effectSelected, 1},
                                             {"setEffectSelected", setEffectSelected, 2},
                                             {"moveEffect", moveEffect, 2},
                                             {"numParams", numParams, 1},
                                             {"paramNamed", paramNamed, 2},
                                             {"paramMatchName", paramMatchNameOf, 2},
                                             {"paramValue", paramValue, 2},
                                             {"setParamValue", setParamValue, 3},
                                             {"openInViewer", openInViewer, 1},
                                             {"viewerComp", viewerComp, 0},
                                             {nullptr, nullptr, 0}};
  putNatives(ctx, "__flproject", natives);
  duk_eval_string_noresult(ctx, kPrelude);
  duk_eval_string_noresult(ctx, layerPrelude());
}

}  // namespace host
