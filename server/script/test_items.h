// Decoded items for the output tests: a span with at most one text.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "script/decoded_records.h"

namespace quarvel::script::test_items {

inline DecItem item(int64_t start, int64_t end, std::string text = {}) {
  DecItem d;
  d.start = start;
  d.end = end;
  if (!text.empty()) d.content.push_back(std::move(text));
  return d;
}

}  // namespace quarvel::script::test_items
