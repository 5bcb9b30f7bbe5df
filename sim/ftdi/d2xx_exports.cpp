// The simulated D2XX library: the entry points the binding and the drivers
// look up by name, answering from the scenario's "d2xx" devices. In
// synchronous FIFO mode the bytes 0x90/0x91 select and deselect the flash on
// the configuration bus and 0x92 followed by a byte shifts that byte, the
// answer waiting in the receive queue.
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <cstring>
#include <string>

#include "sim/ftdi/sim_core.h"
#include "sim/ftdi/sim_instance.h"

// C linkage keeps the names unmangled and default visibility keeps them in the dynamic symbol
// table, both needed for a lookup by name.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace quarvel::sim {
// Built on the first call, so an entry point works even if it is called before other static
// objects are set up.
SimCore& core() {
  static SimCore c("d2xx", "ftd2xx");
  return c;
}
std::string& last_error() {
  static std::string e;
  return e;
}
}  // namespace quarvel::sim

namespace {

using namespace quarvel::sim;
using Lock = std::lock_guard<std::mutex>;

// These are the status numbers of the D2XX API, so callers can compare them as they would with the
// real library.
constexpr uint32_t kOk = 0, kInvalidHandle = 1, kDeviceNotFound = 2, kIoError = 4, kInvalidParameter = 6;
// The limit is tested before a write is recorded, so the record can end up longer than this by
// part of one write.
constexpr size_t kWrittenKept = 1 << 22;

// On kInvalidHandle d is null; on kIoError it points to a device that is known but no longer
// present.
uint32_t device_of(void* handle, SimDevice*& d) {
  d = core().by_handle(handle);
  if (!d) return kInvalidHandle;
  if (!d->present) return kIoError;
  return kOk;
}

// True means a fault was scripted for this call, even if its status is 0, and most callers then
// return that status at once. Without a fault, status is left unset, so it must be read only after
// true or be initialised first.
bool take_fault(const char* call, SimDevice* d, uint32_t& status, std::optional<uint32_t>* transferred = nullptr) {
  auto f = core().fault(call, d);
  if (!f) return false;
  if (f->vanish && d) {
    // The device stays gone: later calls fail in device_of() with kIoError. A vanish without a
    // status of its own also reports kIoError, as 0 would look like success.
    d->present = false;
    status = f->status ? f->status : kIoError;
  } else {
    status = f->status;
  }
  if (transferred) *transferred = f->transferred;
  return true;
}

// Acts only in mode 0x40 and with a flash present. The bytes 90 92 9F 91 select the flash, shift
// out 0x9F, queue one answer and deselect it.
void run_fifo(SimDevice& d, const uint8_t* data, uint32_t n) {
  if (d.bit_mode != 0x40 || !d.flash) return;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t b = data[i];
    // Tested first, so that a data byte equal to 0x90, 0x91 or 0x92 is shifted and not taken as a
    // command. The flag is kept in the device, so the data byte may come in the next write.
    if (d.expect_exchange) {
      d.expect_exchange = false;
      d.rx.push_back(d.flash->exchange(b));
    } else if (b == 0x90) {
      d.flash->select();
    } else if (b == 0x91) {
      d.flash->deselect();
    } else if (b == 0x92) {
      d.expect_exchange = true;
    }
  }
}

void copy_field(void* dst, const std::string& text) {
  // 256-byte buffers; a text of 256 bytes or more leaves no terminator.
  if (dst) std::memcpy(dst, text.data(), std::min<size_t>(text.size(), 256));
}

}  // namespace

#ifndef QUARVEL_SIM_OMIT_FT_OpenEx
EXPORT uint32_t FT_OpenEx(void* arg, uint32_t flags, void** handle) {
  Lock lk(core().mutex());
  core().ensure_loaded();
  std::string serial = arg ? static_cast<const char*>(arg) : "";
  core().log("FT_OpenEx(" + serial + "," + std::to_string(flags) + ")");
  SimDevice* d = core().by_serial(serial);
  uint32_t status;
  // Asked before the checks below, so a scripted fault wins over kDeviceNotFound; d may be null
  // here.
  if (take_fault("FT_OpenEx", d, status)) return status;
  // Flag 1 is the API's open by serial number, the only way supported. A device that is already
  // open is reported as not found.
  if (flags != 1 || !d || d->open) return kDeviceNotFound;
  d->open = true;
  // A new opening starts in the reset mode, so FIFO bytes have no effect until FT_SetBitMode
  // selects 0x40.
  d->bit_mode = 0;
  *handle = core().handle_of(d);
  return kOk;
}
#endif

EXPORT uint32_t FT_Close(void* handle) {
  Lock lk(core().mutex());
  core().log("FT_Close");
  // Looks up the handle without device_of(), so a device that has vanished can still be closed.
  SimDevice* d = core().by_handle(handle);
  if (!d) return kInvalidHandle;
  d->open = false;
  return kOk;
}

