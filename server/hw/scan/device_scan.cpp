/*
 * Merges what the family drivers list into one device list for a hot-plug pass. ScanPass::scan
 * asks each driver in kScanOrder, adds its devices through add_listing, which drops repeated
 * serials, and lets the device registry fill in restarting devices last. The D2XX functions give a
 * family driver its share: d2xx_listing reads the library, and d2xx_family_scan decides whether it
 * may be asked at all.
 */
#include "hw/scan/device_scan.h"

#include <fmt/format.h>

#include "core/log.h"

namespace quarvel::hw {

Result<std::vector<SerialAndDescription>, ListingError> d2xx_listing(
    const std::variant<d2xx::ApiRef, std::string>& library, std::string_view prefix) {
  // The variant holds either the loaded library or the reason it could not be loaded; the flag set
  // here later selects the once-per-run message.
  if (const auto* reason = std::get_if<std::string>(&library))
    return err(ListingError{true, d2xx::D2xxError::library_unavailable(*reason).message()});
  auto listed = d2xx::list_devices(std::get<d2xx::ApiRef>(library), prefix);
  if (!listed) return err(ListingError{false, listed.error().message()});
  std::vector<SerialAndDescription> out;
  for (auto& d : *listed) out.emplace_back(std::move(d.serial), std::move(d.description));
  return out;
}

ScanOutcome d2xx_family_scan(std::string_view family, size_t claimed, const D2xxListing& list,
                             bool (*owns)(std::string_view serial), const std::optional<ScannedDevices>& previous) {
  ScannedDevices out;
  // Without a previous list this is an empty result, not a failure, so nothing is logged.
  if (claimed != 0) {
    if (previous)
      for (const auto& d : *previous)
        if (owns(d.serial)) add_listing(out, d.serial, d.description);
    return out;
  }
  auto listed = list();
  if (!listed) {
    const ListingError& e = listed.error();
    // The line leaves the family out, so Heron and Curlew produce the same text for the same
    // reason and log_failure drops the second.
    if (e.library_unavailable)
      return ScanFailure{fmt::format("hotplug: Heron and Curlew enumeration unavailable ({})", e.text), true};
    return ScanFailure{fmt::format("hotplug: {} enumeration unavailable ({})", family, e.text)};
  }
  for (const auto& [serial, description] : *listed) add_listing(out, serial, description);
  return out;
}

void add_listing(std::vector<DeviceListing>& list, std::string_view serial, std::string_view description,
                 const ModelTable* table) {
  // The first listing of a serial wins, and the caller can tell from the list's unchanged size
  // that nothing was added.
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

void ScanPass::log_failure(const ScanFailure& failure) {
  // insert reports false for a line already in the set. The set belongs to this ScanPass, so a new
  // object logs the line again.
  if (failure.once_per_run && !logged_once_.insert(failure.line).second) return;
  log_line(false, failure.line);
}

std::optional<std::vector<DeviceListing>> ScanPass::scan(const std::optional<std::vector<DeviceListing>>& previous) {
  std::vector<DeviceListing> list;
  for (const DeviceFamily family : kScanOrder) {
    auto outcome = drivers_(family).scan(previous);
    if (!outcome) continue;  // the family lists nothing in this build
    // Drops what earlier families listed and leaves the registry untouched, so a partial list is
    // not taken for devices unplugged.
    if (std::holds_alternative<SkipPass>(*outcome)) return std::nullopt;
    if (const auto* failed = std::get_if<ScanFailure>(&*outcome)) {
      log_failure(*failed);
      continue;
    }
    for (auto& d : std::get<ScannedDevices>(*outcome)) {
      const size_t before = list.size();
      // Just the serial, description and model are set here; probes and booting follow, once the
      // device is known to be new.
      add_listing(list, d.serial, d.description, table_);
      if (list.size() == before) continue;  // listed already, by an earlier family or library
      list.back().probes = std::move(d.probes);
      list.back().booting = d.booting;
    }
  }
  // Comes after all families: a registered serial that a later family would list must not count as
  // missing.
  registry_.refresh(list, previous ? &*previous : nullptr);
  return list;
}

}  // namespace quarvel::hw
