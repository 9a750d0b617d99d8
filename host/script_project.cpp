#include "host/script_project.h"

#include <duktape.h>

#include <string>

#include "host/host.h"

namespace host {
namespace {

Project& project() { return Host::current().project; }

Comp& compArg(duk_context* ctx, duk_idx_t i) {
  Comp* c = findComp(project(), duk_to_int32(ctx, i));
  if (!c) (void)duk_error(ctx, DUK_ERR_REFERENCE_ERROR, "the comp is gone");
  return *c;
}

Layer& layerArg(duk_context* ctx) {
  Layer* l = findLayer(compArg(ctx, 0), duk_to_int32(ctx, 1));
  if (!l) (void)duk_error(ctx, DUK_ERR_REFERENCE_ERROR, "the layer is gone");
  return *l;
}

// Effect i (1-based) of the layer named by arguments 0 and 1, from argument 2.
LayerEffect& effectArg(duk_context* ctx) {
  Layer& l = layerArg(ctx);
  const double i = duk_to_number(ctx, 2);
  if (!(i >= 1 && i <= double(l.effects.size())) || i != double(int64_t(i)))
    (void)duk_error(ctx, DUK_ERR_RANGE_ERROR, "no effect %g on this layer", i);
  return l.effects[std::size_t(i) - 1];
}

// "comp", "other" or "" for no item of that id.
duk_ret_t itemType(duk_context* ctx) {
  const Item* item = findItem(project(), duk_to_int32(ctx, 0));
  duk_push_string(ctx, !item ? "" : item->type == ItemType::Comp ? "comp" : "other");
  return 1;
}

duk_ret_t numLayers(duk_context* ctx) {
  duk_push_int(ctx, int32_t(compArg(ctx, 0).layers.size()));
  return 1;
}

// The id of layer k (1-based, from the top).
duk_ret_t layerAt(duk_context* ctx) {
  Comp& c = compArg(ctx, 0);
  const double k = duk_to_number(ctx, 1);
  if (!(k >= 1 && k <= double(c.layers.size())) || k != double(int64_t(k)))
    return duk_error(ctx, DUK_ERR_RANGE_ERROR, "no layer %g in this comp", k);
  duk_push_int(ctx, c.layers[std::size_t(k) - 1].id);
  return 1;
}

duk_ret_t layerSelected(duk_context* ctx) {
  duk_push_boolean(ctx, layerArg(ctx).selected);
  return 1;
}

duk_ret_t setLayerSelected(duk_context* ctx) {
  setSelected(project(), layerArg(ctx), duk_to_boolean(ctx, 2));
  return 0;
}

duk_ret_t numEffects(duk_context* ctx) {
  duk_push_int(ctx, int32_t(layerArg(ctx).effects.size()));
  return 1;
}

duk_ret_t effectMatchName(duk_context* ctx) {
  const std::string& name = effectArg(ctx).matchName;
  duk_push_lstring(ctx, name.data(), name.size());
  return 1;
}

duk_ret_t effectSelected(duk_context* ctx) {
  duk_push_boolean(ctx, effectArg(ctx).selected);
  return 1;
}

duk_ret_t setEffectSelected(duk_context* ctx) {
  setSelected(project(), effectArg(ctx), duk_to_boolean(ctx, 3));
  return 0;
}

duk_ret_t openInViewer(duk_context* ctx) {
  const int32_t id = duk_to_int32(ctx, 0);
  compArg(ctx, 0);
  project().viewerComp = id;
  return 0;
}

duk_ret_t viewerComp(duk_context* ctx) {
  duk_push_int(ctx, project().viewerComp);
  return 1;
}

// The script-side shapes. An effect is known by its place, a layer by its id in its comp.
constexpr char kPrelude[] =
    "(function(P){"
    "function get(o,n,f,s){Object.defineProperty(o,n,{get:f,set:s});}"
    "function CompItem(id){this.id=id;}"
    "get(CompItem.prototype,'numLayers',function(){return P.numLayers(this.id);});"
    "CompItem.prototype.layer=function(k){return new Layer(this.id,P.layerAt(this.id,Number(k)));};"
    "CompItem.prototype.openInViewer=function(){P.openInViewer(this.id);};"
    "function Layer(c,id){this._c=c;this.id=id;}"
    "get(Layer.prototype,'selected',function(){return P.layerSelected(this._c,this.id);},"
    "function(v){P.setLayerSelected(this._c,this.id,!!v);});"
    "Layer.prototype.property=function(n){return n==='ADBE Effect Parade'?new Effects(this._c,this.id):null;};"
    "function Effects(c,l){this._c=c;this._l=l;}"
    "get(Effects.prototype,'numProperties',function(){return P.numEffects(this._c,this._l);});"
    "Effects.prototype.property=function(i){var e=new Effect(this._c,this._l,Number(i));"
    "P.effectMatchName(this._c,this._l,e.propertyIndex);return e;};"
    "function Effect(c,l,i){this._c=c;this._l=l;this.propertyIndex=i;}"
    "get(Effect.prototype,'matchName',function(){return P.effectMatchName(this._c,this._l,this.propertyIndex);});"
    "get(Effect.prototype,'selected',function(){return P.effectSelected(this._c,this._l,this.propertyIndex);},"
    "function(v){P.setEffectSelected(this._c,this._l,this.propertyIndex,!!v);});"
    "var project={itemByID:function(id){var t=P.itemType(Number(id));"
    "return t==='comp'?new CompItem(Number(id)):t===''?null:{id:Number(id)};}};"
    "get(project,'activeItem',function(){var v=P.viewerComp();return v?new CompItem(v):null;});"
    "CompItem.prototype.toString=function(){return '[object CompItem]';};"
    "app.project=project;this.CompItem=CompItem;"
    "})(__flproject);";

}  // namespace

void installScriptProject(duk_context* ctx) {
  const duk_function_list_entry natives[] = {{"itemType", itemType, 1},
                                             {"numLayers", numLayers, 1},
                                             {"layerAt", layerAt, 2},
                                             {"layerSelected", layerSelected, 2},
                                             {"setLayerSelected", setLayerSelected, 3},
                                             {"numEffects", numEffects, 2},
                                             {"effectMatchName", effectMatchName, 3},
                                             {"effectSelected", effectSelected, 3},
                                             {"setEffectSelected", setEffectSelected, 4},
                                             {"openInViewer", openInViewer, 1},
                                             {"viewerComp", viewerComp, 0},
                                             {nullptr, nullptr, 0}};
  duk_push_global_object(ctx);
  duk_push_object(ctx);
  duk_put_function_list(ctx, -1, natives);
  duk_put_prop_string(ctx, -2, "__flproject");
  duk_pop(ctx);
  duk_eval_string_noresult(ctx, kPrelude);
}

}  // namespace host
