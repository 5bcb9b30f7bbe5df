/*
 * Loads the D2XX driver library at run time, keeps a process-wide record of opened serials, and
 * wraps the driver's calls in functions that turn status codes into D2xxError. A caller takes the
 * ApiRef from library(), passes it to list_devices or open, and hands the resulting device to the
 * transfer functions; destroying the device closes it and gives up its claim. One mutex serializes
 * listing, opening and closing, and a second guards the claims; where both are held, the driver
 * mutex is taken first. Transfers take neither, and bring the chip into FIFO mode through
 * fifo_setup when fifo_ready is false.
 */
#include "hw/transports/ftdi/d2xx.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "core/log.h"
#include "core/text.h"
#include "core/utf8_lossy.h"
#include "hw/transports/ftdi/d3xx.h"
#include "platform/process.h"

namespace quarvel::hw::d2xx {
namespace {

constexpr size_t kInfoBuffer = 256;
constexpr uint32_t kListByIndexSerial = 0x40000001;

std::mutex& d2xx_lock() {
  static std::mutex m;
  return m;
}

// The list has its own mutex because open() calls is_claimed() while holding the driver lock;
// sharing that non-recursive mutex would deadlock.
struct Claims {
  std::mutex mu;
  std::vector<std::string> serials;
};
Claims& claims() {
  static Claims c;
  return c;
}

std::string text_of_buffer(const char* buf) { return utf8_lossy(std::string_view(buf, strnlen(buf, kInfoBuffer))); }

// A load that failed for a missing entry point says which.
std::variant<ApiRef, std::string> load_one(const std::string& candidate) {
  std::string error;
  auto module = platform::DynamicLibrary::open(candidate, error);
  // An empty string stands for a candidate that could not be opened; load_library then keeps the
  // failure text it already has.
  if (!module) return std::string();
  auto api = std::make_shared<Api>(Api{candidate, std::move(*module)});
  Api& a = *api;
  struct Entry {
    const char* name;
    void** slot;
  };
  const Entry table[] = {
      {"FT_OpenEx", reinterpret_cast<void**>(&a.open_ex)},
      {"FT_Close", reinterpret_cast<void**>(&a.close)},
      {"FT_Read", reinterpret_cast<void**>(&a.read)},
      {"FT_Write", reinterpret_cast<void**>(&a.write)},
      {"FT_GetQueueStatus", reinterpret_cast<void**>(&a.get_queue_status)},
      {"FT_GetModemStatus", reinterpret_cast<void**>(&a.get_modem_status)},
      {"FT_Purge", reinterpret_cast<void**>(&a.purge)},
      {"FT_SetBitMode", reinterpret_cast<void**>(&a.set_bit_mode)},
      {"FT_GetBitMode", reinterpret_cast<void**>(&a.get_bit_mode)},
      {"FT_SetLatencyTimer", reinterpret_cast<void**>(&a.set_latency_timer)},
      {"FT_SetUSBParameters", reinterpret_cast<void**>(&a.set_usb_parameters)},
      {"FT_SetTimeouts", reinterpret_cast<void**>(&a.set_timeouts)},
      {"FT_CreateDeviceInfoList", reinterpret_cast<void**>(&a.create_device_info_list)},
      {"FT_GetDeviceInfoDetail", reinterpret_cast<void**>(&a.get_device_info_detail)},
      {"FT_ListDevices", reinterpret_cast<void**>(&a.list_devices)},
      {"FT_ReadEE", reinterpret_cast<void**>(&a.read_ee)},
  };
  for (const auto& e : table) {
    *e.slot = a.module.symbol(e.name, error);
    if (!*e.slot) return std::string(e.name) + ": " + error;
  }
  // Optional: a null pointer here does not reject the library, and load_library tests it before
  // calling.
  a.set_vid_pid = reinterpret_cast<Api::SetVidPid>(a.module.symbol("FT_SetVIDPID", error));
  return ApiRef(std::move(api));
}

// Makes its driver calls only while fifo_ready is false. The flag is set after the mode switch has
// succeeded, so a failed switch is tried again by the next transfer. The latency, USB size and
// timeout calls do not affect the result.
Result<void, D2xxError> fifo_setup(D2xxDevice& d) {
  if (d.fifo_ready) return {};
  if (FtStatus s = d.api->set_bit_mode(d.handle, 0xFF, 0x40); s != kFtOk)
    return err(D2xxError::ftdi(s, "installing the synchronous FIFO"));
  d.api->set_latency_timer(d.handle, 2);
  d.api->set_usb_parameters(d.handle, 65536, 65536);
  d.api->set_timeouts(d.handle, 500, 500);
  d.fifo_ready = true;
  return {};
}

}  // namespace

std::string D2xxError::message() const {
  switch (kind) {
    case Kind::LibraryUnavailable: return fmt::format("FTD2XX library unavailable: {}", text);
    case Kind::Ftdi: return fmt::format("FTD2XX error {} ({}) while {}", status, d2xx_status_name(status), text);
    case Kind::NotFound: return fmt::format("device not found: {}", text);
    case Kind::AlreadyOpen: return fmt::format("device {} is already open", text);
    case Kind::ShortTransfer: return fmt::format("short transfer: {}/{} bytes", done, wanted);
  }
  return {};
}

// The order is the priority, since load_library stops at the first candidate that loads: the
// library variable, the folder variable, the bare name, the program's folders, then the Linux
// name.
std::vector<std::string> library_candidates() {
  std::vector<std::string> c;
  if (const char* lib = std::getenv("QUARVEL_FTD2XX_LIB"); lib && is_valid_utf8(lib)) c.push_back(lib);
  if (const char* dir = std::getenv("QUARVEL_FTD3XX_DIR")) {
    auto more = d3xx::join_library_names(dir, {"ftd2xx.dll"});
    c.insert(c.end(), more.begin(), more.end());
  }
  c.push_back("ftd2xx.dll");
  if (auto exe = platform::executable_path()) {
    auto folder = exe->parent_path();
    // For a program at /opt/q/bin/app this tries /opt/q/bin, then /opt/q.
    for (const auto& f : {folder, folder.parent_path()}) {
      auto more = d3xx::join_library_names(f.string(), {"ftd2xx.dll"});
      c.insert(c.end(), more.begin(), more.end());
    }
  }
  // The vendor's own Linux library, for a user who installed it.
  c.push_back("libftd2xx.so");
  return c;
}

std::variant<ApiRef, std::string> load_library() {
  std::string failure = "no FTD2XX library found";
  for (const auto& candidate : library_candidates()) {
    auto r = load_one(candidate);
    if (auto* text = std::get_if<std::string>(&r)) {
      if (!text->empty()) failure = *text;
      continue;
    }
    ApiRef api = std::get<ApiRef>(r);
    log_info("d2xx: using {}", candidate);
    if (api->set_vid_pid) {
      if (FtStatus s = api->set_vid_pid(0x0403, 0x7FD0); s != kFtOk)
        log_info("d2xx: FT_SetVIDPID refused ({})", d2xx_status_name(s));
    }
    return api;
  }
  return failure;
}

// The first outcome is kept, a failure too, so environment changes after the first call have no
// effect here.
const std::variant<ApiRef, std::string>& library() {
  static const std::variant<ApiRef, std::string> outcome = load_library();
  return outcome;
}

Result<std::vector<Listed>, D2xxError> list_devices(const ApiRef& api, std::string_view serial_prefix) {
  std::lock_guard lk(d2xx_lock());
  uint32_t count = 0;
  // The count call builds the driver's device list, which the index-based calls below read; the
  // lock keeps another listing from rebuilding it in between.
  if (FtStatus s = api->create_device_info_list(&count); s != kFtOk) return err(D2xxError::ftdi(s, "listing devices"));
  std::vector<Listed> kept;
  if (count == 0) {
    log_info("d2xx: the driver lists no device");
    return kept;
  }
  for (uint32_t i = 0; i < count; ++i) {
    char serial[kInfoBuffer + 1] = {}, description[kInfoBuffer + 1] = {}, listed[kInfoBuffer + 1] = {};
    uint32_t flags = 0, type = 0, id = 0, location = 0;
    FtHandle handle = nullptr;
    FtStatus s = api->get_device_info_detail(i, &flags, &type, &id, &location, serial, description, &handle);
    if (s != kFtOk) {
      log_info("d2xx: device {} of {} not readable ({})", i, count, d2xx_status_name(s));
      continue;
    }
    // The index travels by value in the pointer argument. If this call fails, the serial from the
    // detail call is used instead.
    FtStatus ls = api->list_devices(reinterpret_cast<void*>(static_cast<uintptr_t>(i)), listed, kListByIndexSerial);
    std::string serial_text = text_of_buffer(ls == kFtOk ? listed : serial);
    if (std::string_view(serial_text).starts_with(serial_prefix))
      kept.push_back({std::move(serial_text), text_of_buffer(description)});
  }
  return kept;
}

// Checks the claim, opens the device and records the claim under one hold of the driver lock, so
// two threads asking for the same serial cannot both reach the driver.
Result<D2xxDevice, D2xxError> open(const ApiRef& api, std::string_view serial) {
  std::lock_guard lk(d2xx_lock());
  if (is_claimed(serial)) return err(D2xxError::already_open(std::string(serial)));
  // The driver gets a C string, which would end at an embedded NUL: "10\0" would be looked up as
  // "10".
  if (serial.find('\0') != std::string_view::npos)
    return err(D2xxError::not_found("invalid serial " + d3xx::quoted(serial)));
  std::string z(serial);
  FtHandle handle = nullptr;
  if (FtStatus s = api->open_ex(z.data(), 1, &handle); s != kFtOk) return err(D2xxError::ftdi(s, "opening the device"));
  {
    // Recorded only after a successful open, so a failed one leaves no claim to undo.
    std::lock_guard cl(claims().mu);
    claims().serials.push_back(z);
  }
  D2xxDevice d;
  d.serial = std::move(z);
  d.api = api;
  d.handle = handle;
  return d;
}

// Moving empties o.api, which the destructor takes as the sign that there is nothing to close or
// release.
D2xxDevice::D2xxDevice(D2xxDevice&& o) noexcept
    : serial(std::move(o.serial)),
      api(std::move(o.api)),
      handle(std::exchange(o.handle, nullptr)),
      fifo_ready(o.fifo_ready),
      cbus_mask(o.cbus_mask) {}

D2xxDevice::~D2xxDevice() {
  if (!api) return;
  std::lock_guard lk(d2xx_lock());
  // The claim goes after the close, so is_claimed() stays true until the driver call has returned.
  api->close(handle);
  std::lock_guard cl(claims().mu);
  std::erase(claims().serials, serial);
}

size_t claimed_count() {
  std::lock_guard cl(claims().mu);
  return claims().serials.size();
}

bool is_claimed(std::string_view serial) {
  std::lock_guard cl(claims().mu);
  return std::find(claims().serials.begin(), claims().serials.end(), serial) != claims().serials.end();
}

Result<void, D2xxError> read(D2xxDevice& d, size_t n, std::vector<uint8_t>& out) {
  out.clear();
  if (n == 0) return {};
  if (auto r = fifo_setup(d); !r) return err(r.error());
  // The driver counts in 32 bits, so a larger request is cut to 4294967295 and the caller sees a
  // shorter out.
  uint32_t want = static_cast<uint32_t>(std::min<size_t>(n, UINT32_MAX));
  out.assign(want, 0);
  uint32_t received = 0;
  FtStatus s = d.api->read(d.handle, out.data(), want, &received);
  // A library that reports more than it was given room for is not believed.
  out.resize(std::min(received, want));
  // Tested after the resize, so bytes that arrived before a failure stay in out: 8 asked and 2
  // received with an error leaves 2.
  if (s != kFtOk) return err(D2xxError::ftdi(s, "reading from the device"));
  return {};
}

// Makes one read, not a loop: the result may be shorter than n, and on an error the bytes received
// are dropped.
Result<std::vector<uint8_t>, D2xxError> read_exact(D2xxDevice& d, size_t n) {
  std::vector<uint8_t> out;
  if (auto r = read(d, n, out); !r) return err(r.error());
  return out;
}

Result<void, D2xxError> write(D2xxDevice& d, const std::vector<uint8_t>& data) {
  if (data.empty()) return {};
  if (auto r = fifo_setup(d); !r) return r;
  // 32-bit counts: a longer write would be cut short silently.
  if (data.size() > UINT32_MAX) return err(D2xxError::short_transfer(data.size(), 0));
  uint32_t n = static_cast<uint32_t>(data.size());
  uint32_t written = 0;
  if (FtStatus s = d.api->write(d.handle, const_cast<uint8_t*>(data.data()), n, &written); s != kFtOk)
    return err(D2xxError::ftdi(s, "writing to the device"));
  if (written != n) return err(D2xxError::short_transfer(n, written));
  return {};
}

Result<void, D2xxError> write_byte(D2xxDevice& d, uint8_t byte) {
  if (auto r = fifo_setup(d); !r) return r;
  uint32_t written = 0;
  if (FtStatus s = d.api->write(d.handle, &byte, 1, &written); s != kFtOk)
    return err(D2xxError::ftdi(s, "writing to the device"));
  if (written != 1) return err(D2xxError::short_transfer(1, written));
  return {};
}

Result<uint32_t, D2xxError> queue_depth(D2xxDevice& d) {
  if (auto r = fifo_setup(d); !r) return err(r.error());
  uint32_t count = 0;
  if (FtStatus s = d.api->get_queue_status(d.handle, &count); s != kFtOk)
    return err(D2xxError::ftdi(s, "reading the queue depth"));
  return count;
}

Result<bool, D2xxError> read_cbus(D2xxDevice& d, uint8_t pin) {
  // Cleared before the mode changes, so even a failed CBUS read makes the next transfer install
  // the FIFO again.
  d.fifo_ready = false;
  if (FtStatus s = d.api->set_bit_mode(d.handle, d.cbus_mask, 0x20); s != kFtOk)
    return err(D2xxError::ftdi(s, "driving the CBUS pins"));
  uint8_t bits = 0;
  if (FtStatus s = d.api->get_bit_mode(d.handle, &bits); s != kFtOk)
    return err(D2xxError::ftdi(s, "reading the CBUS pins"));
  // Pin numbers wrap at eight: with bits 0101, pin 10 becomes 2 and reads 1.
  return ((bits >> (pin & 7)) & 1) != 0;
}

Result<void, D2xxError> purge_receive(D2xxDevice& d) {
  if (auto r = fifo_setup(d); !r) return r;
  if (FtStatus s = d.api->purge(d.handle, 1); s != kFtOk) return err(D2xxError::ftdi(s, "purging the receive buffer"));
  return {};
}

// Makes no mode change and leaves fifo_ready as it is, so the next transfer needs no new set-up on
// its account.
Result<uint16_t, D2xxError> read_eeprom_word(D2xxDevice& d, uint32_t word) {
  uint16_t value = 0;
  if (FtStatus s = d.api->read_ee(d.handle, word, &value); s != kFtOk)
    return err(D2xxError::ftdi(s, "reading the EEPROM"));
  return value;
}

}  // namespace quarvel::hw::d2xx
