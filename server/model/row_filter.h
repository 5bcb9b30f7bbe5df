// The filter of the paged packet and item lists. Every field has a default;
// the default-constructed filter lets every row through.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/describe/class.hpp>

namespace quarvel {

struct RowFilter {
  std::string title;
  std::string content;
  std::vector<std::uint32_t> sources;
  std::vector<std::uint16_t> channels;
  std::optional<std::int64_t> from;
  std::optional<std::int64_t> to;
  std::optional<std::int64_t> dur_min;
  std::optional<std::int64_t> dur_max;

  bool operator==(const RowFilter&) const = default;
};
BOOST_DESCRIBE_STRUCT(RowFilter, (), (title, content, sources, channels, from, to, dur_min, dur_max))

}  // namespace quarvel
