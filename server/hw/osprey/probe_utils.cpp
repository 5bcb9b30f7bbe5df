/*
 * Turns controller status records and USB device lists into plain values, and takes responses out
 * of a pending table. Both probe queries share one walk over the records, so equal indexes in
 * their results describe the same connector.
 */
#include "hw/osprey/probe_utils.h"

namespace quarvel::hw::osprey {
namespace {

// Any connected byte other than 1 counts as no probe, whatever the model code says.
uint8_t model_of(uint8_t connected, uint8_t code) {
  if (connected != 1) return kProbeNone;
  if (code <= 1) return 0;  // Q710
  if (code == 2) return 1;  // Q711
  if (code == 3) return 2;  // Q712
  return 3;                 // a model this server does not know
}

// Records run backwards but slots forwards: records r0 and r1 give r1 slot 0, r1 slot 1, r0 slot
// 0, r0 slot 1.
template <class F>
std::vector<uint8_t> per_connector(const std::vector<CoreRecordBytes>& status, F f) {
  std::vector<uint8_t> out;
  out.reserve(2 * status.size());
  for (auto it = status.rbegin(); it != status.rend(); ++it)
    for (int slot = 0; slot < 2; ++slot) out.push_back(f(*it, slot));
  return out;
}

}  // namespace

std::vector<uint8_t> probe_models(const std::vector<CoreRecordBytes>& status) {
  return per_connector(status, [](const CoreRecordBytes& c, int s) { return model_of(c.connected(s), c.model_code(s)); });
}

// The byte is passed on raw, so a 2 stays 2 here although probe_models reports no probe.
std::vector<uint8_t> probe_connected(const std::vector<CoreRecordBytes>& status) {
  return per_connector(status, [](const CoreRecordBytes& c, int s) { return c.connected(s); });
}

std::vector<std::string> controller_serials(std::vector<UsbDeviceRecord> devices) {
  std::vector<std::string> out;
  for (auto& d : devices)
    if (d.vendor_id == kControllerVendor && d.product_id == kControllerProduct && d.serial)
      out.push_back(std::move(*d.serial));
  return out;
}

// The payload is moved out before the erase, which invalidates the iterator.
std::optional<PendingResponse> take_pending(PendingTable& table, uint8_t command) {
  auto it = table.find(command);
  if (it == table.end()) return std::nullopt;
  PendingResponse r{command, std::move(it->second)};
  table.erase(it);
  return r;
}

}  // namespace quarvel::hw::osprey
