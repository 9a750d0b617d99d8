/*
 * Lets scripts read and change a comp's layers, their Position and the expressions of effect
 * parameters. The prelude text puts properties and methods on the script-side prototypes, and
 * these call the natives with ids, never with pointers. Each native looks its target up afresh in
 * the current host's project, and each edit first records an undo step that finds the target again
 * by id. A refused value comes back as a text that the prelude throws as an Error, with "" meaning
 * success; a target that no longer exists is answered through gone(). The natives have to be in
 * the global before the prelude runs, since it is called with the object that holds them.
 */
#include "host/script_layers.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "host/host.h"
#include "host/script_natives.h"

namespace host {
namespace {

Project& project() { return Host::current().project; }

constexpr int32_t kPositionStream = 1;  // the layer stream number of Position

// Null when the project has no comp of that id, so callers check before using it.
Comp* compArg(const ScriptCall& c) { return findComp(project(), c.integer(0)); }
Layer* layerArg(const ScriptCall& c) {
  Comp* comp = compArg(c);
  return comp ? findLayer(*comp, c.integer(1)) : nullptr;
}

// A layer in a project an undo works on; null when it is gone.
Layer* layerIn(Project& p, int32_t compId, int32_t layerId) {
  Comp* c = findComp(p, compId);
  return c ? findLayer(*c, layerId) : nullptr;
}

// Records a change the script makes, with what puts back what it replaced.
void recordEdit(const char* action, std::function<void(Project&)> revert) {
  // Called before the edit, while the old value can still be copied into `revert`. The callback is
  // handed the project to work on and should hold ids and copies only: a layer pointer would
  // dangle once the comp's layer vector grows or shifts.
  Host::current().undo.recordChange(action, std::move(revert));
}

// The order of the four numbers is a contract with the prelude, whose info(this,0) to info(this,3)
// read width, height, frame duration and duration by position. At 25 frames per second the third
// is 0.04; a rate of 0 gives 0 instead of a division by zero.
bool compInfo(ScriptCall& c) {
  const Comp* comp = compArg(c);
  if (!comp) return c.gone();
  const double values[] = {double(comp->width), double(comp->height),
                           comp->frameRate > 0 ? 1.0 / comp->frameRate : 0.0, comp->duration};
  return c.answerNumbers(values, 4);
}

// A new AV layer without a source on top of the comp, from comp time 0 for the comp's duration.
bool addNull(ScriptCall& c) {
  Comp* comp = compArg(c);
  if (!comp) return c.gone();
  int32_t id = 0;
  // The new id is one past the highest in this comp, so it clashes with no layer there: ids 4, 9
  // and 2 give 10. The largest 32-bit id leaves no room for a next one, and the call stops before
  // anything is recorded or changed.
  for (const Layer& l : comp->layers) id = std::max(id, l.id);
  if (id == 2147483647) return c.gone();
  recordEdit("addNull", [compId = c.integer(0), layerId = id + 1](Project& p) {
    if (Comp* at = findComp(p, compId))
      if (const int32_t k = layerIndexOf(*at, layerId); k >= 0) at->layers.erase(at->layers.begin() + k);
  });
  Layer l;
  l.id = id + 1;
  // Counts the new layer too, so in a comp of three layers it is named "Null 4".
  l.name = "Null " + std::to_string(comp->layers.size() + 1);
  l.duration = comp->duration;
  comp->layers.insert(comp->layers.begin(), std::move(l));
  return c.answer(id + 1);
}

// Argument 2 names the field: "name", "threeDLayer", "label", "inPoint", "index".
bool layerGet(ScriptCall& c) {
  std::string what;
  if (!c.text(2, what)) return false;
  Layer* l = layerArg(c);
  if (!l) return c.gone();
  if (what == "name") return c.answerText(l->name);
  if (what == "threeDLayer") return c.answer(l->threeD);
  if (what == "label") return c.answer(l->label);
  if (what == "inPoint") return c.answer(l->inPoint);
  // "index", and any name not matched above, ends here. Positions count from 0 at the top of the
  // comp while scripts count from 1, so the top layer answers 1. The comp cannot be null, as the
  // layer was just found in it.
  return c.answer(layerIndexOf(*compArg(c), l->id) + 1);
}

// Sets "name", "threeDLayer" or "label" (0 to 16) to argument 3; the error text, or "".
bool layerSet(ScriptCall& c) {
  std::string what, name;
  double label = 0;
  if (!c.text(2, what)) return false;
  // Reads argument 3 in the form the field needs: a number for "label", nothing yet for
  // "threeDLayer", whose truth value is taken below, and text for the rest. The layer is looked up
  // only after these reads, so no pointer into the project is held across one that fails.
  if (what == "label" ? !c.toNumber(3, label) : what != "threeDLayer" && !c.text(3, name)) return false;
  Layer* l = layerArg(c);
  if (!l) return c.gone();
  const int32_t compId = c.integer(0), id = l->id;
  if (what == "label") {
    // Written as a negated range so that NaN, which fails every comparison, is refused along with
    // -1, 17 and 2.5.
    if (!(label >= 0 && label <= 16 && label == std::floor(label)))
      return c.answerText("label must be a whole number from 0 to 16");
    recordEdit("label", [compId, id, was = l->label](Project& p) {
      if (Layer* at = layerIn(p, compId, id)) at->label = was;
    });
    l->label = int32_t(label);
  } else if (what == "threeDLayer") {
    recordEdit("threeDLayer", [compId, id, was = l->threeD](Project& p) {
      if (Layer* at = layerIn(p, compId, id)) at->threeD = was;
    });
    l->threeD = c.truthy(3);
  } else {
    recordEdit("name", [compId, id, was = l->name](Project& p) {
      if (Layer* at = layerIn(p, compId, id)) at->name = was;
    });
    l->name = std::move(name);
  }
  return c.answerText("");
}

// Moves layer 1 to just above layer 2 of the same comp.
bool moveBefore(ScriptCall& c) {
  Comp* comp = compArg(c);
  if (!comp) return c.gone();
  const int32_t from = layerIndexOf(*comp, c.integer(1)), other = layerIndexOf(*comp, c.integer(2));
  if (from < 0 || other < 0) return c.gone();
  // Already in place, either the same layer or the one directly above the other: nothing moves and
  // no undo step is recorded.
  if (from == other || from + 1 == other) return true;
  recordEdit("moveBefore", [compId = c.integer(0), id = comp->layers[std::size_t(from)].id, from](Project& p) {
    Comp* at = findComp(p, compId);
    const int32_t now = at ? layerIndexOf(*at, id) : -1;
    // The undo puts the layer back at its old position, wherever it is by then. Checking `from`
    // against the size before the erase keeps the insert in range, as afterwards `from` is at most
    // the size.
    if (now < 0 || std::size_t(from) >= at->layers.size()) return;
    Layer moving = std::move(at->layers[std::size_t(now)]);
    at->layers.erase(at->layers.begin() + now);
    at->layers.insert(at->layers.begin() + from, std::move(moving));
  });
  Layer moving = std::move(comp->layers[std::size_t(from)]);
  comp->layers.erase(comp->layers.begin() + from);
  // Taking the layer out shifts those below it up by one. With A B C D, moving A before D goes
  // from 0 to 2 and gives B C A D; moving D before B goes from 3 to 1 and gives A D B C.
  const int32_t to = from < other ? other - 1 : other;
  comp->layers.insert(comp->layers.begin() + to, std::move(moving));
  return true;
}

// Position [x, y, z] (a missing z is 0): at comp time argument 3, a linear key (replacing one at
// that time); with NaN, the value of a stream without keys. The error text, or "".
bool setPosition(ScriptCall& c) {
  uint32_t n = 0;
  StreamValue v{0, 0, 0, 0};
  if (!c.arrayLength(2, n)) return false;
  // Reads at most three elements, so a huge array costs no more; its length is still refused
  // below. A missing z keeps the 0 that `v` starts with.
  for (uint32_t k = 0; k < n && k < 3; ++k)
    if (!c.element(2, k, true, v[k])) return false;
  Layer* l = layerArg(c);
  if (!l) return c.gone();
  if (n < 2 || n > 3 || !std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]))
    return c.answerText("Position takes two or three finite numbers");
  const double compTime = c.number(3);
  auto it = l->transform.find(kPositionStream);
  const bool keyed = it != l->transform.end() && !it->second.keys.empty();
  // A NaN time means a plain value, which is refused once keys exist; infinite times are refused
  // next. Both checks come before the undo step, so a refused call leaves none.
  if (std::isnan(compTime) && keyed) return c.answerText("Position has keyframes");
  if (!std::isnan(compTime) && !std::isfinite(compTime)) return c.answerText("the time must be finite");
  // The whole stream is copied, so undo brings back its keys, type and value together. Empty means
  // the layer had no Position stream, and undo then erases the entry made below.
  std::optional<Stream> was;
  if (it != l->transform.end()) was = it->second;
  recordEdit(std::isnan(compTime) ? "setValue" : "setValueAtTime",
             [compId = c.integer(0), id = l->id, was = std::move(was)](Project& p) {
               Layer* at = layerIn(p, compId, id);
               if (!at) return;
               if (was)
                 at->transform[kPositionStream] = *was;
               else
                 at->transform.erase(kPositionStream);
             });
  Stream& s = l->transform[kPositionStream];
  s.type = StreamType::ThreeDSpatial;
  if (std::isnan(compTime)) {
    s.value = v;
  } else {
    // Keys are held in layer time: with a timeOffset of 2, comp time 5 becomes a key at 3.
    const double t = compTime - l->timeOffset;
    // Finds the first key not earlier than `t`, which keeps the keys in time order. With keys at
    // 0, 2 and 4, a time of 3 goes in before 4, while a time of 2 changes only that key's value
    // and leaves its interpolation alone.
    auto at = std::find_if(s.keys.begin(), s.keys.end(), [t](const Keyframe& k) { return k.time >= t; });
    if (at != s.keys.end() && at->time == t)
      at->value = v;
    else
      s.keys.insert(at, Keyframe{t, v, Interp::Linear, {}});
  }
  return c.answerText("");
}

