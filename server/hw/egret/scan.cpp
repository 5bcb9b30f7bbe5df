/*
 * Collects the serial and description of each matching D3XX device, library by library.
 * Driver::scan reads the count of open handles first and fetches the libraries only when it is
 * zero; scan_outcome then merges the listings or skips the pass.
 */
#include "hw/egret/scan.h"

#include "hw/egret/driver.h"
#include "hw/transports/transports.h"

namespace quarvel::hw::egret {

Result<std::vector<SerialAndDescription>, std::string> scan(const d3xx::ApiRef& library) {
  auto listed = d3xx::enumerate(library, kSerialPrefix);
  if (!listed) return err(listed.error().message());
  std::vector<SerialAndDescription> out;
  for (auto& d : *listed) out.emplace_back(std::move(d.serial), std::move(d.description));
  return out;
}

ScanOutcome scan_outcome(size_t open_handles, size_t libraries, const D3xxListing& list) {
  if (open_handles != 0) return SkipPass{};
  ScannedDevices out;
  bool listed = false;
  for (size_t i = 0; i < libraries; ++i) {
    auto r = list(i);
    // One failed library does not spoil the pass as long as another can be listed.
    if (!r) continue;
    listed = true;
    for (const auto& [serial, description] : *r) add_listing(out, serial, description);
  }
  // No libraries at all gives an empty result, not a skip.
  if (libraries != 0 && !listed) return SkipPass{};
  return out;
}

DeviceCall<ScanOutcome> Driver::scan(const std::optional<ScannedDevices>&) const {
  if (!listing_) return not_available();
  const size_t open = d3xx::open_count();
  const std::vector<d3xx::ApiRef> libraries = open == 0 ? listing_->d3xx() : std::vector<d3xx::ApiRef>{};
  return scan_outcome(open, libraries.size(), [&](size_t i) { return egret::scan(libraries[i]); });
}

}  // namespace quarvel::hw::egret