// Never waits: it hands over what is queued, up to the requested length, and reports a shorter
// count if there is less.
EXPORT uint32_t FT_Read(void* handle, void* buffer, uint32_t length, uint32_t* received) {
  Lock lk(core().mutex());
  core().log("FT_Read(" + std::to_string(length) + ")");
  *received = 0;
  SimDevice* d;
  if (uint32_t s = device_of(handle, d)) return s;
  uint32_t status = kOk;
  std::optional<uint32_t> moved;
  // The result is ignored on purpose of the flow below: a fault may carry both an error status and
  // some bytes, so reading goes on unless the device vanished.
  take_fault("FT_Read", d, status, &moved);
  if (!d->present) return status;
  if (d->heron) d->heron->refill(d->rx);
  // A fault's count only lowers the limit: 3 with a length of 10 delivers at most 3 bytes. Without
  // a count the full length applies, even with an error status.
  uint32_t want = moved ? std::min(*moved, length) : length;
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t got = 0;
  while (got < want && !d->rx.empty()) {
    out[got++] = d->rx.front();
    d->rx.pop_front();
  }
  *received = got;
  return status;
}

EXPORT uint32_t FT_Write(void* handle, void* buffer, uint32_t length, uint32_t* written) {
  Lock lk(core().mutex());
  auto* data = static_cast<const uint8_t*>(buffer);
  core().log("FT_Write(" + std::to_string(length) + "," + hex_bytes(data, length) + ")");
  *written = 0;
  SimDevice* d;
  if (uint32_t s = device_of(handle, d)) return s;
  uint32_t status = kOk;
  std::optional<uint32_t> moved;
  take_fault("FT_Write", d, status, &moved);
  if (!d->present) return status;
  // Unlike in FT_Read, an error status without a count moves nothing. With a count, that many
  // bytes are accepted, but not more than length.
  uint32_t n = moved ? std::min(*moved, length) : (status == kOk ? length : 0);
  if (d->written.size() < kWrittenKept) d->written.insert(d->written.end(), data, data + n);
  // Only the n accepted bytes reach the flash and the models, so a partial write can leave a
  // command half sent.
  run_fifo(*d, data, n);
  if (d->heron && d->bit_mode == 0x40) d->heron->fifo_write(data, n, d->rx);
  if (d->curlew && d->bit_mode == 0x40) d->curlew->fifo_write(data, n, d->rx);
  *written = n;
  return status;
}

EXPORT uint32_t FT_GetQueueStatus(void* handle, uint32_t* count) {
  Lock lk(core().mutex());
  core().log("FT_GetQueueStatus");
  SimDevice* d;
  if (uint32_t s = device_of(handle, d)) return s;
  uint32_t status;
  if (take_fault("FT_GetQueueStatus", d, status)) return status;
  // Refilled first, as in FT_Read, so the count includes bytes the model has ready by now.
  if (d->heron) d->heron->refill(d->rx);
  *count = static_cast<uint32_t>(d->rx.size());
  return kOk;
}

EXPORT uint32_t FT_GetModemStatus(void* handle, uint32_t* status) {
  Lock lk(core().mutex());
  core().log("FT_GetModemStatus");
  *status = 0;
  return kOk;
}

EXPORT uint32_t FT_Purge(void* handle, uint32_t mask) {
  Lock lk(core().mutex());
  core().log("FT_Purge(" + std::to_string(mask) + ")");
  SimDevice* d;
  if (uint32_t s = device_of(handle, d)) return s;
  uint32_t status;
  if (take_fault("FT_Purge", d, status)) return status;
  // Bit 0 is the receive side. The transmit bit needs no action, since FT_Write passes its bytes
  // on before it returns.
  if (mask & 1) d->rx.clear();
  return kOk;
}

EXPORT uint32_t FT_SetBitMode(void* handle, uint8_t mask, uint8_t mode) {
  Lock lk(core().mutex());
  char args[32];
  std::snprintf(args, sizeof args, "(0x%02x,0x%02x)", mask, mode);
  core().log(std::string("FT_SetBitMode") + args);
  SimDevice* d;
  if (uint32_t s = device_of(handle, d)) return s;
  uint32_t status;
  if (take_fault("FT_SetBitMode", d, status)) return status;
  // The stored mode decides whether later writes reach the flash and the models; the mask is used
  // by FT_GetBitMode.
  d->bit_mode = mode;
  d->bit_mask = mask;
  if (d->heron) d->heron->set_bit_mode(mask, mode);
  return kOk;
}

EXPORT uint32_t FT_GetBitMode(void* handle, uint8_t* bits) {
  Lock lk(core().mutex());
  core().log("FT_GetBitMode");
  SimDevice* d;
  if (uint32_t s = device_of(handle, d)) return s;
  uint32_t status;
  if (take_fault("FT_GetBitMode", d, status)) return status;
  if (d->heron) {
    *bits = d->heron->cbus_pins();
    return kOk;
  }
  // In mode 0x20 the mask's upper nibble selects outputs and the lower gives their levels. Mask
  // 0x31 with pins at 0x0C makes outputs 3 and reads 0x0D: the upper two pins as they are, the
  // lower two as driven. In other modes the pins are returned unchanged.
  uint8_t outputs = d->bit_mode == 0x20 ? d->bit_mask >> 4 : 0;
  *bits = static_cast<uint8_t>(((d->cbus_pins & ~outputs) | (d->bit_mask & outputs)) & 0x0F);
  return kOk;
}

