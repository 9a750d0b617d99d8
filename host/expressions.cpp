#include "host/expressions.h"

#include <duktape.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "host/host.h"
#include "host/layer_xform.h"

namespace host {
namespace {

// Layer objects read their streams through the native functions below, at the comp time of the
// expression being run; they hold only an id, so one object per id serves every expression.
constexpr const char* kPrelude = R"JS(
function __L(id){this.__id=id;}
(function(){
  var P=__L.prototype;
  function g(name,num){Object.defineProperty(P,name,{get:function(){return __ls(this.__id,num);}});}
  g('anchorPoint',0);g('position',1);g('scale',2);g('rotation',3);g('zRotation',3);
  g('xRotation',8);g('yRotation',9);g('orientation',10);
  Object.defineProperty(P,'transform',{get:function(){return this;}});
  Object.defineProperty(P,'name',{get:function(){return __lname(this.__id);}});
  P.toWorld=function(p){
    if(!p||typeof p.length!=='number'||p.length<2)throw new TypeError('toWorld needs a point');
    return __toWorld(this.__id,p[0],p[1],p.length>2?p[2]:0);
  };
})();
var __Ls={};
function __layer(id){var l=__Ls[id];if(!l){l=new __L(id);__Ls[id]=l;}return l;}
var thisComp={layer:function(x){return __layer(__layerId(x));}};
var __thisId=0;
Object.defineProperty(this,'thisLayer',{get:function(){return __layer(__thisId);}});
)JS";

ExpressionEngine& engine() { return Host::current().expressions; }

// The layer of the running expression's comp; null outside one or for an unknown id.
const Layer* frameLayer(duk_context* ctx, const ExpressionEngine::Frame*& f) {
  f = engine().frame();
  const double id = duk_require_number(ctx, 0);
  if (!f || !(id >= 1 && id <= 2147483647.0)) return nullptr;
  return findLayer(*f->comp, int32_t(id));
}

duk_ret_t layerId(duk_context* ctx) {
  const ExpressionEngine::Frame* f = engine().frame();
  int32_t id = 0;
  if (f && duk_is_number(ctx, 0)) {
    const double index = duk_get_number(ctx, 0);  // 1 is the top layer
    if (index >= 1 && index <= double(f->comp->layers.size()) && index == std::floor(index))
      id = f->comp->layers[std::size_t(index) - 1].id;
  } else if (f && duk_is_string(ctx, 0)) {
    const char* name = duk_get_string(ctx, 0);
    for (const Layer& l : f->comp->layers)
      if (l.name == name) {
        id = l.id;
        break;
      }
  }
  if (id == 0) return duk_error(ctx, DUK_ERR_REFERENCE_ERROR, "no such layer in this comp");
  duk_push_int(ctx, id);
  return 1;
}

duk_ret_t layerStream(duk_context* ctx) {
  const ExpressionEngine::Frame* f = nullptr;
  const Layer* l = frameLayer(ctx, f);
  const int32_t number = duk_require_int(ctx, 1);
  if (!l) return duk_error(ctx, DUK_ERR_REFERENCE_ERROR, "layer gone");
  const StreamValue v = transformValueAt(*f->comp, *l, number, f->compTime - l->timeOffset, false);
  const LayerStreamInfo* info = transformStreamInfo(number);
  if (info && valueCount(info->type) == 1) {
    duk_push_number(ctx, v[0]);
    return 1;
  }
  duk_idx_t arr = duk_push_array(ctx);
  for (duk_uarridx_t i = 0; i < 3; ++i) {
    duk_push_number(ctx, v[i]);
    duk_put_prop_index(ctx, arr, i);
  }
  return 1;
}

duk_ret_t layerName(duk_context* ctx) {
  const ExpressionEngine::Frame* f = nullptr;
  const Layer* l = frameLayer(ctx, f);
  if (!l) return duk_error(ctx, DUK_ERR_REFERENCE_ERROR, "layer gone");
  duk_push_lstring(ctx, l->name.data(), l->name.size());
  return 1;
}

duk_ret_t toWorld(duk_context* ctx) {
  const ExpressionEngine::Frame* f = nullptr;
  const Layer* l = frameLayer(ctx, f);
  const double p[3] = {duk_to_number(ctx, 1), duk_to_number(ctx, 2), duk_to_number(ctx, 3)};
  if (!l) return duk_error(ctx, DUK_ERR_REFERENCE_ERROR, "layer gone");
  const LayerMatrix m = layerToWorld(*f->comp, *l, f->compTime);
  duk_idx_t arr = duk_push_array(ctx);
  for (int j = 0; j < 3; ++j) {
    duk_push_number(ctx, p[0] * m.m[0][j] + p[1] * m.m[1][j] + p[2] * m.m[2][j] + m.m[3][j]);
    duk_put_prop_index(ctx, arr, duk_uarridx_t(j));
  }
  return 1;
}

void pushValue(duk_context* ctx, const Stream& s, const StreamValue& v) {
  const int n = valueCount(s.type);
  if (n == 1) {
    duk_push_number(ctx, v[0]);
    return;
  }
  duk_idx_t arr = duk_push_array(ctx);
  for (int i = 0; i < n; ++i) {
    duk_push_number(ctx, v[std::size_t(i)]);
    duk_put_prop_index(ctx, arr, duk_uarridx_t(i));
  }
}

// The result on top of the stack as the stream's value; false with a reason otherwise.
bool readResult(duk_context* ctx, const Stream& s, StreamValue& out, std::string& error) {
  const int n = valueCount(s.type);
  StreamValue v{};
  if (n == 1) {
    if (!duk_is_number(ctx, -1)) {
      error = "the result is not a number";
      return false;
    }
    v[0] = duk_get_number(ctx, -1);
  } else {
    if (!duk_is_array(ctx, -1) || duk_get_length(ctx, -1) != duk_size_t(n)) {
      error = "the result is not an array of " + std::to_string(n) + " numbers";
      return false;
    }
    for (int i = 0; i < n; ++i) {
      duk_get_prop_index(ctx, -1, duk_uarridx_t(i));
      const bool number = duk_is_number(ctx, -1);
      v[std::size_t(i)] = number ? duk_get_number(ctx, -1) : 0;
      duk_pop(ctx);
      if (!number) {
        error = "the result is not an array of " + std::to_string(n) + " numbers";
        return false;
      }
    }
  }
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[std::size_t(i)])) {
      error = "the result is not finite";
      return false;
    }
  out = v;
  return true;
}

}  // namespace

