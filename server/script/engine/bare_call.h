// Calls of natives made straight with the engine, past the adapter: what the
// engine's own native call costs, for the benchmark that puts the adapter's
// figure beside it.
#pragma once

#include <string_view>

namespace quarvel::script::engine {

enum class BareReply { undefined, object };

// Evaluates `source` in a fresh runtime whose global `f` is a bare native
// returning undefined, or a new object {sample, level} made with the
// engine's public calls, then calls its global on_decode_signals when it
// defines one. False when the script fails.
bool run_with_bare_native(std::string_view source, BareReply reply);

}  // namespace quarvel::script::engine
