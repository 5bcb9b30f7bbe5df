// The pattern-generator members of the API object.
#pragma once

#include <memory>
#include <string>

#include "core/result.h"
#include "script/engine/engine.h"
#include "script/pattern/pattern_state.h"

namespace quarvel::script {

Result<void, std::string> register_pattern_api(engine::Frame& f, engine::Value& api,
                                               const std::shared_ptr<PatternState>& st);

// Closes the chunk being built: checks, encodes and hands it to the preview.
void start_chunk(PatternState& s);

}  // namespace quarvel::script
