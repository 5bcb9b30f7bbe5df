// The members every API context registers (version, engineering notation,
// packet colours and widths) and the console functions.
#pragma once

#include <functional>
#include <string>

#include "core/result.h"
#include "script/engine/engine.h"

namespace quarvel::script {

inline constexpr const char* kApiVersion = "3.1.0";

Result<void, std::string> register_common_api(engine::Frame& f, engine::Value& api);

// Each console function hands "[info] m", "[warn] m" or "[error] m" to `add`.
Result<void, std::string> register_console(engine::Frame& f, engine::Value& api,
                                           std::function<void(std::string)> add);

// A function of the given arity that converts its first argument with the
// string (or number) conversion and does nothing else.
Result<void, std::string> register_ignored_text(engine::Frame& f, engine::Value& api, const char* name);
Result<void, std::string> register_ignored_number(engine::Frame& f, engine::Value& api, const char* name);

std::string engineering_notation(double value, int32_t digits);

}  // namespace quarvel::script
