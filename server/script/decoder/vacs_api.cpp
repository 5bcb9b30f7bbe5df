// Virtual analog channels: made, fed and set by the script; nothing of them
// is written during a pre-decode.
#include "script/decoder/output_writes.h"

namespace quarvel::script::decoder_api {

using engine::Reply;
using engine::row;

// Each native tests st->depth when it is called, not when it is registered, and returns undefined
// whether or not it wrote, so a script sees the same result at every depth. The lambdas capture st
// by value, so they don't depend on the caller's reference staying alive.
Reg register_vacs(engine::Frame& f, engine::Value& api, const StateRef& st) {
  return engine::register_natives(
      f, api,
      {row("vac_create_channel",
           [st](int64_t id, std::string unit, std::string color, std::string label) {
             if (st->depth == 0)
               note_bound(*st, st->output->create_vac(id, bounded(*st, std::move(unit)), bounded(*st, std::move(color)),
                                                      bounded(*st, std::move(label))));
             return Reply::undefined();
           }),
       row("vac_remove_channel",
           [st](int64_t id) {
             if (st->depth == 0) st->output->remove_vac(id);
             return Reply::undefined();
           }),
       row("vac_append_sample",
           [st](int64_t id, int64_t sample, double v) {
             if (st->depth == 0) note_bound(*st, st->output->append_vac_sample(id, sample, v));
             return Reply::undefined();
           }),
       row("vac_set_size",
           [st](int64_t id, double v) {
             // Casting a double outside the int32_t range is undefined, so NaN and both ends are
             // settled before the cast. The fraction is cut, so 2.9 gives 2. set_vac_size then
             // clamps: NaN becomes 0 and ends as size 1, while 1e12 becomes INT32_MAX and ends as
             // 5.
             const int32_t n = std::isnan(v) ? 0 : v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(v);
             if (st->depth == 0) st->output->set_vac_size(id, n);
             return Reply::undefined();
           }),
       row("vac_set_unit",
           [st](int64_t id, std::string t) {
             if (st->depth == 0) st->output->set_vac_unit(id, bounded(*st, std::move(t)));
             return Reply::undefined();
           }),
       row("vac_set_color", [st](int64_t id, std::string t) {
         if (st->depth == 0) st->output->set_vac_color(id, bounded(*st, std::move(t)));
         return Reply::undefined();
       })});
}

}  // namespace quarvel::script::decoder_api
