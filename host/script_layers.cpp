#include "host/script_layers.h"

#include <duktape.h>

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

// As in script_project.cpp: natives never raise, they return this code for duktape to raise.
constexpr duk_ret_t kGone = DUK_RET_REFERENCE_ERROR;
constexpr int32_t kPositionStream = 1;  // the layer stream number of Position

Comp* compArg(duk_context* ctx) { return findComp(project(), duk_get_int(ctx, 0)); }
Layer* layerArg(duk_context* ctx) {
  Comp* c = compArg(ctx);
  return c ? findLayer(*c, duk_get_int(ctx, 1)) : nullptr;
}

// A layer in a project an undo works on; null when it is gone.
Layer* layerIn(Project& p, int32_t compId, int32_t layerId) {
  Comp* c = findComp(p, compId);
  return c ? findLayer(*c, layerId) : nullptr;
}

// Records a change the script makes, with what puts back what it replaced.
void recordEdit(const char* action, std::function<void(Project&)> revert) {
  Host::current().undo.recordChange(action, std::move(revert));
}

void pushText(duk_context* ctx, const std::string& s) { duk_push_lstring(ctx, s.data(), s.size()); }

duk_ret_t compInfo(duk_context* ctx) {
  const Comp* c = compArg(ctx);
  if (!c) return kGone;
  const double values[] = {double(c->width), double(c->height), c->frameRate > 0 ? 1.0 / c->frameRate : 0.0,
                           c->duration};
  const duk_idx_t array = duk_push_array(ctx);
  for (duk_uarridx_t i = 0; i < 4; ++i) {
    duk_push_number(ctx, values[i]);
    duk_put_prop_index(ctx, array, i);
  }
  return 1;
}

// A new AV layer without a source on top of the comp, from comp time 0 for the comp's duration.
duk_ret_t addNull(duk_context* ctx) {
  Comp* c = compArg(ctx);
  if (!c) return kGone;
  int32_t id = 0;
  for (const Layer& l : c->layers) id = std::max(id, l.id);
  if (id == 2147483647) return kGone;
  recordEdit("addNull", [compId = duk_get_int(ctx, 0), layerId = id + 1](Project& p) {
    if (Comp* at = findComp(p, compId))
      if (const int32_t k = layerIndexOf(*at, layerId); k >= 0) at->layers.erase(at->layers.begin() + k);
  });
  Layer l;
  l.id = id + 1;
  l.name = "Null " + std::to_string(c->layers.size() + 1);
  l.duration = c->duration;
  c->layers.insert(c->layers.begin(), std::move(l));
  duk_push_int(ctx, id + 1);
  return 1;
}

// Argument 2 names the field: "name", "threeDLayer", "label", "inPoint", "index".
duk_ret_t layerGet(duk_context* ctx) {
  Layer* l = layerArg(ctx);
  if (!l) return kGone;
  const std::string what = duk_safe_to_string(ctx, 2);
  if (what == "name")
    pushText(ctx, l->name);
  else if (what == "threeDLayer")
    duk_push_boolean(ctx, l->threeD);
  else if (what == "label")
    duk_push_int(ctx, l->label);
  else if (what == "inPoint")
    duk_push_number(ctx, l->inPoint);
  else
    duk_push_int(ctx, layerIndexOf(*compArg(ctx), l->id) + 1);
  return 1;
}

// Sets "name", "threeDLayer" or "label" (0 to 16); the error text, or "".
duk_ret_t layerSet(duk_context* ctx) {
  Layer* l = layerArg(ctx);
  if (!l) return kGone;
  const std::string what = duk_safe_to_string(ctx, 2);
  if (what == "label") {
    const double v = duk_to_number(ctx, 3);
    if (!(v >= 0 && v <= 16 && v == std::floor(v))) {
      duk_push_string(ctx, "label must be a whole number from 0 to 16");
      return 1;
    }
    recordEdit("label", [c = duk_get_int(ctx, 0), id = l->id, was = l->label](Project& p) {
      if (Layer* at = layerIn(p, c, id)) at->label = was;
    });
    l->label = int32_t(v);
  } else if (what == "threeDLayer") {
    recordEdit("threeDLayer", [c = duk_get_int(ctx, 0), id = l->id, was = l->threeD](Project& p) {
      if (Layer* at = layerIn(p, c, id)) at->threeD = was;
    });
    l->threeD = duk_to_boolean(ctx, 3);
  } else {
    recordEdit("name", [c = duk_get_int(ctx, 0), id = l->id, was = l->name](Project& p) {
      if (Layer* at = layerIn(p, c, id)) at->name = was;
    });
    l->name = duk_safe_to_string(ctx, 3);
  }
  duk_push_string(ctx, "");
  return 1;
}

// Moves layer 1 to just above layer 2 of the same comp.
duk_ret_t moveBefore(duk_context* ctx) {
  Comp* c = compArg(ctx);
  if (!c) return kGone;
  const int32_t from = layerIndexOf(*c, duk_get_int(ctx, 1)), other = layerIndexOf(*c, duk_get_int(ctx, 2));
  if (from < 0 || other < 0) return kGone;
  if (from == other || from + 1 == other) return 0;
  recordEdit("moveBefore", [compId = duk_get_int(ctx, 0), id = c->layers[std::size_t(from)].id, from](Project& p) {
    Comp* at = findComp(p, compId);
    const int32_t now = at ? layerIndexOf(*at, id) : -1;
    if (now < 0 || std::size_t(from) >= at->layers.size()) return;
    Layer moving = std::move(at->layers[std::size_t(now)]);
    at->layers.erase(at->layers.begin() + now);
    at->layers.insert(at->layers.begin() + from, std::move(moving));
  });
  Layer moving = std::move(c->layers[std::size_t(from)]);
  c->layers.erase(c->layers.begin() + from);
  const int32_t to = from < other ? other - 1 : other;
  c->layers.insert(c->layers.begin() + to, std::move(moving));
  return 0;
}

