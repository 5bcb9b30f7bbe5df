// Decoded items, one call a step: dec_item_new, its contents and points,
// its emphasis, dec_item_end.
#include "script/decoder/output_writes.h"

namespace quarvel::script::decoder_api {

using engine::Reply;
using engine::row;

namespace {

// The level is fixed at registration, so scripts cannot pass their own. With no item pending the
// call changes nothing.
engine::NativeRow emphasize(const char* name, const StateRef& st, uint8_t emphasis) {
  return row(name, [st, emphasis] {
    if (st->pending_item) st->pending_item->emphasis = emphasis;
    return Reply::undefined();
  });
}

}  // namespace

// A span that ends before it starts opens no item: start 10 with end 9 logs an error and gives -2,
// while 10 with 10 gives 1.
Reg register_items(engine::Frame& f, engine::Value& api, const StateRef& st) {
  return engine::register_natives(
      f, api,
      {row("dec_item_new",
           [st](double ch, int64_t start, int64_t end) { return Reply::int32(new_item(*st, ch, start, end) ? 1 : -2); }),
       row("dec_item_add_content",
           [st](std::string t) {
             add_content(*st, std::move(t));
             return Reply::undefined();
           }),
       row("dec_item_add_sample_point",
           [st](int64_t sample, std::string kind) {
             // Only a single character selects a kind: "P" and "p" give 2, while "PP" or an
             // unknown letter gives 3.
             add_point(*st, sample, point_kind(kind));
             return Reply::undefined();
           }),
       emphasize("dec_item_emphasize_success", st, 1), emphasize("dec_item_emphasize_warning", st, 2),
       emphasize("dec_item_emphasize_error", st, 3),
       row("dec_item_end", [st] {
         st->end_item();
         return Reply::undefined();
       })});
}

}  // namespace quarvel::script::decoder_api
