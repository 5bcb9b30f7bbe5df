// Reaching an Osprey: its status for the hot-plug list and the information
// panel (the controller alone, for one request), and the open for use (the
// controller, then one data core per group, with up to three bridge resets).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "hw/osprey/device.h"
#include "hw/osprey/interface_owner.h"
#include "hw/osprey/scan.h"
#include "hw/osprey/status_frame.h"
#include "hw/transports/ftdi/clock.h"
#include "hw/transports/ftdi/d3xx.h"
#include "hw/transports/usb/usb_host.h"

namespace quarvel::hw::osprey {

using D3xxLibraries = std::function<std::vector<d3xx::ApiRef>()>;
// Told before each recovery: (attempt, 3).
using OpenProgress = std::function<void(uint32_t attempt, uint32_t attempts)>;

// Waits up to `wait` for the controller's interface when another part of the
// server holds it.
Result<OspreyStatus, OspreyError> probe(UsbHost& host, const std::string& serial,
                                        std::chrono::milliseconds wait = kInterfaceWait);

// The hot-plug list's view of one probe: the probe codes and the booting flag.
// It never waits for the interface: a controller that an open or a capture
// holds keeps its previous listing.
Result<ListingStatus, std::string> listing_status(UsbHost& host, const std::string& serial);

Result<std::unique_ptr<OspreyDevice>, OspreyError> open(UsbHost& host, const D3xxLibraries& libraries,
                                                        const std::string& serial, const OpenProgress& progress,
                                                        Clock& clock = Clock::system());

}  // namespace quarvel::hw::osprey
