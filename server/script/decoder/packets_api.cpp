// The packet view's packets, one a call.
#include "script/decoder/output_writes.h"

namespace quarvel::script::decoder_api {

using engine::Args;
using engine::Reply;
using engine::row;

namespace {

// A boolean argument that must be one: the language's conversion would take anything.
struct StrictBool {
  bool value = false;
  // Raises the script error in the calling frame before returning nullopt, so a value that is not
  // a boolean is refused instead of converted.
  static std::optional<StrictBool> from_arg(const Args& a, int i) {
    if (!a.is_bool(i)) {
      a.frame().throw_error("Error converting from js 'value' into type 'bool'");
      return std::nullopt;
    }
    return StrictBool{a.boolean(i)};
  }
};

using Text = std::optional<std::string>;

}  // namespace

Reg register_packets(engine::Frame& f, engine::Value& api, const StateRef& st) {
  return engine::register_natives(
      f, api,
      {row("packet_view_add_packet", [st](StrictBool root, double ch, int64_t start, int64_t end, Text title,
                                          Text content, Text title_bg, Text content_bg) {
        Text* texts[4] = {&title, &content, &title_bg, &content_bg};
        // Runs before the depth check, so an overlong text from a nested decoder can also use up
        // the run's single cut warning. Absent texts are skipped.
        for (Text* t : texts)
          if (*t) **t = bounded(*st, std::move(**t));
        // Packets come from the outermost decoder alone: above depth 0 the call returns normally
        // and stores nothing.
        if (st->depth > 0) return Reply::undefined();
        Packet p;
        p.root = root.value;
        p.channel = channel_u16(ch);
        p.start = start;
        p.end = end;
        // An absent text and an empty one are stored alike.
        p.title = std::move(title).value_or("");
        p.content = std::move(content).value_or("");
        p.title_bg = std::move(title_bg).value_or("");
        p.content_bg = std::move(content_bg).value_or("");
        note_bound(*st, st->output->add_packet(std::move(p)));
        return Reply::undefined();
      })});
}

}  // namespace quarvel::script::decoder_api
