// The simulated D3XX library: the entry points the binding looks up by name,
// answering from the scenario's "d3xx" devices that name this library. Words
// written to the OUT pipe drive the flash on the configuration bus (0x0A:
// select 2 / deselect 3, 0x0B: shift a byte); the Egret status word is
// clocked out over GPIO0 with GPIO1 as the clock.
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <cstring>
#include <string>

#include "sim/ftdi/sim_core.h"
#include "sim/ftdi/sim_instance.h"
#include "sim/osprey/core_bus.h"

#ifndef QUARVEL_SIM_LIBRARY
#define QUARVEL_SIM_LIBRARY "FTD3XX"
#endif

// C linkage keeps the names unmangled, so a lookup by name finds them; default visibility exports
// them even from a build that hides symbols.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace quarvel::sim {
// One core serves all the entry points and is built on first use. Its mutex guards the device
// state, so an entry point must lock it before touching a SimDevice.
SimCore& core() {
  static SimCore c("d3xx", QUARVEL_SIM_LIBRARY);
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

constexpr uint32_t kOk = 0, kInvalidHandle = 1, kDeviceNotFound = 2, kInvalidParameter = 6, kTimeout = 19,
                   kNotConnected = 30;
constexpr size_t kWrittenKept = 1 << 22;

// Finds the open device of a handle; a vanished one answers not connected.
uint32_t device_of(void* handle, SimDevice*& d) {
  d = core().by_handle(handle);
  if (!d) return kInvalidHandle;
  if (!d->present) return kNotConnected;
  return kOk;
}

// A fault for this call, if any; a vanishing fault takes the device away.
bool take_fault(const char* call, SimDevice* d, uint32_t& status, std::optional<uint32_t>* transferred = nullptr) {
  // Both outputs are written only when a fault is found, so a caller that leaves status unset may
  // read it only after true is returned.
  auto f = core().fault(call, d);
  if (!f) return false;
  // With no device there is nothing to take away, so a vanishing fault then just supplies its
  // status. With a device, a status of 0 is reported as kNotConnected.
  if (f->vanish && d) {
    d->present = false;
    status = f->status ? f->status : kNotConnected;
  } else {
    status = f->status;
  }
  if (transferred) *transferred = f->transferred;
  return true;
}

constexpr uint64_t kTriggeredBit = uint64_t{1} << 19, kFillShift = 20, kVersionShift = 10;

// The FPGA restarts: off the bus for a while, then on the version its flash
// now holds.
void reboot(SimDevice& d) {
  const auto& c = d.egret->config();
  // Without a programmed flash the old version stays. Otherwise the low four bits of the new one
  // replace bits 10 to 13: version 5 sets 0x1400.
  if (c.version_after_update && d.flash && d.flash->program_count() > 0)
    d.status_word = (d.status_word & ~(uint64_t{0xF} << kVersionShift)) |
                    static_cast<uint64_t>(*c.version_after_update & 0xF) << kVersionShift;
  if (c.reboot_absent_ms) {
    d.present = false;
    d.back_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(c.reboot_absent_ms);
  }
}

// The capture fields of the status word follow the device model.
void refresh_status(SimDevice& d) {
  if (!d.egret) return;
  // Clearing both fields first lets them drop back to zero when a capture stops. A triggered,
  // streaming device with fill hint 3 gets 0x80000 | 0x300000 = 0x380000.
  d.status_word &= ~(kTriggeredBit | uint64_t{0xF} << kFillShift);
  if (d.egret->triggered()) d.status_word |= kTriggeredBit;
  if (d.egret->streaming()) d.status_word |= static_cast<uint64_t>(d.egret->config().fill_hint) << kFillShift;
}

void run_words(SimDevice& d, const uint8_t* data, uint32_t n) {
  // Words are little-endian with the register in the top byte: bytes 9F 00 00 0B make 0x0B00009F,
  // which shifts 0x9F into the flash. One to three bytes left at the end are dropped, not kept for
  // the next write.
  for (uint32_t i = 0; i + 4 <= n; i += 4) {
    uint32_t w = data[i] | data[i + 1] << 8 | data[i + 2] << 16 | static_cast<uint32_t>(data[i + 3]) << 24;
    uint32_t reg = w >> 24, value = w & 0xFFFFFF;
    // A reboot does not end the loop: later words in the same buffer still run.
    if (d.egret && d.egret->control_word(w)) reboot(d);
    if (!d.flash) continue;
    if (reg == 0x0A && value == 2) d.flash->select();
    if (reg == 0x0A && value == 3) d.flash->deselect();
    // Only the newest returned byte is kept; FT_ReadGPIO puts it in the low eight bits of the word
    // it latches.
    if (reg == 0x0B) d.spi_byte = d.flash->exchange(static_cast<uint8_t>(value & 0xFF));
  }
}

uint32_t fill_in(SimDevice& d, uint8_t* buf, uint32_t n) {
  uint32_t got = 0;
  // Queued bytes go out first, then capture frames, then the counting pattern, each filling the
  // room the one before left.
  while (got < n && !d.rx.empty()) {
    buf[got++] = d.rx.front();
    d.rx.pop_front();
  }
  if (d.egret) got += static_cast<uint32_t>(d.egret->read(buf + got, n - got));
  if (d.stream) {
    // Two runs of 0 to 255 let a copy of up to 256 bytes start at any stream_next without
    // wrapping, as 255 + 256 stays below 512. From 250, a copy of 10 gives 250 to 255 and 0 to 3,
    // and the next starts at 4.
    static const auto pattern = [] {
      std::array<uint8_t, 512> p{};
      for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i);
      return p;
    }();
    while (got < n) {
      uint32_t k = std::min<uint32_t>(n - got, 256);
      std::memcpy(buf + got, pattern.data() + d.stream_next, k);
      d.stream_next = static_cast<uint8_t>(d.stream_next + k);
      got += k;
    }
  }
  return got;
}

