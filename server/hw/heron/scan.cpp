#include "hw/heron/scan.h"

namespace quarvel::hw::heron {

bool owns_serial(std::string_view serial) { return serial.size() >= 6 && serial.starts_with(kSerialPrefix); }

Result<std::vector<SerialAndDescription>, ListingError> scan(const std::variant<d2xx::ApiRef, std::string>& library) {
  return d2xx_listing(library, kSerialPrefix);
}

}  // namespace quarvel::hw::heron
