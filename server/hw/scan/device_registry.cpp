/*
 * Keeps restarting devices in the hot-plug list through a map from serial to last known listing.
 * register_serial adds an entry and hands out a DeviceRegistration, whose end removes it again.
 * refresh, run once per scan, both updates the entries from the scan and adds the missing ones to
 * it. The map is touched under the mutex.
 */
#include "hw/scan/device_registry.h"

#include <algorithm>

#include "hw/model_table/device_family.h"

namespace quarvel::hw {
namespace {

const DeviceListing* find(const std::vector<DeviceListing>& list, const std::string& serial) {
  auto it = std::find_if(list.begin(), list.end(), [&](const DeviceListing& d) { return d.serial == serial; });
  return it == list.end() ? nullptr : &*it;
}

}  // namespace

DeviceRegistration::DeviceRegistration(DeviceRegistration&& o) noexcept
    : registry_(std::exchange(o.registry_, nullptr)), serial_(std::move(o.serial_)) {}

DeviceRegistration& DeviceRegistration::operator=(DeviceRegistration&& o) noexcept {
  if (this != &o) {
    // Gives up the serial held so far before taking the other one. The self-check above keeps a
    // self-move from unlisting its own serial.
    if (registry_) registry_->remove(serial_);
    registry_ = std::exchange(o.registry_, nullptr);
    serial_ = std::move(o.serial_);
  }
  return *this;
}

DeviceRegistration::~DeviceRegistration() {
  if (registry_) registry_->remove(serial_);
}

DeviceRegistry& DeviceRegistry::process() {
  static DeviceRegistry registry;
  return registry;
}

DeviceRegistration DeviceRegistry::register_serial(const std::string& serial) {
  DeviceListing fresh;
  fresh.serial = serial;
  const auto family = family_from_serial(serial);
  fresh.model = std::string(family ? model_id(*family, serial) : "egret");
  {
    std::lock_guard lock(mutex_);
    // Does nothing when the serial is there already, so the listing learned from earlier scans
    // survives.
    entries_.try_emplace(serial, std::move(fresh));
  }
  return DeviceRegistration(this, serial);
}

void DeviceRegistry::remove(const std::string& serial) {
  std::lock_guard lock(mutex_);
  entries_.erase(serial);
}

void DeviceRegistry::refresh(std::vector<DeviceListing>& newest, const std::vector<DeviceListing>* previous) {
  std::lock_guard lock(mutex_);
  // The search covers just the scan's own entries, not those appended below. The end is kept as a
  // count because push_back may invalidate iterators.
  const size_t scanned = newest.size();
  for (auto& [serial, listing] : entries_) {
    auto seen = std::find_if(newest.begin(), newest.begin() + static_cast<ptrdiff_t>(scanned),
                             [&](const DeviceListing& d) { return d.serial == serial; });
    if (seen != newest.begin() + static_cast<ptrdiff_t>(scanned)) {
      listing = *seen;
      continue;
    }
    // An entry with no description has not been filled yet. Once a copy brings one in, `previous`
    // is not looked at again for it.
    if (listing.description.empty() && previous && !previous->empty())
      if (const DeviceListing* before = find(*previous, serial)) listing = *before;
    newest.push_back(listing);
  }
}

std::vector<std::string> DeviceRegistry::serials() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& [serial, listing] : entries_) out.push_back(serial);
  return out;
}

std::vector<std::string> collect_registry_serials() { return DeviceRegistry::process().serials(); }

}  // namespace quarvel::hw
