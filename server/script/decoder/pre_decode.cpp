// Nested decoding: another decoder script of the library runs over the same
// capture, in its own frame, against the same run state; its items come
// back as an array.
#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "core/utf8_lossy.h"
#include "script/decoder/decoder_api_parts.h"

namespace quarvel::script::decoder_api {

using engine::Args;
using engine::Reply;

namespace {

// Accepts a bare file name only. The test for ".." matches anywhere, so "a..b" is refused as well.
bool valid_nested_name(const std::string& name) {
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return false;
  if (name.find("..") != std::string::npos) return false;
  return name.find('\0') == std::string::npos;
}

// The file's text, refusing a link that leads out of the scripts folder.
Result<std::string, std::string> read_nested(const std::filesystem::path& dir, const std::string& name) {
  const std::filesystem::path path = dir / name;
  std::error_code ec;
  const auto real = std::filesystem::canonical(path, ec);
  if (ec) return err(fmt::format("cannot read {}: {}", path.string(), ec.message()));
  const auto root = std::filesystem::canonical(dir, ec);
  // Both paths are resolved first, so a link counts by its target: one to a file directly in the
  // folder passes, one into a subfolder does not.
  if (ec || real.parent_path() != root)
    return err(fmt::format("cannot read {}: {}", path.string(), "the file lies outside the scripts folder"));
  std::ifstream in(real, std::ios::binary);
  if (!in) return err(fmt::format("cannot read {}: {}", path.string(), std::generic_category().message(errno)));
  std::ostringstream ss;
  ss << in.rdbuf();
  return utf8_lossy(ss.str());
}

engine::Value item_object(engine::Frame& f, const DecItem& it) {
  std::vector<int64_t> pts, kinds;
  pts.reserve(it.points.size());
  kinds.reserve(it.points.size());
  for (const auto& p : it.points) {
    pts.push_back(p.sample);
    kinds.push_back(p.kind);
  }
  // The "content" key is left out when the item has no text; otherwise it holds the first text
  // alone.
  if (it.content.empty())
    return f.object({{"channel_index", f.int32(it.channel)},
                     {"start_sample_index", f.integer(it.start)},
                     {"end_sample_index", f.integer(it.end)},
                     {"sample_pts", f.int_array(pts)},
                     {"sample_pts_types", f.int_array(kinds)}});
  return f.object({{"channel_index", f.int32(it.channel)},
                   {"start_sample_index", f.integer(it.start)},
                   {"end_sample_index", f.integer(it.end)},
                   {"sample_pts", f.int_array(pts)},
                   {"sample_pts_types", f.int_array(kinds)},
                   {"content", f.string(it.content.front())}});
}

}  // namespace

Reg register_pre_decode(engine::Frame& f, engine::Value& api, const StateRef& st) {
  std::weak_ptr<DecoderRunState> weak = st;
  return engine::register_natives(f, api, {engine::row("pre_decode", [weak](const Args& a, std::string name,
                                                                           std::optional<bool> resume_given) {
    const bool resume = resume_given.value_or(false);
    auto st = weak.lock();
    engine::Frame& caller = a.frame();
    if (!st) return Reply::value(caller.new_array());
    // Checked before depth is raised, so a refusal has nothing to undo. The script gets an empty
    // array and a log line, not an exception.
    if (st->depth >= DecoderRunState::kMaxDepth) {
      st->log(fmt::format("[error] pre_decode: \"{}\" nests too deep", name));
      return Reply::value(caller.new_array());
    }
    if (!valid_nested_name(name)) {
      st->log(fmt::format("[error] pre_decode: invalid file name \"{}\"", name));
      return Reply::value(caller.new_array());
    }
    // From here the shared state counts as nested, which makes the packet and hex byte writers
    // skip their output. Depth d uses index d - 1 of results and slots: the first nested call has
    // d = 1 and level 0.
    const int d = ++st->depth;
    if (st->sub_items) st->sub_items->store(0);
    const size_t level = static_cast<size_t>(d) - 1;
    if (st->results.size() < static_cast<size_t>(d)) {
      st->results.emplace_back();
      st->slots.emplace_back();
    } else {
      st->results[level].clear();
    }
    // The slot is held locally while its script runs, because a deeper pre_decode may grow
    // st->slots and move its elements. It is put back by index afterwards.
    NestedDecoderSlot slot = std::move(st->slots[level]);
    std::optional<std::string> error;
    // A frame is reused, with its script's globals intact, only when resume is true and this level
    // last loaded the same file. Otherwise the old frame is dropped before the new one is created.
    if (!(slot.frame && resume && slot.file_name == name)) {
      slot = {};
      auto text = read_nested(st->scripts_dir, name);
      if (!text) {
        error = text.error();
      } else {
        auto frame = ScriptFrame::create(st->interrupt_rule());
        if (!frame) {
          error = frame.error();
        } else {
          auto owned = std::make_unique<ScriptFrame>(std::move(frame).value());
          // The natives go in before the source is evaluated, so top-level script code can already
          // call them. They share this run state. The slot is filled only if both steps succeed,
          // so a failed load is never resumed.
          auto r = owned->install_api([&](engine::Frame& nf, engine::Value& napi) { return register_decoder_api(nf, napi, st); });
          if (r) r = owned->eval_source(*text);
          if (!r) error = r.error();
          else slot = {name, std::move(owned)};
        }
      }
    }
    if (!error && slot.frame) {
      slot.frame->engine().update_stack_top();  // a reused frame is entered from another depth of the stack
      if (auto r = slot.frame->call_entry_resume("on_decode_signals", resume); !r) error = r.error();
    }
    st->slots[level] = std::move(slot);
    if (error) st->log(fmt::format("[error] pre_decode(\"{}\"): {}", name, *error));
    // Failures above are kept in error instead of returning early, so every path that raised depth
    // reaches this line.
    --st->depth;
    if (st->sub_items) st->sub_items->store(0);
    // There is one pending item for the whole run, so an item the nested script left open must not
    // pass to the caller. One the caller had open is dropped too.
    st->pending_item.reset();
    // Items gathered before an error are still returned. Taking the list out leaves this level
    // empty.
    std::vector<DecItem> items = std::exchange(st->results[level], {});
    engine::Value arr = caller.new_array();
    for (size_t i = 0; i < items.size(); ++i)
      if (auto r = caller.set_index(arr, static_cast<uint32_t>(i), item_object(caller, items[i])); !r)
        return Reply::exception();
    return Reply::value(std::move(arr));
  })});
}

}  // namespace quarvel::script::decoder_api
