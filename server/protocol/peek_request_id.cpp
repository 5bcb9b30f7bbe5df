/*
 * Parses the whole text and then scans only the top-level members, so neither malformed text nor a
 * nested object can supply an id.
 */
#include "protocol/peek_request_id.h"

#include "json/reader.h"

namespace quarvel::protocol {

std::optional<std::uint32_t> peek_request_id(std::string_view text) {
  auto doc = json::read_document(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  const json::Value* id = nullptr;
  for (const auto& m : doc->members()) {
    if (m.key == "id") id = &m.value;
  }
  // The kind is tested first, so as_uint() is only reached for an unsigned integer.
  if (!id || id->kind() != json::Kind::UInt || id->as_uint() > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(id->as_uint());
}

}  // namespace quarvel::protocol
