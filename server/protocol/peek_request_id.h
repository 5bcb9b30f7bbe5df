// The request id of a client text that could not be read as a request, so
// that its error reply can still carry it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quarvel::protocol {

// The top-level "id" of a text that is one valid JSON object, when it holds
// an integer written without fraction or exponent from 0 to 4294967295;
// none otherwise. Of a key given twice the last one counts.
std::optional<std::uint32_t> peek_request_id(std::string_view text);

}  // namespace quarvel::protocol