// Position [x, y, z] (a missing z is 0): at comp time argument 3, a linear key (replacing one at
// that time); with NaN, the value of a stream without keys. The error text, or "".
duk_ret_t setPosition(duk_context* ctx) {
  Layer* l = layerArg(ctx);
  if (!l || !duk_is_array(ctx, 2)) return kGone;
  StreamValue v{0, 0, 0, 0};
  const duk_size_t n = duk_get_length(ctx, 2);
  for (duk_size_t k = 0; k < n; ++k) {
    duk_get_prop_index(ctx, 2, duk_uarridx_t(k));
    if (k < 3) v[k] = duk_to_number(ctx, -1);
    duk_pop(ctx);
  }
  if (n < 2 || n > 3 || !std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) {
    duk_push_string(ctx, "Position takes two or three finite numbers");
    return 1;
  }
  const double compTime = duk_get_number(ctx, 3);
  auto it = l->transform.find(kPositionStream);
  const bool keyed = it != l->transform.end() && !it->second.keys.empty();
  if (std::isnan(compTime) && keyed) {
    duk_push_string(ctx, "Position has keyframes");
    return 1;
  }
  if (!std::isnan(compTime) && !std::isfinite(compTime)) {
    duk_push_string(ctx, "the time must be finite");
    return 1;
  }
  std::optional<Stream> was;
  if (it != l->transform.end()) was = it->second;
  recordEdit(std::isnan(compTime) ? "setValue" : "setValueAtTime",
             [c = duk_get_int(ctx, 0), id = l->id, was = std::move(was)](Project& p) {
               Layer* at = layerIn(p, c, id);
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
    const double t = compTime - l->timeOffset;
    auto at = std::find_if(s.keys.begin(), s.keys.end(), [t](const Keyframe& k) { return k.time >= t; });
    if (at != s.keys.end() && at->time == t)
      at->value = v;
    else
      s.keys.insert(at, Keyframe{t, v, Interp::Linear, {}});
  }
  duk_push_string(ctx, "");
  return 1;
}

// The effect with the uid in argument 0, with its layer's comp id.
LayerEffect* effectArg(duk_context* ctx) {
  EffectPlace place;
  if (!findEffect(project(), int64_t(duk_get_number(ctx, 0)), place)) return nullptr;
  return &findLayer(*findComp(project(), place.compId), place.layerId)->effects[std::size_t(place.effectIndex)];
}

duk_ret_t effectNameOf(duk_context* ctx) {
  const LayerEffect* e = effectArg(ctx);
  if (!e) return kGone;
  pushText(ctx, effectName(*e));
  return 1;
}

// The expression of parameter argument 1 ("" when it has none or it is off).
duk_ret_t paramExpression(duk_context* ctx) {
  const LayerEffect* e = effectArg(ctx);
  if (!e) return kGone;
  const std::size_t i = std::size_t(duk_get_int(ctx, 1));
  const Stream* s = i >= 1 && i <= e->params.size() ? &e->params[i - 1] : nullptr;
  pushText(ctx, s && s->expressionEnabled ? s->expression : "");
  return 1;
}

// Sets the expression of parameter argument 1, on when not empty; the error text, or "".
duk_ret_t setParamExpression(duk_context* ctx) {
  LayerEffect* e = effectArg(ctx);
  if (!e) return kGone;
  const int32_t i = duk_get_int(ctx, 1);
  if (i < 1 || std::size_t(i) > e->params.size()) {
    duk_push_string(ctx, "the effect holds no stream for this parameter");
    return 1;
  }
  const Stream& old = e->params[std::size_t(i) - 1];
  recordEdit("expression", [uid = e->uid, i, text = old.expression, on = old.expressionEnabled](Project& p) {
    EffectPlace place;
    if (!findEffect(p, uid, place)) return;
    auto& params = findLayer(*findComp(p, place.compId), place.layerId)->effects[std::size_t(place.effectIndex)].params;
    if (std::size_t(i) > params.size()) return;
    params[std::size_t(i) - 1].expression = text;
    params[std::size_t(i) - 1].expressionEnabled = on;
  });
  Stream& s = effectArg(ctx)->params[std::size_t(i) - 1];
  s.expression = duk_safe_to_string(ctx, 2);
  s.expressionEnabled = !s.expression.empty();
  duk_push_string(ctx, "");
  return 1;
}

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
    "Position.prototype.setValueAtTime=function(t,v){var why=P.setPosition(this._c,this._l,v,Number(t));"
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

void installScriptLayers(duk_context* ctx) {
  const duk_function_list_entry natives[] = {{"compInfo", compInfo, 1},
                                             {"addNull", addNull, 1},
                                             {"layerGet", layerGet, 3},
                                             {"layerSet", layerSet, 4},
                                             {"moveBefore", moveBefore, 3},
                                             {"setPosition", setPosition, 4},
                                             {"effectName", effectNameOf, 1},
                                             {"paramExpression", paramExpression, 2},
                                             {"setParamExpression", setParamExpression, 3},
                                             {nullptr, nullptr, 0}};
  putNatives(ctx, "__fllayers", natives);
}

const char* layerPrelude() { return kPrelude; }

}  // namespace host
