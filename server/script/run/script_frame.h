// One script run's frame: a fresh runtime and context with the run's
// interrupt rule, the API object published as `Quarvel` behind the prelude's
// proxy, the script's source and the calls of its entry points. Every
// failure comes back as the one text the run reports.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "script/engine/engine.h"
#include "script/gui_kind.h"

namespace quarvel::script {

struct GuiEntryPoints {
  const char* draw;
  const char* eval;
  const char* pages;
};
GuiEntryPoints gui_entry_points(GuiKind kind);

class ScriptFrame {
 public:
  // "Allocation failed while creating object" when the engine cannot make
  // the runtime or the context.
  static Result<ScriptFrame, std::string> create(engine::InterruptRule rule);

  // Creates the API object, lets `registrar` fill it, publishes it as
  // `Quarvel` and evaluates the prelude.
  using Registrar = std::function<Result<void, std::string>(engine::Frame&, engine::Value&)>;
  Result<void, std::string> install_api(const Registrar& registrar);
  // The script's own source, as a loose global script.
  Result<void, std::string> eval_source(std::string_view source);

  bool has_function(const char* name);
  Result<void, std::string> call_entry(const char* name);
  Result<void, std::string> call_entry_page(const char* name, int32_t page);
  Result<void, std::string> call_entry_resume(const char* name, bool resume);
  Result<std::string, std::string> call_entry_text(const char* name, int32_t page);
  Result<uint32_t, std::string> page_count(GuiKind kind);
  Result<void, std::string> check_configuration(GuiKind kind);

  engine::Frame& engine() { return *frame_; }

 private:
  explicit ScriptFrame(std::unique_ptr<engine::Frame> f) : frame_(std::move(f)) {}
  std::unique_ptr<engine::Frame> frame_;
};

// The page count rule: absent gives 1; otherwise the number raised to 0,
// capped, truncated, and kept within 1..64.
uint32_t clamp_page_count(std::optional<double> n);

}  // namespace quarvel::script