// The effect with the uid in argument 0.
LayerEffect* effectArg(const ScriptCall& c) {
  EffectPlace place;
  if (!findEffect(project(), c.effectUid(0), place)) return nullptr;
  // The lookups are used unchecked because findEffect has just filled `place` from this same
  // project. The pointer holds only until the layers or effects change.
  return &findLayer(*findComp(project(), place.compId), place.layerId)->effects[std::size_t(place.effectIndex)];
}

bool effectNameOf(ScriptCall& c) {
  const LayerEffect* e = effectArg(c);
  return e ? c.answerText(effectName(*e)) : c.gone();
}

// The expression of parameter argument 1 ("" when it has none or it is off).
bool paramExpression(ScriptCall& c) {
  const LayerEffect* e = effectArg(c);
  if (!e) return c.gone();
  const std::size_t i = std::size_t(c.integer(1));
  // Parameters count from 1, so 1 reads params[0]. A negative number turns into a huge unsigned
  // one and fails the upper bound; 0 fails the lower.
  const Stream* s = i >= 1 && i <= e->params.size() ? &e->params[i - 1] : nullptr;
  return c.answerText(s && s->expressionEnabled ? s->expression : "");
}

// Sets the expression of parameter argument 1, on when not empty; the error text, or "".
bool setParamExpression(ScriptCall& c) {
  std::string text;
  if (!c.text(2, text)) return false;
  LayerEffect* e = effectArg(c);
  if (!e) return c.gone();
  const int32_t i = c.integer(1);
  if (i < 1 || std::size_t(i) > e->params.size()) return c.answerText("the effect holds no stream for this parameter");
  Stream& s = e->params[std::size_t(i) - 1];
  recordEdit("expression", [uid = e->uid, i, was = s.expression, on = s.expressionEnabled](Project& p) {
    EffectPlace place;
    if (!findEffect(p, uid, place)) return;
    auto& params = findLayer(*findComp(p, place.compId), place.layerId)->effects[std::size_t(place.effectIndex)].params;
    // The list may have become shorter since the edit, so the number is checked again before undo
    // writes to it.
    if (std::size_t(i) > params.size()) return;
    params[std::size_t(i) - 1].expression = was;
    params[std::size_t(i) - 1].expressionEnabled = on;
  });
  s.expression = std::move(text);
  // An empty text both clears the expression and switches it off; undo restores the old text and
  // the old switch separately.
  s.expressionEnabled = !s.expression.empty();
  return c.answerText("");
}

