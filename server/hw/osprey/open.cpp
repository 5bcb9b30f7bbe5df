/*
 * Reads a controller's status through a short-lived link, or opens the controller and its data
 * cores for use. The open goes from cheap to costly: the serial's model, the controller link, a
 * ping, the wait for started cores, and then one D3XX core per group. Cores are taken all or none;
 * when one is missing, those already opened are given back and the bridges are reset over the
 * still open controller link before the next attempt. On success the link and the cores move into
 * the device, and on failure they are released on return.
 */
#include "hw/osprey/open.h"

#include <algorithm>

#include "core/log.h"
#include "hw/osprey/interface_owner.h"
#include "hw/osprey/protocol.h"

namespace quarvel::hw::osprey {
namespace {

constexpr uint32_t kCoreAttempts = 4;

struct CoreOpenFailure {
  std::string text;
};

Result<d3xx::D3xxDevice, std::string> open_core(const D3xxLibraries& libraries, const std::string& serial) {
  if (d3xx::is_open(serial)) return err(d3xx::D3xxError::already_open(serial).message());
  std::vector<d3xx::ApiRef> libs = libraries ? libraries() : std::vector<d3xx::ApiRef>{};
  if (libs.empty()) return err(d3xx::D3xxError::not_found(serial).message());
  // Moves the library preferred for this serial to the front; the others keep their order as
  // fallbacks.
  if (const auto preferred = d3xx::library_for_serial(serial))
    std::stable_partition(libs.begin(), libs.end(), [&](const d3xx::ApiRef& a) { return a->name == *preferred; });
  std::string last;
  for (const auto& api : libs) {
    auto device = d3xx::open(api, serial);
    if (device) {
      log_info("osprey: core {} opened through {}", serial, api->name);
      return std::move(*device);
    }
    // Ends the search, while other errors go on to the next library and only the last one's text
    // is returned.
    if (device.error().kind == d3xx::D3xxError::Kind::AlreadyOpen) return err(device.error().message());
    last = device.error().message();
    log_info("osprey: core {} rejected by {} ({})", serial, api->name, last);
  }
  return err(std::move(last));
}

}  // namespace

Result<OspreyStatus, OspreyError> probe(UsbHost& host, const std::string& serial, std::chrono::milliseconds wait) {
  auto link = OspreyLink::open(host, serial, Clock::system(), wait);
  if (!link) return err(OspreyError::of(link.error()));
  (void)(*link)->request(code::status, {1}, milliseconds(300));
  // The request's own result is dropped: what counts is whether a readable status has been filed
  // on this fresh link.
  if (auto status = (*link)->latest_status()) return std::move(*status);
  return err(OspreyError::of(OspreyLinkError::no_answer(code::status, milliseconds(300))));
}

Result<ListingStatus, std::string> listing_status(UsbHost& host, const std::string& serial) {
  auto status = probe(host, serial, std::chrono::milliseconds(0));
  ListingStatus out;
  // Ownership matters only after a failed read, and turns the failure into a successful "in use"
  // listing instead of an error.
  if (!status && interface_owned(serial)) {
    out.in_use = true;
    return out;
  }
  if (!status) return err(status.error().text());
  for (uint8_t c : core_link_codes(status->cores))
    out.probes.push_back(c == 0xFF ? std::nullopt : std::optional<ProbeModel>(static_cast<ProbeModel>(c)));
  out.booting = !cores_started(*status);
  return out;
}

Result<std::unique_ptr<OspreyDevice>, OspreyError> open(UsbHost& host, const D3xxLibraries& libraries,
                                                        const std::string& serial, const OpenProgress& progress,
                                                        Clock& clock) {
  const auto model = model_from_serial(serial);
  if (!model) return err(OspreyError::unknown_model(serial));
  auto opened = OspreyLink::open(host, serial, clock);
  if (!opened) return err(OspreyError::of(opened.error()));
  OspreyLinkRef link = std::move(*opened);
  if (auto pinged = link->ping(milliseconds(500)); !pinged) return err(OspreyError::of(pinged.error()));
  auto status = link->wait_cores_started(std::chrono::seconds(15));
  if (!status) return err(OspreyError::of(status.error()));
  // The wait can also succeed with a status whose cores are not started, so it is tested again.
  if (!cores_started(*status)) return err(OspreyError::not_started());

  std::string last_error;
  for (uint32_t attempt = 1; attempt <= kCoreAttempts; ++attempt) {
    std::vector<OspreyCoreRef> cores;
    bool failed = false;
    for (uint32_t g = 0; g < group_count(*model); ++g) {
      const std::string core = core_serial(g);
      auto device = open_core(libraries, core);
      if (!device) {
        last_error = device.error();
        log_info("osprey: core {} unavailable (attempt {}): {}", core, attempt, last_error);
        failed = true;
        break;
      }
      cores.push_back(std::make_shared<OspreyCore>(std::move(*device)));
    }
    if (!failed) return std::make_unique<OspreyDevice>(serial, *model, std::move(link), std::move(cores));
    cores.clear();  // the attempt's cores go back before the bridges are reset
    // The last attempt ends without a report or a reset, so four attempts have three recoveries,
    // told as (1, 3), (2, 3) and (3, 3).
    if (attempt == kCoreAttempts) break;
    if (progress) progress(attempt, kCoreAttempts - 1);
    (void)link->request(code::bridge_reset, {0}, milliseconds(200));
    clock.sleep_for(std::chrono::seconds(1));
    (void)link->request(code::bridge_reset, {1}, milliseconds(200));
    // Both reset answers are ignored, since the next attempt shows whether it helped. The two
    // sleeps alone make a recovery last 4.5 s on the given clock.
    clock.sleep_for(milliseconds(3500));
  }
  return err(OspreyError::d3xx(std::move(last_error)));
}

}  // namespace quarvel::hw::osprey
