// An open Osprey: its configuration link and one opened data core per group.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hw/osprey/config_link.h"
#include "hw/osprey/link.h"
#include "hw/osprey/models.h"
#include "hw/transports/ftdi/d3xx.h"

namespace quarvel::hw::osprey {

// One data core, shared by the capture's read loop and the pattern output;
// whoever moves data through its pipes holds `mutex` for the transfer.
struct OspreyCore {
  explicit OspreyCore(d3xx::D3xxDevice d) : device(std::move(d)) {}
  std::mutex mutex;
  d3xx::D3xxDevice device;
};
using OspreyCoreRef = std::shared_ptr<OspreyCore>;

class OspreyDevice final : public Device {
 public:
  OspreyDevice(std::string serial, OspreyModel model, OspreyLinkRef link, std::vector<OspreyCoreRef> cores)
      : serial_(std::move(serial)), model_(model), link_(std::move(link)), cores_(std::move(cores)) {}

  const std::string& serial() const { return serial_; }
  OspreyModel model() const { return model_; }
  const OspreyLinkRef& link() const { return link_; }
  const std::vector<OspreyCoreRef>& cores() const { return cores_; }
  // The probes of the link's latest status, per group of nine channels in
  // channel order.
  std::optional<ProbeStatus> probe_status() const override;

 private:
  std::string serial_;
  OspreyModel model_;
  OspreyLinkRef link_;
  std::vector<OspreyCoreRef> cores_;  // index = group
};

// The capture checks' view of a status: per probe slot, in channel order,
// the probe code (kNoProbe without one) and whether one is present.
ProbeStatus probe_status_of(const OspreyStatus& status);

}  // namespace quarvel::hw::osprey