// Called with S, the shapes' script-side object, and P, the natives below, so both globals must
// exist by then. The earlier L.property is kept as `effects` and still answers every name but the
// transform group's; it must therefore be defined before this text runs. Layer objects carry only
// the comp id and layer id, and each property read asks the project again.
constexpr char kPrelude[] =
    "(function(S,P){var get=S.get,L=S.Layer.prototype,C=S.CompItem.prototype;"
    "function set(o,n,f){Object.defineProperty(o,n,{get:f,set:function(v){var why=P.layerSet(this._c,this.id,n,v);"
    "if(why)throw new Error(why);}});}"
    "function field(n){return function(){return P.layerGet(this._c,this.id,n);};}"
    "set(L,'name',field('name'));set(L,'threeDLayer',field('threeDLayer'));set(L,'label',field('label'));"
    "get(L,'inPoint',field('inPoint'));get(L,'index',field('index'));"
    "L.moveBefore=function(o){P.moveBefore(this._c,this.id,o.id);};"
    "function Position(c,l){this._c=c;this._l=l;}Position.prototype.matchName='ADBE Position';"
    "Position.prototype.setValue=function(v){var why=P.setPosition(this._c,this._l,v,NaN);if(why)throw new Error(why);};"
    "Position.prototype.setValueAtTime=function(t,v){var why=P.setPosition(this._c,this._l,v,P.number(t));"
    "if(why)throw new Error(why);};"
    "function Transform(c,l){this._c=c;this._l=l;}Transform.prototype.matchName='ADBE Transform Group';"
    "Transform.prototype.property=function(n){return n==='ADBE Position'?new Position(this._c,this._l):null;};"
    "var effects=L.property;L.property=function(n){"
    "return n==='ADBE Transform Group'?new Transform(this._c,this.id):effects.call(this,n);};"
    "function info(c,k){return P.compInfo(c.id)[k];}"
    "get(C,'width',function(){return info(this,0);});get(C,'height',function(){return info(this,1);});"
    "get(C,'frameDuration',function(){return info(this,2);});get(C,'duration',function(){return info(this,3);});"
    "get(C,'layers',function(){var c=this;return {addNull:function(){return new S.Layer(c.id,P.addNull(c.id));}};});"
    "get(S.Effect.prototype,'name',function(){return P.effectName(this._u);});"
    "get(S.Param.prototype,'expression',function(){return P.paramExpression(this._u,this.propertyIndex);},"
    "function(v){var why=P.setParamExpression(this._u,this.propertyIndex,String(v));if(why)throw new Error(why);});"
    "})(__flshapes,__fllayers);";

}  // namespace

bool installScriptLayers(JSContext* cx) {
  // The names here are those the prelude calls on P, so renaming one means changing both. The
  // number after each native is the argument count it reports to scripts as its length.
  static const JSFunctionSpec natives[] = {JS_FN("compInfo", native<compInfo>, 1, 0),
                                           JS_FN("addNull", native<addNull>, 1, 0),
                                           JS_FN("layerGet", native<layerGet>, 3, 0),
                                           JS_FN("layerSet", native<layerSet>, 4, 0),
                                           JS_FN("moveBefore", native<moveBefore>, 3, 0),
                                           JS_FN("setPosition", native<setPosition>, 4, 0),
                                           JS_FN("effectName", native<effectNameOf>, 1, 0),
                                           JS_FN("paramExpression", native<paramExpression>, 2, 0),
                                           JS_FN("setParamExpression", native<setParamExpression>, 3, 0),
                                           JS_FN("number", native<numberOf>, 1, 0),
                                           JS_FS_END};
  return putNatives(cx, "__fllayers", natives);
}

const char* layerPrelude() { return kPrelude; }

}  // namespace host
