/*
 * Turns a device's serial into its family, model id, display name, top rate, depth and channel
 * count. Apart from the Egret and Heron variants, models are told apart by the position of the
 * matching prefix in a header list, and that position indexes a table local to each function.
 * Those tables must therefore keep the order of the prefix lists. A serial that matches no listed
 * prefix gets a family default instead of an error.
 */
#include "hw/model_table/device_family.h"

namespace quarvel::hw {
namespace {

bool begins(std::string_view serial, std::string_view prefix) { return serial.starts_with(prefix); }

// Index of the seven-byte prefix the serial begins with, or -1.
template <size_t N>
int prefix_index(std::string_view serial, const std::string_view (&prefixes)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (begins(serial, prefixes[i])) return static_cast<int>(i);
  return -1;
}

// Holds views of string literals, so what model_id and display_name return stays valid after the
// serial is gone.
struct Row {
  std::string_view id;
  std::string_view name;
};

Row row(DeviceFamily family, std::string_view serial) {
  switch (family) {
    case DeviceFamily::egret:
      return begins(serial, "1004251") ? Row{"egret-x", "Egret-X"} : Row{"egret", "Egret"};
    case DeviceFamily::heron:
      return begins(serial, "1004211") ? Row{"heron-x", "Heron-X"} : Row{"heron", "Heron"};
    case DeviceFamily::osprey: {
      static constexpr Row kRows[] = {{"osprey-s", "Osprey-S"}, {"osprey-m", "Osprey-M"}, {"osprey-l", "Osprey-L"}};
      const int i = prefix_index(serial, kOspreyPrefixes);
      return i < 0 ? Row{"osprey", "Osprey"} : kRows[i];
    }
    case DeviceFamily::plover: return {"plover", "Plover"};
    case DeviceFamily::curlew: {
      static constexpr Row kRows[] = {
          {"curlew-1", "Curlew-1"}, {"curlew-2", "Curlew-2"}, {"curlew-3", "Curlew-3"}, {"curlew-4", "Curlew-4"}};
      const int i = prefix_index(serial, kCurlewPrefixes);
      return i < 0 ? Row{"curlew", "Curlew"} : kRows[i];
    }
  }
  // Reached only by a family value that none of the cases above handles.
  return {"egret", "Egret"};
}

}  // namespace

std::optional<DeviceFamily> family_from_serial(std::string_view serial) {
  // Six characters are enough to tell an Egret or Heron. The other families need more, so a
  // six-character serial that is neither is turned away before their prefixes are tried.
  if (serial.size() < 6) return std::nullopt;
  if (begins(serial, kEgretPrefix)) return DeviceFamily::egret;
  if (begins(serial, kHeronPrefix)) return DeviceFamily::heron;
  if (serial.size() == 6) return std::nullopt;
  if (prefix_index(serial, kOspreyPrefixes) >= 0) return DeviceFamily::osprey;
  if (begins(serial, kPloverPrefix)) return DeviceFamily::plover;
  if (is_curlew_serial(serial)) return DeviceFamily::curlew;
  return std::nullopt;
}

uint8_t family_byte(std::optional<DeviceFamily> family) {
  return family ? static_cast<uint8_t>(*family) : kNoFamily;
}

std::string_view model_id(DeviceFamily family, std::string_view serial) { return row(family, serial).id; }

std::string_view display_name(DeviceFamily family, std::string_view serial) { return row(family, serial).name; }

uint32_t max_sample_rate(DeviceFamily family, std::string_view serial) {
  switch (family) {
    case DeviceFamily::egret: return 250000000;
    case DeviceFamily::heron: return 200000000;
    case DeviceFamily::osprey: return 1000000000;
    case DeviceFamily::plover: return 250000000;
    case DeviceFamily::curlew: {
      static constexpr uint32_t kRates[] = {25000000, 50000000, 100000000, 200000000};
      const int i = prefix_index(serial, kCurlewPrefixes);
      // An unlisted Curlew gets the family's highest rate, while max_samples gives it a middle
      // depth of 1000000.
      return i < 0 ? 200000000 : kRates[i];
    }
  }
  return kUnknownMaxSampleRate;
}

uint32_t max_samples(DeviceFamily family, std::string_view serial) {
  if (family != DeviceFamily::curlew) return 1000000;
  static constexpr uint32_t kDepths[] = {256000, 1000000, 2000000, 4000000};
  const int i = prefix_index(serial, kCurlewPrefixes);
  return i < 0 ? 1000000 : kDepths[i];
}

uint32_t channel_count(std::optional<DeviceFamily> family, std::string_view serial) {
  if (!family) return 9;
  switch (*family) {
    case DeviceFamily::egret:
    case DeviceFamily::heron: return 9;
    case DeviceFamily::plover:
    case DeviceFamily::curlew: return 4;
    case DeviceFamily::osprey: {
      static constexpr uint32_t kChannels[] = {18, 36, 54};
      const int i = prefix_index(serial, kOspreyPrefixes);
      // An unlisted Osprey counts as the smallest model.
      return i < 0 ? 18 : kChannels[i];
    }
  }
  return 9;
}

std::optional<std::string_view> osprey_model_id(std::string_view serial) {
  // Unlike model_id, which answers osprey for an unlisted serial, this returns nothing, so callers
  // can tell the two apart.
  if (prefix_index(serial, kOspreyPrefixes) < 0) return std::nullopt;
  return model_id(DeviceFamily::osprey, serial);
}

bool is_curlew_serial(std::string_view serial) { return prefix_index(serial, kCurlewPrefixes) >= 0; }

std::vector<std::pair<std::string, std::string_view>> collect_string_pairs(const std::vector<std::string>& serials) {
  std::vector<std::pair<std::string, std::string_view>> out;
  // Serials that are no listed Osprey are skipped; order and duplicates are kept. The serial is
  // copied and the id views a literal, so the result does not depend on the input list.
  for (const auto& s : serials)
    if (auto id = osprey_model_id(s)) out.emplace_back(s, *id);
  return out;
}

}  // namespace quarvel::hw
