// A small strict JSON check for the start-up probe: whether a text is one
// JSON object and what one of its top-level string members holds.
// Stand-in until the strict reader of server/json/ is merged; the probe then
// asks that reader instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarvel::app {

// The decoded value of the top-level member `key` when `text` is exactly one
// JSON object (white space around it allowed) and that member is a string;
// with repeated keys the last one counts. None in every other case.
std::optional<std::string> top_level_string_member(std::string_view text, std::string_view key);

}  // namespace quarvel::app
