/* Makers of objects and arrays that the engine's public calls build one
   property at a time (quickjs_unit.c). Each takes over the given values. */
#pragma once

#include <stdint.h>

#include "quickjs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A plain object on the shape of `model`, whose n properties must be plain
   data properties; the values go in in the shape's order. */
JSValue quarvel_object_like(JSContext *ctx, JSValueConst model, JSValue *values, int n);
/* A dense array of the n values. */
JSValue quarvel_array_of(JSContext *ctx, JSValue *values, uint32_t n);
/* The elements of a plain array kept dense, to read in place (not kept:
   any call into the engine may move or change them); 0 for other values. */
int quarvel_dense_elements(JSContext *ctx, JSValueConst arr, JSValue **values, uint32_t *count);
/* The characters of a string held one byte each (Latin-1), to read in
   place (not kept: any call into the engine may free them); 0 for other
   values. */
int quarvel_narrow_chars(JSValueConst v, const uint8_t **chars, uint32_t *len);

#ifdef __cplusplus
}
#endif
