// The settings of a CSV export (export_csv). Members are named as their wire
// keys, in wire order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/describe/class.hpp>

namespace quarvel {

struct ExportOptions {
  std::string source;
  std::vector<std::uint16_t> channels;
  std::vector<std::uint32_t> instances;
  std::string separator;
  bool decimal_comma = false;
  std::optional<std::uint32_t> from_marker;
  std::optional<std::uint32_t> to_marker;

  bool operator==(const ExportOptions&) const = default;
};
BOOST_DESCRIBE_STRUCT(ExportOptions, (),
                      (source, channels, instances, separator, decimal_comma, from_marker, to_marker))

}  // namespace quarvel