void copy_field(void* dst, const std::string& text) {
  // 512-byte buffers; a text of 512 bytes or more leaves no terminator.
  if (dst) std::memcpy(dst, text.data(), std::min<size_t>(text.size(), 512));
}

}  // namespace

#ifndef QUARVEL_SIM_OMIT_FT_GetLibraryVersion
EXPORT uint32_t FT_GetLibraryVersion(uint32_t* version) {
  Lock lk(core().mutex());
  core().log("FT_GetLibraryVersion");
  if (version) *version = 0x01030004;
  return kOk;
}
#endif

EXPORT uint32_t FT_GetDriverVersion(void* handle, uint32_t* version) {
  Lock lk(core().mutex());
  core().log("FT_GetDriverVersion");
  if (version) *version = 0x01030004;
  return kOk;
}

EXPORT uint32_t FT_GetFirmwareVersion(void* handle, uint32_t* version) {
  Lock lk(core().mutex());
  core().log("FT_GetFirmwareVersion");
  if (version) *version = 0x0109;
  return kOk;
}

EXPORT uint32_t FT_CreateDeviceInfoList(uint32_t* count) {
  Lock lk(core().mutex());
  core().ensure_loaded();
  core().log("FT_CreateDeviceInfoList");
  uint32_t status;
  if (take_fault("FT_CreateDeviceInfoList", nullptr, status)) return status;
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
  // The fault lookup gets the index and comes before the range check, so even an index past the
  // end can get a fault's status.
  if (auto f = core().fault("FT_GetDeviceInfoDetail", nullptr, index)) return f->status;
  if (index >= listed.size()) return kDeviceNotFound;
  SimDevice* d = listed[index];
  if (flags) *flags = d->open ? 1 : 0;
  if (type) *type = 600;
  if (id) *id = 0x0403601F;
  if (location) *location = index;
  copy_field(serial, d->detail_serial);
  copy_field(description, d->description);
  if (handle) *handle = d->open ? core().handle_of(d) : nullptr;
  return kOk;
}

