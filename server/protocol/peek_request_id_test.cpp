/*
 * Runs peek_request_id over a table of texts and compares each result with the expected id or
 * none. The cases cover both ends of the range, other number spellings and types, nested and
 * repeated keys, and broken documents.
 */
#include "protocol/peek_request_id.h"

#include <gtest/gtest.h>

namespace quarvel::protocol {
namespace {

// 4294967295 is the last accepted value, and one more gives none instead of wrapping to 0.
TEST(PeekRequestId, TakesOnlyAPlainU32FromAValidObject) {
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {R"({"type":"nope","id":7})", 7u},
      {R"({"id":0})", 0u},
      {R"({"id":4294967295})", 4294967295u},
      {R"({"id":4294967296})", std::nullopt},
      {R"({"id":-1})", std::nullopt},
      {R"({"id":7.5})", std::nullopt},
      {R"({"id":7e0})", std::nullopt},
      {R"({"id":7.0})", std::nullopt},
      {R"({"id":"7"})", std::nullopt},
      {R"({"id":null})", std::nullopt},
      {R"({"ID":7})", std::nullopt},
      {R"({"x":{"id":7}})", std::nullopt},
      {R"({"id":1,"id":2})", 2u},
      {R"([7])", std::nullopt},
      {R"({"id":7)", std::nullopt},
      {R"({"id":7} x)", std::nullopt},
      {"", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& [text, id] : cases) EXPECT_EQ(peek_request_id(text), id) << text;
}

}  // namespace
}  // namespace quarvel::protocol
