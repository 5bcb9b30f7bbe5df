// The D3XX binding: FTDI's FT60x library (FTD3XX.dll, and its WinUSB twin
// FTD3XXWU.dll) bound at run time by name, never linked. One process-wide
// list of loaded libraries, the open-serial and serial-to-library books, and
// blocking transfers on one open device (OUT pipe 0x02, IN pipe 0x82).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "hw/transports/ftdi/ft_status.h"
#include "platform/dynamic_library.h"

namespace quarvel::hw::d3xx {

struct Api {
  using GetVersion = FtStatus (*)(uint32_t*);
  using GetHandleVersion = FtStatus (*)(FtHandle, uint32_t*);
  using Create = FtStatus (*)(void*, uint32_t, FtHandle*);
  using Close = FtStatus (*)(FtHandle);
  using Transfer = FtStatus (*)(FtHandle, uint8_t, uint8_t*, uint32_t, uint32_t*, void*);
  using Pipe = FtStatus (*)(FtHandle, uint8_t);
  using CreateList = FtStatus (*)(uint32_t*);
  using Detail = FtStatus (*)(uint32_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*, void*, void*, FtHandle*);
  using SetPipeTimeout = FtStatus (*)(FtHandle, uint8_t, uint32_t);
  using SetSuspendTimeout = FtStatus (*)(FtHandle, uint32_t);
  using GetPipeInformation = FtStatus (*)(FtHandle, uint8_t, uint8_t, void*);
  using Masks = FtStatus (*)(FtHandle, uint32_t, uint32_t);
  using ReadGpio = FtStatus (*)(FtHandle, uint32_t*);

  std::string name;
  platform::DynamicLibrary module;
  GetVersion get_library_version = nullptr;
  GetHandleVersion get_driver_version = nullptr;
  GetHandleVersion get_firmware_version = nullptr;
  Create create = nullptr;
  Close close = nullptr;
  Transfer write_pipe = nullptr;
  Transfer read_pipe = nullptr;
  Pipe flush_pipe = nullptr;
  Pipe abort_pipe = nullptr;
  CreateList create_device_info_list = nullptr;
  Detail get_device_info_detail = nullptr;
  SetPipeTimeout set_pipe_timeout = nullptr;
  SetSuspendTimeout set_suspend_timeout = nullptr;      // optional
  GetPipeInformation get_pipe_information = nullptr;    // optional
  Masks enable_gpio = nullptr;
  Masks write_gpio = nullptr;
  ReadGpio read_gpio = nullptr;
  Masks set_gpio_pull = nullptr;
};
using ApiRef = std::shared_ptr<const Api>;

struct D3xxError {
  enum class Kind : uint8_t { LibraryUnavailable, Ftdi, NotFound, AlreadyOpen, CannotEnumerate, ShortTransfer, Poisoned };
  Kind kind = Kind::Ftdi;
  std::string text;   // LibraryUnavailable, NotFound, AlreadyOpen
  FtStatus status = 0;  // Ftdi, Poisoned
  uint64_t wanted = 0, done = 0;

  static D3xxError library_unavailable(std::string t) { return {Kind::LibraryUnavailable, std::move(t), 0, 0, 0}; }
  static D3xxError ftdi(FtStatus s) { return {Kind::Ftdi, {}, s, 0, 0}; }
  static D3xxError not_found(std::string t) { return {Kind::NotFound, std::move(t), 0, 0, 0}; }
  static D3xxError already_open(std::string serial) { return {Kind::AlreadyOpen, std::move(serial), 0, 0, 0}; }
  static D3xxError cannot_enumerate() { return {Kind::CannotEnumerate, {}, 0, 0, 0}; }
  static D3xxError short_transfer(uint64_t wanted, uint64_t done) { return {Kind::ShortTransfer, {}, 0, wanted, done}; }
  static D3xxError poisoned(FtStatus s) { return {Kind::Poisoned, {}, s, 0, 0}; }
  std::string message() const;
  bool operator==(const D3xxError&) const = default;
};

// One open FT60x with one owner thread at a time; destroying it closes it.
class D3xxDevice {
 public:
  D3xxDevice(D3xxDevice&& o) noexcept;
  D3xxDevice& operator=(D3xxDevice&&) = delete;
  D3xxDevice(const D3xxDevice&) = delete;
  ~D3xxDevice();

  std::string serial;
  std::vector<uint8_t> read_buf;  // only grows
  uint32_t poisoned = 0;
  FtStatus poison_status = 0;
  ApiRef api;
  FtHandle handle = nullptr;
  uint64_t transfers = 0;
  uint64_t bytes_read = 0;
  uint32_t out_timeout_ms = 0;
  uint32_t in_timeout_ms = 0;
  uint32_t gpio_enable = 0;
  uint32_t gpio_direction = 0;
  uint32_t timeouts = 0;
  uint32_t errors = 0;

 private:
  friend Result<D3xxDevice, D3xxError> open(const ApiRef& api, std::string_view serial);
  D3xxDevice() = default;
};

struct Listed {
  std::string serial;
  std::string description;
  bool operator==(const Listed&) const = default;
};

// The libraries loaded once per process (may be empty).
const std::vector<ApiRef>& libraries();
// One search, not kept: every candidate that loads and resolves, at most one
// per file name.
std::vector<ApiRef> load_libraries();
// One search that also says why each rejected candidate was left out
// ("<candidate>: <entry point>: <the system's text>"), for a caller that has
// to tell the user why no library could be used.
std::vector<ApiRef> load_libraries(std::vector<std::string>& rejected);
// What the process-wide search left out for a missing entry point.
const std::vector<std::string>& rejected_libraries();
// The candidates in search order (the environment as it is now).
std::vector<std::string> library_candidates();
std::vector<std::string> join_library_names(const std::string& folder, std::initializer_list<std::string_view> names);

Result<std::vector<Listed>, D3xxError> enumerate(const ApiRef& api, std::string_view serial_prefix);
Result<D3xxDevice, D3xxError> open(const ApiRef& api, std::string_view serial);
bool is_open(std::string_view serial);
std::optional<std::string> library_for_serial(std::string_view serial);
uint32_t open_count();

Result<void, D3xxError> write_pipe(D3xxDevice& device, const uint8_t* data, size_t length, uint32_t timeout_ms);
inline Result<void, D3xxError> write_pipe(D3xxDevice& device, const std::vector<uint8_t>& data, uint32_t timeout_ms) {
  return write_pipe(device, data.data(), data.size(), timeout_ms);
}
Result<void, D3xxError> read_pipe(D3xxDevice& device, size_t n, uint32_t timeout_ms, std::vector<uint8_t>& out);
Result<void, D3xxError> write_word(D3xxDevice& device, uint8_t reg, uint32_t value);
Result<void, D3xxError> write_words(D3xxDevice& device, uint8_t reg, const std::vector<uint32_t>& values);

// One trace line "[d3xx] ThreadId(n) text" when the trace level is at least
// min_level.
void trace(uint8_t min_level, std::string_view text);
// Where the trace level comes from: the device layer's environment switch.
// Until one is installed the level is 0.
void set_trace_level_source(uint8_t (*source)());
uint8_t current_trace_level();

// "\"…\"" with the escapes of a string literal.
std::string quoted(std::string_view s);

}  // namespace quarvel::hw::d3xx
