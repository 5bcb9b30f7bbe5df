/*
 * Runs a script's form code in a fresh frame and returns the items it drew, its messages and any
 * refusal. The native functions of a run share one state: their calls fill its description, and
 * the page loop applies the client's values to it after each draw and before the script's own
 * evaluation. An import draws another script from the library folder in a second frame over the
 * same state, so its items land in the same form. The state must be filled before the functions
 * are registered, because registration reads the kind and the capture figures from it.
 */
#include "script/gui/gui_eval.h"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "core/utf8_lossy.h"
#include "script/api/common_api.h"
#include "script/api/file_system_api.h"
#include "script/gui/gui_api.h"
#include "script/engine/native_args.h"
#include "script/gui/gui_description.h"
#include "script/run/script_frame.h"

namespace quarvel::script {

namespace {

using namespace std::chrono_literals;
using engine::register_natives;
using engine::row;
using engine::Reply;

// Shared by every API closure of one run and of the imports drawn into it.
struct GuiState {
  GuiDescription description;
  std::optional<std::string> instance_name;
  ScriptContext context;
  std::filesystem::path scripts_dir;
  std::string file_name;  // the form's own script: imports use its file grants
  // Imports being drawn right now: 0 while the form's own code runs, 1 inside its first import.
  uint32_t import_depth = 0;
  // The kind of the form itself: an import gets the builder functions of this kind, whatever its
  // own entry point is.
  GuiKind kind = GuiKind::decoder;
};

// The check is depth > 3 before the count goes up, so imports starting at depths 0, 1, 2 and 3 run
// and one at depth 4 is refused.
constexpr uint32_t kMaxImportDepth = 3;  // imports nest four deep
// Imports are not console lines, yet a script repeating a failing one must
// not grow the list without bound.
constexpr size_t kMaxImportLines = 1000;

void add_import_line(GuiState& s, std::string line) {
  if (s.description.messages.size() < kMaxImportLines) s.description.messages.push_back(std::move(line));
}

// Declared ahead because registration and draw_import need each other: an import registers the
// same functions, which can import again.
Result<void, std::string> register_gui_api(engine::Frame& f, engine::Value& api, const std::shared_ptr<GuiState>& st,
                                           const std::string& file_name);

Result<std::string, std::string> read_library_text(const std::filesystem::path& path, std::string_view name) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return err(fmt::format("cannot read {}: {}", name, std::error_code(errno, std::system_category()).message()));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return err(fmt::format("cannot read {}: {}", name, std::error_code(errno, std::system_category()).message()));
  return utf8_lossy(std::move(text).str());
}

// Draws another library script's form into this run's description, in a
// frame of its own with its own deadline.
Result<void, std::string> draw_import(const std::shared_ptr<GuiState>& st, const std::string& name, const char* entry,
                                      uint32_t page) {
  auto text = read_library_text(st->scripts_dir / name, name);
  if (!text) return err(std::move(text.error()));
  auto frame = ScriptFrame::create(engine::InterruptRule::with_deadline(std::chrono::seconds(10)));
  if (!frame) return err(frame.error());
  if (auto r = frame->install_api([&](engine::Frame& f, engine::Value& api) { return register_gui_api(f, api, st, st->file_name); });
      !r)
    return r;
  if (auto r = frame->eval_source(*text); !r) return r;
  if (!frame->has_function(entry)) return err(fmt::format("{} not found in {}", entry, name));
  return frame->call_entry_page(entry, static_cast<int32_t>(page));
}

// Failures end as lines in the messages and are not passed on, so the calling script goes on
// drawing. Items an import added before it failed stay in the form.
void gui_import(const std::shared_ptr<GuiState>& st, const std::string& name, const char* entry) {
  if (st->import_depth > kMaxImportDepth) {
    add_import_line(*st, fmt::format("[error] gui_import: max depth reached ({})", name));
    return;
  }
  // The name has to be a plain file name in the library folder. A ".." is refused anywhere in it,
  // so "a..b.js" fails too.
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
      name.find("..") != std::string::npos) {
    add_import_line(*st, fmt::format("[error] gui_import: invalid file name \"{}\"", name));
    return;
  }
  // Raised for the time of the draw and lowered on failure as well, so imports made one after
  // another do not add up; nested ones do.
  ++st->import_depth;
  const uint32_t page = st->description.page;
  if (auto r = draw_import(st, name, entry, page); !r) add_import_line(*st, fmt::format("[error] gui_import: {}", r.error()));
  --st->import_depth;
}

// Drops the line once the list holds 200 entries of any source: after 150 import errors there is
// room for 50 console lines.
void add_message(GuiState& s, std::string line) {
  if (s.description.messages.size() < 200) s.description.messages.push_back(std::move(line));
}

