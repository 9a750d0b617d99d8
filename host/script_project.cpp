#include "host/script_project.h"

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

Comp* compArg(const ScriptCall& c, unsigned i) { return findComp(project(), c.integer(i)); }

Layer* layerArg(const ScriptCall& c) {
  Comp* comp = compArg(c, 0);
  return comp ? findLayer(*comp, c.integer(1)) : nullptr;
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

// The effect whose uid is argument 0.
LayerEffect* effectArg(const ScriptCall& c, EffectPlace& place, std::vector<LayerEffect>** siblings = nullptr) {
  return effectByUid(project(), c.effectUid(0), siblings, &place);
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
bool itemType(ScriptCall& c) {
  const Item* item = findItem(project(), c.integer(0));
  return c.answerText(!item ? "" : item->type == ItemType::Comp ? "comp" : "other");
}

bool numLayers(ScriptCall& c) {
  Comp* comp = compArg(c, 0);
  return comp ? c.answer(int32_t(comp->layers.size())) : c.gone();
}

// The id of layer k, 1-based from the top; the script side checked k.
bool layerAt(ScriptCall& c) {
  Comp* comp = compArg(c, 0);
  const int32_t k = c.integer(1);
  if (!comp || k < 1 || std::size_t(k) > comp->layers.size()) return c.gone();
  return c.answer(comp->layers[std::size_t(k) - 1].id);
}

bool selectedLayers(ScriptCall& c) {
  Comp* comp = compArg(c, 0);
  if (!comp) return c.gone();
  std::vector<double> ids;
  for (const Layer& l : comp->layers)
    if (l.selected) ids.push_back(l.id);
  return c.answerNumbers(ids.data(), uint32_t(ids.size()));
}

bool layerSelected(ScriptCall& c) {
  Layer* l = layerArg(c);
  return l ? c.answer(l->selected) : c.gone();
}

bool setLayerSelected(ScriptCall& c) {
  Layer* l = layerArg(c);
  if (!l) return c.gone();
  setSelected(project(), *l, c.isTrue(2));
  return true;
}

// Cameras and lights have no effects.
bool hasEffects(ScriptCall& c) {
  Layer* l = layerArg(c);
  return l ? c.answer(l->objectType == ObjectType::AV || l->objectType == ObjectType::Text) : c.gone();
}

bool numEffects(ScriptCall& c) {
  Layer* l = layerArg(c);
  return l ? c.answer(int32_t(l->effects.size())) : c.gone();
}

// The uid of effect k (1-based); the script side checked k.
bool effectAt(ScriptCall& c) {
  Layer* l = layerArg(c);
  const int32_t k = c.integer(2);
  if (!l || k < 1 || std::size_t(k) > l->effects.size()) return c.gone();
  return c.answer(double(l->effects[std::size_t(k) - 1].uid));
}

// The uid of the first effect with the match name, 0 for none.
bool effectNamed(ScriptCall& c) {
  std::string name;
  if (!c.text(2, name)) return false;
  Layer* l = layerArg(c);
  if (!l) return c.gone();
  double uid = 0;
  for (const LayerEffect& e : l->effects)
    if (e.matchName == name) {
      uid = double(e.uid);
      break;
    }
  return c.answer(uid);
}

// Adds an installed effect, or one whose parameters the host knows, below the layer's effects;
// its streams hold their defaults (none when the host has not learnt its parameters). The new uid, 0 when there is no such effect.
bool addEffect(ScriptCall& c) {
  LayerEffect e;
  if (!c.text(2, e.matchName)) return false;
  const Comp* comp = compArg(c, 0);
  Layer* l = layerArg(c);
  if (!l) return c.gone();
  if (!installedEffects().count(e.matchName) && H().knownParamCount(e.matchName) == 0) return c.answer(0.0);
  // Every stream at its default, as an effect applied through the effect suite holds them.
  e.params = newEffectStreams(H(), e.matchName, effectLayer(project(), *comp, *l));
  e.uid = project().nextEffectUid++;
  const int64_t uid = e.uid;
  l->effects.push_back(std::move(e));
  H().undo.recordChange("addProperty", [uid](Project& p) {
    std::vector<LayerEffect>* effects = nullptr;
    if (LayerEffect* added = effectByUid(p, uid, &effects)) effects->erase(effects->begin() + (added - effects->data()));
  });
  return c.answer(double(uid));
}

bool effectMatchName(ScriptCall& c) {
  EffectPlace place;
  LayerEffect* e = effectArg(c, place);
  return e ? c.answerText(e->matchName) : c.gone();
}

bool effectIndex(ScriptCall& c) {
  EffectPlace place;
  return effectArg(c, place) ? c.answer(place.effectIndex + 1) : c.gone();
}

// The number of effects beside this one, itself included.
bool numSiblings(ScriptCall& c) {
  EffectPlace place;
  std::vector<LayerEffect>* effects = nullptr;
  return effectArg(c, place, &effects) ? c.answer(int32_t(effects->size())) : c.gone();
}

bool effectSelected(ScriptCall& c) {
  EffectPlace place;
  LayerEffect* e = effectArg(c, place);
  return e ? c.answer(e->selected) : c.gone();
}

bool setEffectSelected(ScriptCall& c) {
  EffectPlace place;
  LayerEffect* e = effectArg(c, place);
  if (!e) return c.gone();
  setSelected(project(), *e, c.isTrue(1));
  return true;
}

// Moves the effect to place k (1-based; the script side checked k).
bool moveEffect(ScriptCall& c) {
  EffectPlace place;
  std::vector<LayerEffect>* effects = nullptr;
  const int32_t k = c.integer(1);
  const LayerEffect* e = effectArg(c, place, &effects);
  if (!e || k < 1 || std::size_t(k) > effects->size()) return c.gone();
  const int64_t uid = e->uid;
  const std::size_t from = std::size_t(place.effectIndex);
  if (from == std::size_t(k - 1)) return true;
  moveWithin(*effects, from, std::size_t(k - 1));
  H().undo.recordChange("moveTo", [uid, from](Project& p) {
    std::vector<LayerEffect>* list = nullptr;
    if (LayerEffect* e = effectByUid(p, uid, &list); e && from < list->size())
      moveWithin(*list, std::size_t(e - list->data()), from);
  });
  return true;
}

bool numParams(ScriptCall& c) {
  EffectPlace place;
  LayerEffect* e = effectArg(c, place);
  return e ? c.answer(paramCount(*e)) : c.gone();
}

// The index of the parameter a stream match name names ("<effect>-<disk id>"), 0 for none.
bool paramNamed(ScriptCall& c) {
  std::string name;
  if (!c.text(1, name)) return false;
  EffectPlace place;
  LayerEffect* e = effectArg(c, place);
  if (!e) return c.gone();
  const std::string prefix = e->matchName + "-";
  int32_t index = 0;
  if (name.size() > prefix.size() && name.size() <= prefix.size() + 9 && name.compare(0, prefix.size(), prefix) == 0 &&
      name.find_first_not_of("0123456789", prefix.size()) == std::string::npos) {
    const int32_t diskId = std::stoi(name.substr(prefix.size()));
    const int32_t found = H().knownParamIndex(e->matchName, diskId);
    if (found > 0 && paramMatchName(e->matchName, diskId) == name) index = found;
  }
  return c.answer(index);
}

bool paramMatchNameOf(ScriptCall& c) {
  EffectPlace place;
  LayerEffect* e = effectArg(c, place);
  if (!e) return c.gone();
  int32_t id = c.integer(1);  // the index stands in while the parameters are unknown
  H().diskIdOf(e->matchName, id, id);
  return c.answerText(paramMatchName(e->matchName, id));
}

// The value of parameter i now: its numbers, or null when it holds none or has keyframes.
bool paramValue(ScriptCall& c) {
  EffectPlace place;
  LayerEffect* e = effectArg(c, place);
  if (!e) return c.gone();
  const std::size_t i = std::size_t(c.integer(1));
  Param known;
  Stream s;
  if (i >= 1 && i <= e->params.size())
    s = e->params[i - 1];
  else if (H().knownParam(e->matchName, int32_t(i), known))
    s = defaultStream(known, effectLayer(project(), place), !e->params.empty());
  else
    s.type = StreamType::NoData;
  const int n = valueCount(s.type);
  if (n == 0 || s.type == StreamType::Arbitrary || !s.keys.empty()) return c.answerNull();
  if (s.type == StreamType::LayerId) {
    // Scripts know layers by their 1-based index in the comp, 0 for none.
    const Comp* comp = findComp(project(), place.compId);
    const int32_t index =
        comp && s.value[0] > 0 && s.value[0] <= 2147483647.0 ? layerIndexOf(*comp, int32_t(s.value[0])) : -1;
    return c.answer(index + 1);
  }
  if (n == 1) return c.answer(s.value[0]);
  return c.answerNumbers(s.value.data(), uint32_t(n));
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
// made it; its elements are still read through any getter a script put on Array.prototype).
// Returns why not, or "".
bool setParamValue(ScriptCall& c) {
  uint32_t length = 0;
  if (!c.arrayLength(2, length)) return false;
  std::vector<double> values;
  const uint32_t n = std::min<uint32_t>(length, 8);
  for (uint32_t k = 0; k < n; ++k)
    if (!c.element(2, k, false, values.emplace_back())) return false;
  if (length > n) values.push_back(0);  // too many either way
  EffectPlace place;
  LayerEffect* e = effectArg(c, place);
  if (!e) return c.gone();
  return c.answerText(setParam(*e, place, c.integer(1), values));
}

bool openInViewer(ScriptCall& c) {
  if (!compArg(c, 0)) return c.gone();
  project().viewerComp = c.integer(0);
  return true;
}

bool viewerComp(ScriptCall& c) { return c.answer(project().viewerComp); }

// The script-side shapes over the natives. A comp is known by its item id, a layer by its id in
// its comp, an effect by the host's uid (so it stays the same effect while effects move), a
// parameter by its effect and index. Places count from 1; one out of range throws a RangeError.
constexpr char kPrelude[] =
    "(function(P,global){"
    "function get(o,n,f,s){Object.defineProperty(o,n,{get:f,set:s});}"
    "function place(k,n,what){var i=P.number(k);"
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
    "var project={itemByID:function(id){var t=P.itemType(P.number(id));"
    "return t==='comp'?new CompItem(P.number(id)):t===''?null:{id:P.number(id)};}};"
    "get(project,'activeItem',function(){var v=P.viewerComp();return v?new CompItem(v):null;});"
    "app.project=project;global.CompItem=CompItem;"
    "global.__flshapes={CompItem:CompItem,Layer:Layer,Effect:Effect,Param:Param,get:get};"
    "})(__flproject,this);";

}  // namespace

bool installScriptProject(JSContext* cx) {
  static const JSFunctionSpec natives[] = {JS_FN("itemType", native<itemType>, 1, 0),
                                           JS_FN("numLayers", native<numLayers>, 1, 0),
                                           JS_FN("layerAt", native<layerAt>, 2, 0),
                                           JS_FN("selectedLayers", native<selectedLayers>, 1, 0),
                                           JS_FN("layerSelected", native<layerSelected>, 2, 0),
                                           JS_FN("setLayerSelected", native<setLayerSelected>, 3, 0),
                                           JS_FN("hasEffects", native<hasEffects>, 2, 0),
                                           JS_FN("numEffects", native<numEffects>, 2, 0),
                                           JS_FN("effectAt", native<effectAt>, 3, 0),
                                           JS_FN("effectNamed", native<effectNamed>, 3, 0),
                                           JS_FN("addEffect", native<addEffect>, 3, 0),
                                           JS_FN("effectMatchName", native<effectMatchName>, 1, 0),
                                           JS_FN("effectIndex", native<effectIndex>, 1, 0),
                                           JS_FN("numSiblings", native<numSiblings>, 1, 0),
                                           JS_FN("effectSelected", native<effectSelected>, 1, 0),
                                           JS_FN("setEffectSelected", native<setEffectSelected>, 2, 0),
                                           JS_FN("moveEffect", native<moveEffect>, 2, 0),
                                           JS_FN("numParams", native<numParams>, 1, 0),
                                           JS_FN("paramNamed", native<paramNamed>, 2, 0),
                                           JS_FN("paramMatchName", native<paramMatchNameOf>, 2, 0),
                                           JS_FN("paramValue", native<paramValue>, 2, 0),
                                           JS_FN("setParamValue", native<setParamValue>, 3, 0),
                                           JS_FN("openInViewer", native<openInViewer>, 1, 0),
                                           JS_FN("viewerComp", native<viewerComp>, 0, 0),
                                           JS_FN("number", native<numberOf>, 1, 0),
                                           JS_FS_END};
  return installScriptLayers(cx) && putNatives(cx, "__flproject", natives) && runPrelude(cx, "project", kPrelude) &&
         runPrelude(cx, "layers", layerPrelude());
}

}  // namespace host