EXPORT uint32_t FT_Create(void* arg, uint32_t flags, void** handle) {
  Lock lk(core().mutex());
  core().ensure_loaded();
  std::string serial = arg ? static_cast<const char*>(arg) : "";
  core().log("FT_Create(" + serial + "," + std::to_string(flags) + ")");
  SimDevice* d = core().openable(serial);
  uint32_t status;
  if (take_fault("FT_Create", d, status)) return status;
  if (flags != 1 || !d) return kDeviceNotFound;
  if (d->open) return kDeviceNotFound;
  d->open = true;
  *handle = core().handle_of(d);
  return kOk;
}

EXPORT uint32_t FT_Close(void* handle) {
  Lock lk(core().mutex());
  core().log("FT_Close");
  // This uses by_handle() and not device_of(), so that a handle whose device has vanished can
  // still be closed.
  SimDevice* d = core().by_handle(handle);
  if (!d) return kInvalidHandle;
  d->open = false;
  d->gpio_index = 0;
  return kOk;
}

EXPORT uint32_t FT_WritePipe(void* handle, uint8_t pipe, uint8_t* buffer, uint32_t length, uint32_t* transferred,
                             void* overlapped) {
  Lock lk(core().mutex());
  core().log("FT_WritePipe(" + std::to_string(pipe) + "," + std::to_string(length) + "," +
             hex_bytes(buffer, length) + ")");
  *transferred = 0;
  SimDevice* d;
  if (uint32_t s = device_of(handle, d)) return s;
  if (pipe != 0x02) return kInvalidParameter;
  uint32_t status = kOk;
  std::optional<uint32_t> moved;
  take_fault("FT_WritePipe", d, status, &moved);
  if (!d->present) return status;
  // A count in the fault wins, capped at length; without one, kOk moves everything and an error
  // nothing. A fault with count 1000 and status 19 on a 4096-byte write runs 250 words, reports
  // 1000 bytes and returns 19.
  uint32_t n = moved ? std::min(*moved, length) : (status == kOk ? length : 0);
  if (d->written.size() < kWrittenKept) d->written.insert(d->written.end(), buffer, buffer + n);
  run_words(*d, buffer, n);
  *transferred = n;
  return status;
}

EXPORT uint32_t FT_ReadPipe(void* handle, uint8_t pipe, uint8_t* buffer, uint32_t length, uint32_t* transferred,
                            void* overlapped) {
  std::unique_lock lk(core().mutex());
  core().log("FT_ReadPipe(" + std::to_string(pipe) + "," + std::to_string(length) + ")");
  *transferred = 0;
  SimDevice* d;
  if (uint32_t s = device_of(handle, d)) return s;
  if (pipe != 0x82) return kInvalidParameter;
  uint32_t status = kOk;
  std::optional<uint32_t> moved;
  bool faulted = take_fault("FT_ReadPipe", d, status, &moved);
  if (!d->present) return status;
  // Unlike a write, a faulted read without a count moves nothing, even when its status is kOk.
  uint32_t want = moved ? std::min(*moved, length) : (faulted ? 0 : length);
  if (d->osprey_group && !faulted) {
    // The core bus has its own lock and may wait; the other cores go on meanwhile.
    const uint32_t group = *d->osprey_group;
    // The group was copied out first and d is not used after this point, because another thread
    // may change the device once the lock is free.
    lk.unlock();
    const auto got = static_cast<uint32_t>(quarvel::sim::osprey::CoreBus::instance().read(group, buffer, want));
    *transferred = got;
    return got == 0 ? kTimeout : kOk;
  }
  uint32_t got = fill_in(*d, buffer, want);
  *transferred = got;
  // An empty read is reported as a timeout at once, without waiting, unless a fault has chosen the
  // status.
  if (!faulted && got == 0) return kTimeout;
  return status;
}

EXPORT uint32_t FT_FlushPipe(void* handle, uint8_t pipe) {
  Lock lk(core().mutex());
  core().log("FT_FlushPipe(" + std::to_string(pipe) + ")");
  SimDevice* d;
  // Only the handle is checked: the pipe number is just logged, and bytes queued in rx stay there.
  // FT_AbortPipe does the same.
  return device_of(handle, d);
}

