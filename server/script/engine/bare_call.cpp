/*
 * Runs a script in a throwaway QuickJS runtime whose global f is a plain C function, then calls
 * on_decode_signals if the script left such a function behind.
 */
#include "script/engine/bare_call.h"

#include <string>

#include "quickjs.h"

namespace quarvel::script::engine {
namespace {

JSValue bare_undefined(JSContext*, JSValueConst, int, JSValueConst*) { return JS_UNDEFINED; }

JSValue bare_object(JSContext* ctx, JSValueConst, int, JSValueConst*) {
  JSValue o = JS_NewObject(ctx);
  if (JS_IsException(o)) return o;
  // JS_SetPropertyStr takes over the value passed to it, so the integers are not freed here.
  JS_SetPropertyStr(ctx, o, "sample", JS_NewInt32(ctx, 50));
  JS_SetPropertyStr(ctx, o, "level", JS_NewInt32(ctx, 1));
  return o;
}

}  // namespace

bool run_with_bare_native(std::string_view source, BareReply reply) {
  JSRuntime* rt = JS_NewRuntime();
  if (!rt) return false;
  JSContext* ctx = JS_NewContext(rt);
  bool ok = false;
  if (ctx) {
    JSValue g = JS_GetGlobalObject(ctx);
    JS_SetPropertyStr(ctx, g, "f",
                      JS_NewCFunction(ctx, reply == BareReply::object ? bare_object : bare_undefined, "f", 0));
    JS_FreeValue(ctx, g);
    const std::string text(source);
    JSValue r = JS_Eval(ctx, text.c_str(), text.size(), "bare", JS_EVAL_TYPE_GLOBAL);
    ok = !JS_IsException(r);
    JS_FreeValue(ctx, r);
    // Entered from C, as the decoder runs enter their entry point.
    JSValue glob = JS_GetGlobalObject(ctx);
    JSValue entry = JS_GetPropertyStr(ctx, glob, "on_decode_signals");
    if (ok && JS_IsFunction(ctx, entry)) {
      JSValue out = JS_Call(ctx, entry, JS_UNDEFINED, 0, nullptr);
      ok = !JS_IsException(out);
      JS_FreeValue(ctx, out);
    }
    // Values are released before their context and the context before the runtime. When the script
    // failed or defined no entry point, this still frees whatever the lookup returned.
    JS_FreeValue(ctx, entry);
    JS_FreeValue(ctx, glob);
    JS_FreeContext(ctx);
  }
  JS_FreeRuntime(rt);
  return ok;
}

}  // namespace quarvel::script::engine
