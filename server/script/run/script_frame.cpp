/*
 * Wraps an engine frame for one script run and turns engine results into plain values or an error
 * text. The order of calls matters: create, then install_api, then eval_source, and only then the
 * entry points, which exist once the source has been evaluated. The GUI calls build on each other:
 * check_configuration asks page_count how many pages there are and calls the eval entry point for
 * each of them.
 */
#include "script/run/script_frame.h"

#include <cmath>
#include <cstring>

#include <fmt/format.h>

namespace quarvel::script {

namespace {

// Names the run does not register read as callable no-ops; the native
// object's __unknown_api records them.
constexpr std::string_view kPrelude = R"js((function () {
  const api = globalThis.Quarvel;
  const proxy = new Proxy(api, {
    get(target, name) {
      if (name in target) return target[name];
      if (typeof name === 'string') {
        try { target.__unknown_api(name); } catch (e) {}
      }
      return function () { return undefined; };
    }
  });
  globalThis.Quarvel = proxy;
  globalThis.quarvel = proxy;
})();
)js";

}  // namespace

GuiEntryPoints gui_entry_points(GuiKind kind) {
  switch (kind) {
    case GuiKind::pattern_generator:
      return {"on_draw_gui_pattern_generator", "on_eval_gui_pattern_generator", "on_get_n_pages_gui_pattern_generator"};
    case GuiKind::signal_builder:
      return {"on_draw_gui_signal_builder", "on_eval_gui_signal_builder", "on_get_n_pages_gui_signal_builder"};
    case GuiKind::decoder:
    default:
      return {"on_draw_gui_decoder", "on_eval_gui_decoder", "on_get_n_pages_gui_decoder"};
  }
}

Result<ScriptFrame, std::string> ScriptFrame::create(engine::InterruptRule rule) {
  auto f = engine::Frame::create(std::move(rule), engine::script_memory_limit());
  if (!f) return err(f.error());
  return ScriptFrame(std::move(f).value());
}

// The object is filled before it is published, and the prelude comes last because it reads the
// published object and replaces it with the proxy. A failure at any step ends the installation
// with that step's text.
Result<void, std::string> ScriptFrame::install_api(const Registrar& registrar) {
  engine::Value api = frame_->new_object();
  if (auto r = registrar(*frame_, api); !r) return r;
  engine::Value g = frame_->global();
  if (auto r = frame_->set(g, "Quarvel", std::move(api)); !r) return r;
  return frame_->eval(kPrelude, true);
}

Result<void, std::string> ScriptFrame::eval_source(std::string_view source) {
  // A zero byte is refused before the engine sees the source; the position counts from 0, so "a"
  // followed by a zero byte reports position 1.
  if (const void* nul = std::memchr(source.data(), 0, source.size())) {
    const auto pos = static_cast<const char*>(nul) - source.data();
    return err(fmt::format("String contained internal null bytes: {}",
                           fmt::format("nul byte found in provided data at position: {}", pos)));
  }
  return frame_->eval(source, false);
}

bool ScriptFrame::has_function(const char* name) { return frame_->has_function(name); }

Result<void, std::string> ScriptFrame::call_entry(const char* name) {
  auto r = frame_->call_global(name, {});
  if (!r) return err(r.error());
  return {};
}

Result<void, std::string> ScriptFrame::call_entry_page(const char* name, int32_t page) {
  engine::Value arg = frame_->int32(page);
  auto r = frame_->call_global(name, std::span(&arg, 1));
  if (!r) return err(r.error());
  return {};
}

Result<void, std::string> ScriptFrame::call_entry_resume(const char* name, bool resume) {
  engine::Value arg = frame_->boolean(resume);
  auto r = frame_->call_global(name, std::span(&arg, 1));
  if (!r) return err(r.error());
  return {};
}

Result<std::string, std::string> ScriptFrame::call_entry_text(const char* name, int32_t page) {
  engine::Value arg = frame_->int32(page);
  auto r = frame_->call_global(name, std::span(&arg, 1));
  if (!r) return err(r.error());
  // A script that returns nothing yields an empty text and not the word "undefined", which
  // check_configuration would take for a refusal.
  if (r->is_nullish()) return std::string();
  return frame_->to_string(*r);
}

// Worked values: NaN gives 1, -5 is raised to 0 and gives 1, 2.9 gives 2, and 1000 gives 64.
uint32_t clamp_page_count(std::optional<double> n) {
  if (!n) return 1;
  double x = *n;
  if (std::isnan(x)) return 1;
  if (x < 0) x = 0;
  // Must precede the cast: converting a double beyond the integer's range is undefined, and
  // infinity would be such a value.
  if (x > 4294967295.0) x = 4294967295.0;
  const auto v = static_cast<uint64_t>(x);
  if (v == 0) return 1;
  return v > 64 ? 64 : static_cast<uint32_t>(v);
}

Result<uint32_t, std::string> ScriptFrame::page_count(GuiKind kind) {
  const char* name = gui_entry_points(kind).pages;
  if (!has_function(name)) return 1u;
  auto r = frame_->call_global(name, {});
  if (!r) return err(r.error());
  if (r->is_nullish()) return 1u;
  // The conversion can run script code, such as a valueOf, so it can fail like the call itself.
  auto n = frame_->to_number(*r);
  if (!n) return err(n.error());
  return clamp_page_count(*n);
}

// An empty text from the eval entry point accepts a page. The first page with a non-empty text, or
// the first failing call, ends the check and later pages are not asked.
Result<void, std::string> ScriptFrame::check_configuration(GuiKind kind) {
  const char* eval = gui_entry_points(kind).eval;
  // Without an eval entry point the configuration is accepted, and the script's page count is not
  // consulted.
  if (!has_function(eval)) return {};
  auto pages = page_count(kind);
  if (!pages) return err(pages.error());
  for (uint32_t p = 0; p < *pages; ++p) {
    auto text = call_entry_text(eval, static_cast<int32_t>(p));
    if (!text) return err(text.error());
    if (!text->empty()) return err(fmt::format("configuration refused by the script: {}", *text));
  }
  return {};
}

}  // namespace quarvel::script
