// Reaching an Osprey: its status for the hot-plug list and the information
// panel (the controller alone, for one request), and the open for use (the
// controller, then one data core per group, with up to three bridge resets).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "hw/ftdi/clock.h"
#include "hw/ftdi/d3xx.h"
#include "hw/osprey/device.h"
#include "hw/osprey/scan.h"
#include "hw/osprey/status_frame.h"
#include "hw/osprey/usb_host.h"

namespace quarvel::hw::osprey {

using D3xxLibraries = std::function<std::vector<d3xx::ApiRef>()>;
// Told before each recovery: (attempt, 3).
using OpenProgress = std::function<void(uint32_t attempt, uint32_t attempts)>;

Result<OspreyStatus, OspreyError> probe(UsbHost& host, const std::string& serial);

// The hot-plug list's view of one probe: the probe codes and the booting flag.
Result<ListingStatus, std::string> listing_status(UsbHost& host, const std::string& serial);

Result<std::unique_ptr<OspreyDevice>, OspreyError> open(UsbHost& host, const D3xxLibraries& libraries,
                                                        const std::string& serial, const OpenProgress& progress,
                                                        Clock& clock = Clock::system());

}  // namespace quarvel::hw::osprey
