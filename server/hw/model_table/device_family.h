// The model table: what the first six or seven bytes of a serial number say
// a device is. Prefixes are compared byte for byte at the start of the
// serial (case-sensitive, no trimming); what follows them is not looked at.
// Every function is pure and allocates nothing: the hot-plug monitor runs
// them on every scan.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarvel::hw {

enum class DeviceFamily : uint8_t { egret = 0, heron = 1, osprey = 2, plover = 3, curlew = 4 };

// A serial of no family is listed and served as an Egret.
inline constexpr std::string_view kNoFamilyModelId = "egret";
inline constexpr std::string_view kNoFamilyDescription = "Egret";

// The family byte a serial of no family has on the wire and in files.
inline constexpr uint8_t kNoFamily = 255;

inline constexpr std::string_view kEgretPrefix = "100425";
inline constexpr std::string_view kHeronPrefix = "100421";
inline constexpr std::string_view kOspreyPrefixes[] = {"1005018", "1005036", "1005054"};
inline constexpr std::string_view kPloverPrefix = "1003250";
inline constexpr std::string_view kCurlewPrefixes[] = {"1003020", "1003050", "1003100", "1003200"};

// None for a serial of no family.
std::optional<DeviceFamily> family_from_serial(std::string_view serial);
uint8_t family_byte(std::optional<DeviceFamily> family);

// Total over the five families: an Osprey or Curlew serial without one of
// the seven-byte prefixes gets the family-level row (`osprey`, `curlew`).
std::string_view model_id(DeviceFamily family, std::string_view serial);
std::string_view display_name(DeviceFamily family, std::string_view serial);
uint32_t max_sample_rate(DeviceFamily family, std::string_view serial);
uint32_t max_samples(DeviceFamily family, std::string_view serial);
// 9 for Egret and Heron, 4 for Plover and Curlew, 18/36/54 by the Osprey
// prefix (18 for any other Osprey serial); a serial of no family gets 9.
uint32_t channel_count(std::optional<DeviceFamily> family, std::string_view serial);

// Limits of a workspace made for a serial of no family.
inline constexpr uint32_t kUnknownMaxSampleRate = 250000000;
inline constexpr uint32_t kUnknownMaxSamples = 1000000;

// The serial's Osprey model id (`osprey-s`, `osprey-m`, `osprey-l`), or none
// when it begins with none of the three prefixes.
std::optional<std::string_view> osprey_model_id(std::string_view serial);
bool is_curlew_serial(std::string_view serial);

// The Curlew enumeration's filter: keeps, in place and in order, the records
// whose `serial` begins with one of the four Curlew prefixes.
template <class Record>
void retain_curlew_serials(std::vector<Record>& records) {
  std::erase_if(records, [](const Record& r) { return !is_curlew_serial(std::string_view(r.serial)); });
}

// The hot-plug monitor's Osprey listing: (serial, model id) for each serial
// with an Osprey prefix, in input order.
std::vector<std::pair<std::string, std::string_view>> collect_string_pairs(const std::vector<std::string>& serials);

}  // namespace quarvel::hw