// Logged and checked for a usable device, but the value has no effect; the next two calls work the
// same way.
EXPORT uint32_t FT_SetLatencyTimer(void* handle, uint8_t ms) {
  Lock lk(core().mutex());
  core().log("FT_SetLatencyTimer(" + std::to_string(ms) + ")");
  SimDevice* d;
  return device_of(handle, d);
}

EXPORT uint32_t FT_SetUSBParameters(void* handle, uint32_t in, uint32_t out) {
  Lock lk(core().mutex());
  core().log("FT_SetUSBParameters(" + std::to_string(in) + "," + std::to_string(out) + ")");
  SimDevice* d;
  return device_of(handle, d);
}

EXPORT uint32_t FT_SetTimeouts(void* handle, uint32_t read_ms, uint32_t write_ms) {
  Lock lk(core().mutex());
  core().log("FT_SetTimeouts(" + std::to_string(read_ms) + "," + std::to_string(write_ms) + ")");
  SimDevice* d;
  return device_of(handle, d);
}

EXPORT uint32_t FT_CreateDeviceInfoList(uint32_t* count) {
  Lock lk(core().mutex());
  core().ensure_loaded();
  core().log("FT_CreateDeviceInfoList");
  uint32_t status;
  if (take_fault("FT_CreateDeviceInfoList", nullptr, status)) return status;
  // Comes after the fault check, so a failed call does not count as a listing, and before the
  // count is read.
  core().listing_made();
  *count = static_cast<uint32_t>(core().listed().size());
  return kOk;
}

EXPORT uint32_t FT_GetDeviceInfoDetail(uint32_t index, uint32_t* flags, uint32_t* type, uint32_t* id,
                                       uint32_t* location, void* serial, void* description, void** handle) {
  Lock lk(core().mutex());
  core().ensure_loaded();
  core().log("FT_GetDeviceInfoDetail(" + std::to_string(index) + ")");
  auto listed = core().listed();
  // The index is passed along, so a fault can be aimed at a single list entry.
  if (auto f = core().fault("FT_GetDeviceInfoDetail", nullptr, index)) return f->status;
  if (index >= listed.size()) return kDeviceNotFound;
  SimDevice* d = listed[index];
  if (flags) *flags = d->open ? 1 : 0;
  if (type) *type = 8;
  // Vendor id in the upper 16 bits, product id in the lower: 0x0403 and 0x6014.
  if (id) *id = 0x04036014;
  if (location) *location = index;
  // Uses detail_serial, whereas FT_ListDevices gives serial, so a scenario can let the two calls
  // disagree.
  copy_field(serial, d->detail_serial);
  copy_field(description, d->description);
  // Only an open device has a handle to show.
  if (handle) *handle = d->open ? core().handle_of(d) : nullptr;
  return kOk;
}

EXPORT uint32_t FT_ListDevices(void* arg1, void* arg2, uint32_t flags) {
  Lock lk(core().mutex());
  core().ensure_loaded();
  // With the flags accepted below, arg1 is not a pointer but the index itself, passed in a
  // pointer-sized argument.
  auto index = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg1));
  char args[48];
  std::snprintf(args, sizeof args, "(%u,0x%08x)", index, flags);
  core().log(std::string("FT_ListDevices") + args);
  if (auto f = core().fault("FT_ListDevices", nullptr, index)) return f->status;
  // List by index (0x40000000) combined with serial number (1); other forms of the call are
  // refused.
  if (flags != 0x40000001) return kInvalidParameter;
  auto listed = core().listed();
  if (index >= listed.size()) return kDeviceNotFound;
  copy_field(arg2, listed[index]->serial);
  return kOk;
}

#ifndef QUARVEL_SIM_OMIT_FT_ReadEE
// The offset counts 16-bit words. Past the end of the scenario's data it reads 0xFFFF, like erased
// memory, instead of failing.
EXPORT uint32_t FT_ReadEE(void* handle, uint32_t offset, uint16_t* value) {
  Lock lk(core().mutex());
  core().log("FT_ReadEE(" + std::to_string(offset) + ")");
  SimDevice* d;
  if (uint32_t s = device_of(handle, d)) return s;
  uint32_t status;
  if (take_fault("FT_ReadEE", d, status)) return status;
  *value = offset < d->eeprom.size() ? d->eeprom[offset] : 0xFFFF;
  return kOk;
}
#endif

#ifndef QUARVEL_SIM_OMIT_FT_SetVIDPID
// The ids are logged for inspection and change nothing in the device list.
EXPORT uint32_t FT_SetVIDPID(uint32_t vid, uint32_t pid) {
  Lock lk(core().mutex());
  core().ensure_loaded();
  char args[32];
  std::snprintf(args, sizeof args, "(0x%04x,0x%04x)", vid, pid);
  core().log(std::string("FT_SetVIDPID") + args);
  uint32_t status;
  if (take_fault("FT_SetVIDPID", nullptr, status)) return status;
  return kOk;
}
#endif
