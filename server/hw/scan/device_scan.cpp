#include "hw/scan/device_scan.h"

#include <fmt/format.h>

#include "core/log.h"
#include "hw/curlew/scan.h"
#include "hw/egret/scan.h"
#include "hw/heron/scan.h"
#include "hw/osprey/scan.h"
#include "hw/plover/scan.h"

namespace quarvel::hw {

Result<std::vector<SerialAndDescription>, ListingError> d2xx_listing(
    const std::variant<d2xx::ApiRef, std::string>& library, std::string_view prefix) {
  if (const auto* reason = std::get_if<std::string>(&library))
    return err(ListingError{true, d2xx::D2xxError::library_unavailable(*reason).message()});
  auto listed = d2xx::list_devices(std::get<d2xx::ApiRef>(library), prefix);
  if (!listed) return err(ListingError{false, listed.error().message()});
  std::vector<SerialAndDescription> out;
  for (auto& d : *listed) out.emplace_back(std::move(d.serial), std::move(d.description));
  return out;
}

void add_listing(std::vector<DeviceListing>& list, std::string_view serial, std::string_view description,
                 const ModelTable* table) {
  for (const auto& d : list)
    if (d.serial == serial) return;
  static const BuiltInModelTable built_in;
  if (!table) table = &built_in;
  DeviceListing d;
  const auto family = table->family_from_serial(serial);
  d.model = family ? table->model_id(*family, serial) : std::string(kNoFamilyModelId);
  d.serial = std::string(serial);
  d.description = std::string(description);
  list.push_back(std::move(d));
}

std::vector<std::string> d3xx_library_lines(const std::vector<std::string>& libraries) {
  std::vector<std::string> out;
  if (libraries.empty())
    out.push_back(
        "hotplug: no FTD3XX library loaded, so Egret and Osprey data links are unavailable; Heron, Curlew, "
        "Plover and Osprey controllers are still detected");
  for (const auto& name : libraries) out.push_back("hotplug: using " + name);
  return out;
}

std::optional<std::vector<DeviceListing>> ScanPass::scan(const std::optional<std::vector<DeviceListing>>& previous) {
  if (sources_.open_d3xx_handles() != 0) return std::nullopt;
  std::vector<DeviceListing> list;
  const size_t libraries = sources_.d3xx_libraries().size();
  bool listed = false;
  for (size_t i = 0; i < libraries; ++i) {
    auto r = sources_.d3xx_enumerate(i, egret::kSerialPrefix);
    if (!r) continue;
    listed = true;
    for (const auto& [serial, description] : *r) add_listing(list, serial, description, table_);
  }
  if (libraries != 0 && !listed) return std::nullopt;

  auto d2xx_failed = [&](const char* family, const ListingError& e) {
    if (!e.library_unavailable) {
      log_line(false, fmt::format("hotplug: {} enumeration unavailable ({})", family, e.text));
    } else if (!d2xx_unavailable_logged_) {
      d2xx_unavailable_logged_ = true;
      log_line(false, fmt::format("hotplug: Heron and Curlew enumeration unavailable ({})", e.text));
    }
  };
  if (sources_.claimed_d2xx_serials() != 0) {
    // A D2XX device is open: listing would disturb it, so its family's entries stay.
    if (previous)
      for (const auto& d : *previous)
        if (heron::owns_serial(d.serial) || curlew::owns_serial(d.serial))
          add_listing(list, d.serial, d.description, table_);
  } else {
    if (auto r = sources_.heron_enumerate()) {
      for (const auto& [serial, description] : *r) add_listing(list, serial, description, table_);
    } else {
      d2xx_failed("Heron", r.error());
    }
    if (auto r = sources_.curlew_enumerate()) {
      for (const auto& [serial, description] : *r)
        add_listing(list, serial, curlew::listing_name(serial, description), table_);
    } else {
      d2xx_failed("Curlew", r.error());
    }
  }
  if (auto r = sources_.osprey_controllers()) {
    for (const auto& serial : *r) add_listing(list, serial, osprey::listing_name(serial), table_);
  } else {
    log_line(false, fmt::format("hotplug: Osprey enumeration unavailable ({})", r.error()));
  }
  if (auto r = sources_.plover_enumerate(plover::kSerialPrefix)) {
    for (const auto& serial : *r) add_listing(list, serial, plover::kListingName, table_);
  } else {
    log_line(false, fmt::format("hotplug: Plover enumeration unavailable ({})", r.error()));
  }
  sources_.osprey_fill(list, previous);
  sources_.registry_refresh(list, previous);
  return list;
}

}  // namespace quarvel::hw
