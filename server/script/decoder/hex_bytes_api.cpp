// The hex view's bytes, one a call.
#include "script/decoder/output_writes.h"

namespace quarvel::script::decoder_api {

using engine::Reply;
using engine::row;

// Registers the script call that adds one byte to the hex view; the lambda keeps its own copy of
// `st` and hands channel, span and value unchanged to add_hex.
Reg register_hex_bytes(engine::Frame& f, engine::Value& api, const StateRef& st) {
  return engine::register_natives(f, api, {row("hex_view_add_byte", [st](double ch, int64_t start, int64_t end, int64_t v) {
                                    add_hex(*st, ch, start, end, v);
                                    return Reply::undefined();
                                  })});
}

}  // namespace quarvel::script::decoder_api