Result<void, std::string> register_gui_api(engine::Frame& f, engine::Value& api, const std::shared_ptr<GuiState>& st,
                                           const std::string& file_name) {
  if (auto r = register_common_api(f, api); !r) return r;
  if (auto r = register_form_builders(f, api, [st]() -> GuiDescription& { return st->description; }); !r) return r;
  // Error lines of the value functions go straight into the list, past the limit that console
  // lines obey.
  if (auto r = register_gui_value_functions(
          f, api, [st]() -> GuiDescription& { return st->description; },
          [st](std::string line) { st->description.messages.push_back(std::move(line)); });
      !r)
    return r;
  const auto rate = static_cast<double>(st->context.sample_rate);
  const auto channels = static_cast<int32_t>(st->context.channel_count);
  if (auto r = register_natives(f, api,
                                {row("set_script_instance_name",
                                     [st](std::string t) {
                                       st->instance_name = std::move(t);
                                       return Reply::undefined();
                                     }),
                                 row("get_capture_sample_rate", [rate] { return Reply::number(rate); }),
                                 row("get_device_max_channels", [channels] { return Reply::int32(channels); }),
                                 row("get_device_channels_count", [channels] { return Reply::int32(channels); }),
                                 row("get_device_name", [st] { return Reply::string(st->context.device_name); })});
      !r)
    return r;
  // For the remaining kinds the builder names are not registered, so a call to one ends in
  // __unknown_api below.
  if (st->kind == GuiKind::pattern_generator) {
    if (auto r = register_natives(f, api,
                                  {row("builder_get_sample_rate", [] { return Reply::int32(125000000); }),
                                   row("builder_get_max_chunk_size", [] { return Reply::int32(57500); })});
        !r)
      return r;
  } else if (st->kind == GuiKind::signal_builder) {
    const double samples = static_cast<double>(st->context.generator_samples);
    if (auto r = register_natives(f, api,
                                  {row("builder_get_sample_rate", [rate] { return Reply::number(rate); }),
                                   row("builder_get_maximum_samples_count",
                                       [samples] { return Reply::number(samples); })});
        !r)
      return r;
  }
  if (auto r = register_console(f, api, [st](std::string line) { add_message(*st, std::move(line)); }); !r) return r;
  auto import_from = [st](const char* entry) {
    return [st, entry](std::string name) {
      gui_import(st, name, entry);
      return Reply::undefined();
    };
  };
  if (auto r = register_natives(f, api,
                                {row("gui_import_from_decoder", import_from("on_draw_gui_decoder")),
                                 row("gui_import_from_trigger", import_from("on_draw_gui_trigger")),
                                 row("gui_import_from_builder", import_from("on_draw_gui_signal_builder"))});
      !r)
    return r;
  if (auto r = register_file_system_api(f, api,
                                        {[st] { return &st->description; }, file_name,
                                         [st](std::string line) { add_message(*st, std::move(line)); },
                                         [st](const std::string& line) {
                                           const auto& m = st->description.messages;
                                           return std::find(m.begin(), m.end(), line) != m.end();
                                         }});
      !r)
    return r;
  return register_natives(f, api, {row("__unknown_api", [st](std::string name) {
    std::string text = fmt::format("[error] Quarvel.{} is not available during GUI build", name);
    auto& m = st->description.messages;
    // One line per name, however often the script calls it: a draw loop over an unavailable
    // function would otherwise flood the list.
    if (std::find(m.begin(), m.end(), text) == m.end()) m.push_back(std::move(text));
    return Reply::undefined();
  })});
}

}  // namespace

// An error means the run itself failed, for example by a throw, a missing draw function or the
// deadline. A refusal by the script is a successful result with its text in `refusal`.
Result<GuiEvalResult, std::string> run_gui_eval(const GuiEvalRequest& req) {
  auto st = std::make_shared<GuiState>();
  st->description.access_granted = req.file_access;
  st->description.files_held = req.context.file_paths_held;
  st->context = req.context;
  st->scripts_dir = req.scripts_dir;
  st->kind = req.kind;
  st->file_name = req.file_name;

  // One frame serves all pages, so globals set while drawing page 0 are still there on page 1.
  auto frame = ScriptFrame::create(engine::InterruptRule::with_deadline(10s));
  if (!frame) return err(frame.error());
  auto& fr = *frame;
  if (auto r = fr.install_api([&](engine::Frame& f, engine::Value& api) { return register_gui_api(f, api, st, req.file_name); }); !r)
    return err(r.error());
  if (auto r = fr.eval_source(req.source); !r) return err(r.error());

  const GuiEntryPoints names = gui_entry_points(req.kind);
  if (!fr.has_function(names.draw)) return err(fmt::format("{} not found", names.draw));
  auto pages = fr.page_count(req.kind);
  if (!pages) return err(pages.error());

  GuiEvalResult out;
  out.n_pages = *pages;
  const bool validate = req.request.mode == GuiPageRequest::kValidate;
  // Pages count from 0. With five pages, validating ends at page 4, showing page 2 ends at 2 and
  // showing page 9 is cut to 4.
  const uint32_t last = validate ? *pages - 1 : std::min(req.request.page, *pages - 1);
  const bool has_eval = fr.has_function(names.eval);
  for (uint32_t p = 0; p <= last; ++p) {
    st->description.page = p;
    out.page = p;
    if (auto r = fr.call_entry_page(names.draw, static_cast<int32_t>(p)); !r) return err(r.error());
    // Applied again after each draw because a value can only land on an item that exists: one for
    // page 1 does nothing on page 0 and takes effect a round later.
    for (const auto& v : req.values) st->description.set_value(v.id, v.value, v.engineering_value);
    // A full evaluation checks every page; showing a page checks the pages before it.
    const bool due = validate || p < last;
    if (has_eval && due) {
      auto text = fr.call_entry_text(names.eval, static_cast<int32_t>(p));
      if (!text) return err(text.error());
      // Empty text means accepted. A refusal stops the loop, so `page` stays at the refused page
      // and later pages are not drawn.
      if (!text->empty()) {
        out.refusal = std::move(*text);
        out.refused_page = p;
        break;
      }
    }
  }
  out.items = std::move(st->description.items);
  out.messages = std::move(st->description.messages);
  out.instance_name = std::move(st->instance_name);
  return out;
}

}  // namespace quarvel::script
