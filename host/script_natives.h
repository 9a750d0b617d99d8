// The one way the script model hands its native functions to a context: as the members of one
// global object, which the model's script-side shapes then wrap.
#pragma once
#include <duktape.h>

namespace host {

inline void putNatives(duk_context* ctx, const char* global, const duk_function_list_entry* natives) {
  duk_push_global_object(ctx);
  duk_push_object(ctx);
  duk_put_function_list(ctx, -1, natives);
  duk_put_prop_string(ctx, -2, global);
  duk_pop(ctx);
}

}  // namespace host
