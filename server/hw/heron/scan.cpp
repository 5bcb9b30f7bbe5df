/*
 * Finds Herons by serial prefix and passes the D2XX listing to the shared family scan as a
 * callback, along with the open-device count and the previous result.
 */
#include "hw/heron/scan.h"

#include "hw/heron/driver.h"
#include "hw/transports/transports.h"

namespace quarvel::hw::heron {

bool owns_serial(std::string_view serial) { return serial.size() >= 6 && serial.starts_with(kSerialPrefix); }

Result<std::vector<SerialAndDescription>, ListingError> scan(const std::variant<d2xx::ApiRef, std::string>& library) {
  return d2xx_listing(library, kSerialPrefix);
}

ScanOutcome scan_outcome(size_t claimed, const D2xxListing& list, const std::optional<ScannedDevices>& previous) {
  return d2xx_family_scan("Heron", claimed, list, &owns_serial, previous);
}

DeviceCall<ScanOutcome> Driver::scan(const std::optional<ScannedDevices>& previous) const {
  // A driver built without a listing answers not available before touching D2XX.
  if (!listing_) return not_available();
  const Transports& t = *listing_;
  return scan_outcome(d2xx::claimed_count(), [&] { return heron::scan(t.d2xx()); }, previous);
}

}  // namespace quarvel::hw::heron
