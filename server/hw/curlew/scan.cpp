/*
 * Narrows a D2XX listing down to Curlews by serial prefix and relabels them by model. Driver::scan
 * supplies the claimed-device count and a listing callback; scan_outcome wraps that callback so
 * entries come back renamed, and d2xx_family_scan decides the outcome of the pass.
 */
#include "hw/curlew/scan.h"

#include <algorithm>

#include "hw/curlew/driver.h"
#include "hw/model_table/device_family.h"
#include "hw/transports/transports.h"

namespace quarvel::hw::curlew {

bool owns_serial(std::string_view serial) {
  // A serial shorter than seven characters is refused even if it begins with a Curlew prefix;
  // listing_name applies the same minimum.
  if (serial.size() < 7) return false;
  return std::any_of(std::begin(kCurlewPrefixes), std::end(kCurlewPrefixes),
                     [&](std::string_view p) { return serial.starts_with(p); });
}

std::string listing_name(std::string_view serial, std::string_view listed) {
  // Index i pairs this table with kCurlewPrefixes, so both must keep the same order, and a prefix
  // added there needs a name here or the lookup runs past the end.
  static constexpr std::string_view kNames[] = {"Curlew-1", "Curlew-2", "Curlew-3", "Curlew-4"};
  if (serial.size() >= 7)
    for (size_t i = 0; i < std::size(kCurlewPrefixes); ++i)
      if (serial.starts_with(kCurlewPrefixes[i])) return std::string(kNames[i]);
  return std::string(listed);
}

Result<std::vector<SerialAndDescription>, ListingError> scan(const std::variant<d2xx::ApiRef, std::string>& library) {
  auto listed = d2xx_listing(library, "1003");
  if (!listed) return listed;
  std::erase_if(*listed, [](const SerialAndDescription& d) { return !is_curlew_serial(d.first); });
  return listed;
}

ScanOutcome scan_outcome(size_t claimed, const D2xxListing& list, const std::optional<ScannedDevices>& previous) {
  const D2xxListing named = [&list]() -> Result<std::vector<SerialAndDescription>, ListingError> {
    auto listed = list();
    // A failed listing passes through with its error untouched.
    if (listed)
      for (auto& [serial, description] : *listed) description = listing_name(serial, description);
    return listed;
  };
  return d2xx_family_scan("Curlew", claimed, named, &owns_serial, previous);
}

DeviceCall<ScanOutcome> Driver::scan(const std::optional<ScannedDevices>& previous) const {
  if (!listing_) return not_available();
  const Transports& t = *listing_;
  return scan_outcome(d2xx::claimed_count(), [&] { return curlew::scan(t.d2xx()); }, previous);
}

}  // namespace quarvel::hw::curlew
