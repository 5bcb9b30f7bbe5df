// The D2XX binding: FTDI's ftd2xx library bound at run time by name for the
// FT2232/FT232 chips of the Heron and the Curlew family. One library per
// process, a list of claimed serials, and blocking transfers that put the
// chip into synchronous FIFO mode on first use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"
#include "hw/transports/ftdi/ft_status.h"
#include "platform/dynamic_library.h"

namespace quarvel::hw::d2xx {

struct Api {
  using OpenEx = FtStatus (*)(void*, uint32_t, FtHandle*);
  using Close = FtStatus (*)(FtHandle);
  using Transfer = FtStatus (*)(FtHandle, void*, uint32_t, uint32_t*);
  using GetCount = FtStatus (*)(FtHandle, uint32_t*);
  using Purge = FtStatus (*)(FtHandle, uint32_t);
  using SetBitMode = FtStatus (*)(FtHandle, uint8_t, uint8_t);
  using GetBitMode = FtStatus (*)(FtHandle, uint8_t*);
  using SetLatency = FtStatus (*)(FtHandle, uint8_t);
  using SetPair = FtStatus (*)(FtHandle, uint32_t, uint32_t);
  using CreateList = FtStatus (*)(uint32_t*);
  using Detail = FtStatus (*)(uint32_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*, void*, void*, FtHandle*);
  using ListDevices = FtStatus (*)(void*, void*, uint32_t);
  using ReadEE = FtStatus (*)(FtHandle, uint32_t, uint16_t*);
  using SetVidPid = FtStatus (*)(uint32_t, uint32_t);

  std::string name;
  platform::DynamicLibrary module;
  OpenEx open_ex = nullptr;
  Close close = nullptr;
  Transfer read = nullptr;
  Transfer write = nullptr;
  GetCount get_queue_status = nullptr;
  GetCount get_modem_status = nullptr;
  Purge purge = nullptr;
  SetBitMode set_bit_mode = nullptr;
  GetBitMode get_bit_mode = nullptr;
  SetLatency set_latency_timer = nullptr;
  SetPair set_usb_parameters = nullptr;
  SetPair set_timeouts = nullptr;
  CreateList create_device_info_list = nullptr;
  Detail get_device_info_detail = nullptr;
  ListDevices list_devices = nullptr;
  ReadEE read_ee = nullptr;
  SetVidPid set_vid_pid = nullptr;  // optional
};
using ApiRef = std::shared_ptr<const Api>;

struct D2xxError {
  enum class Kind : uint8_t { LibraryUnavailable, Ftdi, NotFound, AlreadyOpen, ShortTransfer };
  Kind kind = Kind::Ftdi;
  std::string text;  // LibraryUnavailable, NotFound, AlreadyOpen; the context of Ftdi
  FtStatus status = 0;
  uint64_t wanted = 0, done = 0;

  static D2xxError library_unavailable(std::string t) { return {Kind::LibraryUnavailable, std::move(t), 0, 0, 0}; }
  static D2xxError ftdi(FtStatus s, std::string context) { return {Kind::Ftdi, std::move(context), s, 0, 0}; }
  static D2xxError not_found(std::string t) { return {Kind::NotFound, std::move(t), 0, 0, 0}; }
  static D2xxError already_open(std::string serial) { return {Kind::AlreadyOpen, std::move(serial), 0, 0, 0}; }
  static D2xxError short_transfer(uint64_t wanted, uint64_t done) { return {Kind::ShortTransfer, {}, 0, wanted, done}; }
  std::string message() const;
  bool operator==(const D2xxError&) const = default;
};

// One open D2XX device with one owner at a time; destroying it closes it.
class D2xxDevice {
 public:
  D2xxDevice(D2xxDevice&& o) noexcept;
  D2xxDevice& operator=(D2xxDevice&&) = delete;
  D2xxDevice(const D2xxDevice&) = delete;
  ~D2xxDevice();

  std::string serial;
  ApiRef api;
  FtHandle handle = nullptr;
  bool fifo_ready = false;
  uint8_t cbus_mask = 0;  // upper nibble: outputs, lower: their levels

 private:
  friend Result<D2xxDevice, D2xxError> open(const ApiRef& api, std::string_view serial);
  D2xxDevice() = default;
};

struct Listed {
  std::string serial;
  std::string description;
  bool operator==(const Listed&) const = default;
};

// The shared library, or the failure text; one attempt per process.
const std::variant<ApiRef, std::string>& library();
// One search, not kept.
std::variant<ApiRef, std::string> load_library();
std::vector<std::string> library_candidates();

Result<std::vector<Listed>, D2xxError> list_devices(const ApiRef& api, std::string_view serial_prefix);
Result<D2xxDevice, D2xxError> open(const ApiRef& api, std::string_view serial);
bool is_claimed(std::string_view serial);
// How many serials are open in this process.
size_t claimed_count();

Result<void, D2xxError> read(D2xxDevice& device, size_t n, std::vector<uint8_t>& out);
Result<std::vector<uint8_t>, D2xxError> read_exact(D2xxDevice& device, size_t n);
Result<void, D2xxError> write(D2xxDevice& device, const std::vector<uint8_t>& data);
Result<void, D2xxError> write_byte(D2xxDevice& device, uint8_t byte);
Result<uint32_t, D2xxError> queue_depth(D2xxDevice& device);
Result<bool, D2xxError> read_cbus(D2xxDevice& device, uint8_t pin);
// Drops what waits in the receive buffer (purge mask 1).
Result<void, D2xxError> purge_receive(D2xxDevice& device);
Result<uint16_t, D2xxError> read_eeprom_word(D2xxDevice& device, uint32_t word);

}  // namespace quarvel::hw::d2xx