ExpressionEngine::~ExpressionEngine() {
  if (ctx_) duk_destroy_heap(ctx_);
}

StreamValue ExpressionEngine::evaluate(const Comp& c, const Layer& l, const Stream& s, double layerTime) {
  const StreamValue before = valueAt(s, layerTime);
  if (!s.expressionEnabled || s.expression.empty()) return before;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ++evaluations_;
  for (const Stream* a : active_)
    if (a == &s) {
      record("layer \"" + l.name + "\": expression cycle");
      return before;
    }
  StreamValue out = before;
  std::string error;
  active_.push_back(&s);
  frames_.push_back(Frame{&c, layerTime + l.timeOffset});
  const bool ok = run(c, l, s, layerTime, before, out, error);
  frames_.pop_back();
  active_.pop_back();
  if (!ok) {
    record("layer \"" + l.name + "\": " + error);
    return before;
  }
  return out;
}

bool ExpressionEngine::run(const Comp&, const Layer& l, const Stream& s, double layerTime, const StreamValue& before,
                           StreamValue& out, std::string& error) {
  if (!ctx_) {
    ctx_ = duk_create_heap_default();
    if (!ctx_) {
      error = "expression engine out of memory";
      return false;
    }
    const duk_function_list_entry natives[] = {{"__layerId", layerId, 1},
                                               {"__ls", layerStream, 2},
                                               {"__lname", layerName, 1},
                                               {"__toWorld", toWorld, 4},
                                               {nullptr, nullptr, 0}};
    duk_push_global_object(ctx_);
    duk_put_function_list(ctx_, -1, natives);
    duk_pop(ctx_);
    if (duk_peval_string(ctx_, kPrelude) != 0) {
      error = duk_safe_to_string(ctx_, -1);
      duk_pop(ctx_);
      return false;
    }
    duk_pop(ctx_);
  }
  duk_context* ctx = ctx_;
  const duk_idx_t base = duk_get_top(ctx);
  // Compiled once per text, kept in the stash; strict eval code keeps its vars to itself.
  duk_push_heap_stash(ctx);
  auto it = compiled_.find(s.expression);
  if (it == compiled_.end()) {
    duk_push_string(ctx, "expression");
    if (duk_pcompile_lstring_filename(ctx, DUK_COMPILE_EVAL | DUK_COMPILE_STRICT, s.expression.data(),
                                      s.expression.size()) != 0) {
      error = duk_safe_to_string(ctx, -1);
      duk_set_top(ctx, base);
      return false;
    }
    const int32_t slot = int32_t(compiled_.size());
    duk_put_prop_index(ctx, -2, duk_uarridx_t(slot));
    it = compiled_.emplace(s.expression, slot).first;
  }
  // The globals of an expression; one run from inside another (through toWorld or a stream it
  // reads) puts the outer one's back afterwards.
  static constexpr const char* kGlobals[] = {"time", "value", "__thisId"};
  const bool nested = frames_.size() > 1;
  if (nested)
    for (const char* g : kGlobals) duk_get_global_string(ctx, g);
  duk_push_number(ctx, layerTime + l.timeOffset);
  duk_put_global_string(ctx, "time");
  pushValue(ctx, s, before);
  duk_put_global_string(ctx, "value");
  duk_push_int(ctx, l.id);
  duk_put_global_string(ctx, "__thisId");

  duk_get_prop_index(ctx, base, duk_uarridx_t(it->second));
  const bool called = duk_pcall(ctx, 0) == 0;
  const bool ok = called ? readResult(ctx, s, out, error) : false;
  if (!called) error = duk_safe_to_string(ctx, -1);
  duk_pop(ctx);
  if (nested)
    for (int i = 2; i >= 0; --i) duk_put_global_string(ctx, kGlobals[i]);
  duk_set_top(ctx, base);
  return ok;
}

void ExpressionEngine::record(std::string error) {
  ++errorCount_;
  errors_.push_back(std::move(error));
  if (errors_.size() > kKeptErrors) errors_.pop_front();
}

std::vector<std::string> ExpressionEngine::errors() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return {errors_.begin(), errors_.end()};
}

int64_t ExpressionEngine::errorCount() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return errorCount_;
}

int64_t ExpressionEngine::evaluations() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return evaluations_;
}

void ExpressionEngine::clearErrors() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  errors_.clear();
  errorCount_ = 0;
}

StreamValue streamValue(const Comp& c, const Layer& l, const Stream& s, double layerTime, bool preExpression) {
  if (preExpression || !s.expressionEnabled || s.expression.empty()) return valueAt(s, layerTime);
  return Host::current().expressions.evaluate(c, l, s, layerTime);
}

}  // namespace host