EXPORT uint32_t FT_AbortPipe(void* handle, uint8_t pipe) {
  Lock lk(core().mutex());
  core().log("FT_AbortPipe(" + std::to_string(pipe) + ")");
  SimDevice* d;
  return device_of(handle, d);
}

EXPORT uint32_t FT_SetPipeTimeout(void* handle, uint8_t pipe, uint32_t ms) {
  Lock lk(core().mutex());
  core().log("FT_SetPipeTimeout(" + std::to_string(pipe) + "," + std::to_string(ms) + ")");
  SimDevice* d;
  if (uint32_t s = device_of(handle, d)) return s;
  uint32_t status;
  if (take_fault("FT_SetPipeTimeout", d, status)) return status;
  return kOk;
}

#ifndef QUARVEL_SIM_OMIT_OPTIONAL
// QUARVEL_SIM_OMIT_OPTIONAL drops this call and the next from the library. Neither checks its
// handle, and FT_GetPipeInformation leaves info unwritten.
EXPORT uint32_t FT_SetSuspendTimeout(void* handle, uint32_t ms) {
  Lock lk(core().mutex());
  core().log("FT_SetSuspendTimeout");
  return kOk;
}

EXPORT uint32_t FT_GetPipeInformation(void* handle, uint8_t interface, uint8_t index, void* info) {
  Lock lk(core().mutex());
  core().log("FT_GetPipeInformation");
  return kOk;
}
#endif

EXPORT uint32_t FT_EnableGPIO(void* handle, uint32_t mask, uint32_t direction) {
  Lock lk(core().mutex());
  core().log("FT_EnableGPIO(" + std::to_string(mask) + "," + std::to_string(direction) + ")");
  SimDevice* d;
  if (uint32_t s = device_of(handle, d)) return s;
  uint32_t status;
  if (take_fault("FT_EnableGPIO", d, status)) return status;
  return kOk;
}

EXPORT uint32_t FT_SetGPIOPull(void* handle, uint32_t mask, uint32_t pull) {
  Lock lk(core().mutex());
  core().log("FT_SetGPIOPull(" + std::to_string(mask) + "," + std::to_string(pull) + ")");
  SimDevice* d;
  if (uint32_t s = device_of(handle, d)) return s;
  uint32_t status;
  if (take_fault("FT_SetGPIOPull", d, status)) return status;
  return kOk;
}

EXPORT uint32_t FT_WriteGPIO(void* handle, uint32_t mask, uint32_t data) {
  Lock lk(core().mutex());
  core().log("FT_WriteGPIO(" + std::to_string(mask) + "," + std::to_string(data) + ")");
  SimDevice* d;
  if (uint32_t s = device_of(handle, d)) return s;
  uint32_t status;
  if (take_fault("FT_WriteGPIO", d, status)) return status;
  // Only GPIO1 has an effect. Its level does not advance the status word, which moves on by one
  // bit per read; a low level rewinds it once all 33 bits are out.
  if (mask & 2) {
    d->gpio_level = (data >> 1) & 1;
    if (d->gpio_index >= 33 && d->gpio_level == 0) d->gpio_index = 0;
  }
  return kOk;
}

EXPORT uint32_t FT_ReadGPIO(void* handle, uint32_t* data) {
  Lock lk(core().mutex());
  core().log("FT_ReadGPIO");
  SimDevice* d;
  if (uint32_t s = device_of(handle, d)) return s;
  uint32_t status;
  if (take_fault("FT_ReadGPIO", d, status)) return status;
  if (d->gpio_index >= 33) d->gpio_index = 0;
  if (d->gpio_index == 0) refresh_status(*d);
  // Latching at the first bit keeps the word steady while it is clocked out. Read 0 returns bit
  // 32, read 13 returns bit 19 (the triggered bit), and reads 25 to 32 return the flash byte, high
  // bit first.
  if (d->gpio_index == 0) d->gpio_latched = (d->status_word & ~uint64_t{0xFF}) | d->spi_byte;
  *data = static_cast<uint32_t>((d->gpio_latched >> (32 - d->gpio_index)) & 1);
  // A faulted read has returned before this, so it uses up no bit.
  ++d->gpio_index;
  return kOk;
}
