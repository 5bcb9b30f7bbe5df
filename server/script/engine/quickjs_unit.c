/* The engine compiled as one unit with two makers of ours that need its
   inner types: an object on the shape of a kept object, and an array at its
   final size. The public calls build both a property at a time, with a
   lookup and often a reallocation for each. */
#include "quickjs.c"

#include "quickjs_fast.h"

JSValue quarvel_object_like(JSContext *ctx, JSValueConst model, JSValue *values, int n)
{
    JSObject *m = JS_VALUE_GET_OBJ(model);
    JSShape *sh = m->shape;
    JSShapeProperty *pr = get_shape_prop(sh);
    JSValue obj;
    JSObject *p;
    int i;

    if (sh->prop_count != n)
        goto mismatch;
    for (i = 0; i < n; i++) {
        if ((pr[i].flags & (JS_PROP_TMASK | JS_PROP_C_W_E)) != JS_PROP_C_W_E)
            goto mismatch;
    }
    obj = JS_NewObjectFromShape(ctx, js_dup_shape(sh), JS_CLASS_OBJECT);
    if (JS_IsException(obj))
        goto fail;
    p = JS_VALUE_GET_OBJ(obj);
    for (i = 0; i < n; i++)
        p->prop[i].u.value = values[i];
    return obj;
 mismatch:
    JS_ThrowInternalError(ctx, "object model does not fit its values");
 fail:
    for (i = 0; i < n; i++)
        JS_FreeValue(ctx, values[i]);
    return JS_EXCEPTION;
}

JSValue quarvel_array_of(JSContext *ctx, JSValue *values, uint32_t n)
{
    JSValue arr = JS_NewArray(ctx);
    JSObject *p;
    uint32_t i;

    if (JS_IsException(arr))
        goto fail;
    if (n > INT32_MAX) {
        JS_FreeValue(ctx, arr);
        JS_ThrowRangeError(ctx, "array too long");
        goto fail;
    }
    p = JS_VALUE_GET_OBJ(arr);
    if (n > 0 && expand_fast_array(ctx, p, n)) {
        JS_FreeValue(ctx, arr);
        goto fail;
    }
    for (i = 0; i < n; i++)
        p->u.array.u.values[i] = values[i];
    p->u.array.count = n;
    p->prop[0].u.value = JS_NewInt32(ctx, (int32_t)n); /* length */
    return arr;
 fail:
    for (i = 0; i < n; i++)
        JS_FreeValue(ctx, values[i]);
    return JS_EXCEPTION;
}

int quarvel_dense_elements(JSContext *ctx, JSValueConst arr, JSValue **values, uint32_t *count)
{
    return js_get_fast_array(ctx, arr, values, count);
}

int quarvel_narrow_chars(JSValueConst v, const uint8_t **chars, uint32_t *len)
{
    JSString *p;
    if (JS_VALUE_GET_TAG(v) != JS_TAG_STRING)
        return 0;
    p = JS_VALUE_GET_STRING(v);
    if (p->is_wide_char)
        return 0;
    *chars = p->u.str8;
    *len = p->len;
    return 1;
}
