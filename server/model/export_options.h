// The settings of a CSV export (export_csv). Members are named as their wire
// keys, in wire order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarvel {

struct ExportOptions {
  std::string source;
  std::vector<std::uint16_t> channels;
  std::vector<std::uint32_t> instances;
  std::string separator;
  bool decimal_comma = false;
  std::optional<std::uint32_t> from_marker;
  std::optional<std::uint32_t> to_marker;
};

}  // namespace quarvel
