/*
 * Builds the page's view state as JSON text from a workspace's rows and view scale. One pass over
 * the rows gathers labels, row order and hidden keys, then flags decide which members are worth
 * writing, and the text follows. A workspace that departs from the defaults in none of these gives
 * no text.
 */
#include "project/legacy/view_state.h"

#include <cmath>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "json/writer.h"

namespace quarvel::legacy {
namespace {

bool default_name(std::string_view name, uint64_t c, uint64_t channel_count) {
  if (name.empty() || name == fmt::format("Channel {}", c + 1)) return true;
  if (channel_count > 9) {
    // Nine channels share a letter: c = 11 gives letter 1 and 11 % 9 + 1 = 3, so "Channel B3".
    const uint64_t letter = c / 9;
    if (letter < 26 && name == fmt::format("Channel {}{}", static_cast<char>('A' + letter), c % 9 + 1)) return true;
  }
  return false;
}

void write_keys(std::string& out, const std::vector<std::string>& keys) {
  out += '[';
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i) out += ',';
    json::write_string(out, keys[i]);
  }
  out += ']';
}

}  // namespace

std::optional<std::string> view_state(const LegacyWorkspace& w) {
  std::map<std::string, std::string> labels;  // byte order of the keys
  std::vector<std::string> order, hidden;
  for (const LegacyRow& row : w.rows) {
    if (row.kind != 0 || row.channel < 0 || static_cast<uint64_t>(row.channel) >= w.channel_count) continue;
    const auto c = static_cast<uint64_t>(row.channel);
    const std::string key = fmt::format("c{}", c);
    // A later custom name for the same channel replaces an earlier one; a later default name
    // leaves it.
    if (!default_name(row.name, c, w.channel_count)) labels[std::to_string(c)] = row.name;
    order.push_back(key);
    if (!row.visible) hidden.push_back(key);
  }
  // Fewer rows than channels is not natural, so c0, c1, c2 of four channels is written out.
  bool natural = order.size() == w.channel_count;
  for (size_t i = 0; natural && i < order.size(); ++i) natural = order[i] == fmt::format("c{}", i);
  const bool reorder = order.size() > 1 && !natural;
  const bool viewport = w.view_scale > 0 && std::isfinite(w.view_scale);
  if (labels.empty() && hidden.empty() && !reorder && !viewport) return std::nullopt;

  std::string out = "{";
  if (!labels.empty()) {
    out += "\"channelLabels\":{";
    bool first = true;
    for (const auto& [k, v] : labels) {
      if (!first) out += ',';
      first = false;
      json::write_string(out, k);
      out += ':';
      json::write_string(out, v);
    }
    out += "},";
  }
  if (!hidden.empty()) {
    out += "\"hiddenRows\":";
    write_keys(out, hidden);
    out += ',';
  }
  if (reorder) {
    out += "\"rowOrder\":";
    write_keys(out, order);
    out += ',';
  }
  // Written in every text, so the members before it can end in a comma.
  out += "\"v\":1";
  if (viewport) {
    const double spp = 1 / w.view_scale;
    // Scale 0.5 and offset -1000 give spp 2 and first 2000; a positive offset is held at 0.
    const double first = std::max(-static_cast<double>(w.view_offset) * spp, 0.0);
    out += ",\"viewport\":{\"first\":";
    json::write_f64(out, first);
    out += ",\"spp\":";
    json::write_f64(out, spp);
    out += '}';
  }
  out += '}';
  return out;
}

}  // namespace quarvel::legacy
