/*
 * Loads FTDI's D3XX library at run time, keeps track of which serials are open, and moves bytes
 * over one OUT and one IN pipe. Control starts in libraries(), which searches the candidates once;
 * an ApiRef from it goes to enumerate and open, and the D3xxDevice that open returns carries that
 * reference through each transfer until its destructor closes the handle. Listing, opening and
 * closing run one at a time under a process-wide lock, and a listing is refused while a handle is
 * open. Transfers don't take that lock, so a device must not be used by two threads at once.
 */
#include "hw/transports/ftdi/d3xx.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <fmt/format.h>

#include "core/log.h"
#include "core/text.h"
#include "core/utf8_lossy.h"
#include "platform/process.h"

namespace quarvel::hw::d3xx {
namespace {

constexpr uint8_t kOutPipe = 0x02;
constexpr uint8_t kInPipe = 0x82;
// These statuses steer the recovery below: 1, 3 and 30 end a transfer with no abort, 19 and 20
// count as a read that ran out of time, and 24 and 25 poison the device when a read returns them.
constexpr FtStatus kInvalidHandle = 1, kDeviceNotOpened = 3, kTimeout = 19, kAborted = 20, kIoPending = 24,
                   kIoIncomplete = 25, kNotConnected = 30;
constexpr size_t kInfoBuffer = 512;

// Held across the library calls of enumerate, open and close. It is not recursive and is taken
// before open_mu or listed_mu, so code holding either of those must not call into these functions.
std::mutex& d3xx_lock() {
  static std::mutex m;
  return m;
}

// The two small mutexes are held only for a lookup or an update, not during a library call, so
// is_open and library_for_serial don't wait for a slow FT_Create. open_handles goes up after a
// serial is booked and down after it is erased.
struct Books {
  std::mutex open_mu;
  std::vector<std::string> open_serials;
  std::mutex listed_mu;
  std::vector<std::pair<std::string, std::string>> serial_library;
  std::atomic<uint32_t> open_handles{0};
};
Books& books() {
  static Books b;
  return b;
}

std::atomic<uint8_t (*)()> g_trace_source{nullptr};

// A field that fills its buffer has no terminator, so the scan stops at cap instead of running
// past the end.
std::string text_of_buffer(const char* buf, size_t cap) {
  size_t n = strnlen(buf, cap);
  return utf8_lossy(std::string_view(buf, n));
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Key that decides whether two candidates are the same library: "/res/FTD3XX.dll" and "FTD3XX.dll"
// both give "ftd3xx.dll". A candidate with no file name part, such as one ending in a slash, is
// its own key.
std::string key_of(const std::string& candidate) {
  std::string name = std::filesystem::path(candidate).filename().string();
  return lower(name.empty() ? candidate : name);
}

// After one of these statuses the handle is no use, so callers return the error without aborting
// the pipe.
bool is_fatal(FtStatus s) { return s == kInvalidHandle || s == kDeviceNotOpened || s == kNotConnected; }

void abort_in_pipe(D3xxDevice& d, uint8_t pipe) {
  trace(2, "> abort_pipe(recovery)");
  d.api->abort_pipe(d.handle, pipe);
  trace(2, "< abort_pipe(recovery)");
}

// Opens one candidate and fills an Api from its entry points. A file that doesn't open leaves
// rejected empty; a missing required entry point fills it. load_libraries uses that difference to
// report only the second case.
std::optional<ApiRef> load_one(const std::string& candidate, std::string& rejected) {
  std::string error;
  auto module = platform::DynamicLibrary::open(candidate, error);
  if (!module) return std::nullopt;
  auto api = std::make_shared<Api>(Api{candidate, std::move(*module)});
  struct Entry {
    const char* name;
    bool required;
    void** slot;
  };
  Api& a = *api;
  // Each slot points into the heap-allocated Api, so the addresses stay good while the loop fills
  // them. A new entry point needs both a member in Api and a row here; a slot without a row stays
  // null.
  const Entry table[] = {
      {"FT_GetLibraryVersion", true, reinterpret_cast<void**>(&a.get_library_version)},
      {"FT_GetDriverVersion", true, reinterpret_cast<void**>(&a.get_driver_version)},
      {"FT_GetFirmwareVersion", true, reinterpret_cast<void**>(&a.get_firmware_version)},
      {"FT_Create", true, reinterpret_cast<void**>(&a.create)},
      {"FT_Close", true, reinterpret_cast<void**>(&a.close)},
      {"FT_WritePipe", true, reinterpret_cast<void**>(&a.write_pipe)},
      {"FT_ReadPipe", true, reinterpret_cast<void**>(&a.read_pipe)},
      {"FT_FlushPipe", true, reinterpret_cast<void**>(&a.flush_pipe)},
      {"FT_AbortPipe", true, reinterpret_cast<void**>(&a.abort_pipe)},
      {"FT_CreateDeviceInfoList", true, reinterpret_cast<void**>(&a.create_device_info_list)},
      {"FT_GetDeviceInfoDetail", true, reinterpret_cast<void**>(&a.get_device_info_detail)},
      {"FT_SetPipeTimeout", true, reinterpret_cast<void**>(&a.set_pipe_timeout)},
      {"FT_SetSuspendTimeout", false, reinterpret_cast<void**>(&a.set_suspend_timeout)},
      {"FT_GetPipeInformation", false, reinterpret_cast<void**>(&a.get_pipe_information)},
      {"FT_EnableGPIO", true, reinterpret_cast<void**>(&a.enable_gpio)},
      {"FT_WriteGPIO", true, reinterpret_cast<void**>(&a.write_gpio)},
      {"FT_ReadGPIO", true, reinterpret_cast<void**>(&a.read_gpio)},
      {"FT_SetGPIOPull", true, reinterpret_cast<void**>(&a.set_gpio_pull)},
  };
  for (const auto& e : table) {
    *e.slot = a.module.symbol(e.name, error);
    // A missing optional entry leaves its pointer null and the search goes on, so callers must
    // test set_suspend_timeout and get_pipe_information before using them.
    if (!*e.slot && e.required) {
      rejected = candidate + ": " + e.name + ": " + error;
      return std::nullopt;  // unloaded with `api`
    }
  }
  return api;
}

}  // namespace

std::string D3xxError::message() const {
  switch (kind) {
    case Kind::LibraryUnavailable: return fmt::format("FTD3XX library unavailable: {}", text);
    case Kind::Ftdi: return fmt::format("FTD3XX error {} ({})", status, d3xx_status_name(status));
    case Kind::NotFound: return fmt::format("device not found: {}", text);
    case Kind::AlreadyOpen: return fmt::format("device {} is already open", text);
    case Kind::CannotEnumerate: return "cannot enumerate while a device is open";
    // Moved bytes come first: wanted 10 and done 4 read "4/10 bytes".
    case Kind::ShortTransfer: return fmt::format("short transfer: {}/{} bytes", done, wanted);
    case Kind::Poisoned: return fmt::format("handle poisoned by a pending transfer (FTD3XX {})", status);
  }
  return {};
}

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '\0': out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default:
        if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{{{:x}}}", c);
        else out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Passing null puts the level back to 0, which silences the trace calls here.
void set_trace_level_source(uint8_t (*source)()) { g_trace_source.store(source); }

uint8_t current_trace_level() {
  auto source = g_trace_source.load();
  return source ? source() : 0;
}

void trace(uint8_t min_level, std::string_view text) {
  if (current_trace_level() < min_level) return;
  static std::atomic<uint64_t> next{1};
  // The number is taken when a thread first gets past the level test, so ids count the threads
  // that have traced, starting at 1, and are not system thread ids.
  thread_local uint64_t id = next.fetch_add(1);
  log_line(false, fmt::format("[d3xx] ThreadId({}) {}", id, text));
}

std::vector<std::string> join_library_names(const std::string& folder, std::initializer_list<std::string_view> names) {
  std::vector<std::string> out;
  for (auto n : names) out.push_back(utf8_lossy((std::filesystem::path(folder) / std::string(n)).string()));
  return out;
}

// Builds the list from most to least specific: the named file, the named folder, the system's own
// search, the program's folder and its parent, then the Linux name. The same file name may appear
// several times; load_libraries sorts that out.
std::vector<std::string> library_candidates() {
  std::vector<std::string> c;
  auto add = [&](std::vector<std::string> more) { c.insert(c.end(), more.begin(), more.end()); };
  if (const char* lib = std::getenv("QUARVEL_FTD3XX_LIB"); lib && is_valid_utf8(lib)) c.push_back(lib);
  if (const char* dir = std::getenv("QUARVEL_FTD3XX_DIR")) add(join_library_names(dir, {"FTD3XX.dll", "FTD3XXWU.dll"}));
  c.push_back("FTD3XX.dll");
  c.push_back("FTD3XXWU.dll");
  if (auto exe = platform::executable_path()) {
    auto folder = exe->parent_path();
    add(join_library_names(folder.string(), {"FTD3XX.dll", "FTD3XXWU.dll"}));
    add(join_library_names(folder.parent_path().string(), {"FTD3XX.dll", "FTD3XXWU.dll"}));
  }
  // The vendor's own Linux library, for a user who installed it.
  c.push_back("libftd3xx.so");
  return c;
}

std::vector<ApiRef> load_libraries(std::vector<std::string>& rejected) {
  std::vector<ApiRef> out;
  std::vector<std::string> keys;
  for (const auto& candidate : library_candidates()) {
    std::string key = key_of(candidate);
    // A key is stored only after a successful load, so a bad path in QUARVEL_FTD3XX_LIB doesn't
    // stop a later candidate with the same file name from being tried.
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    std::string why;
    if (auto api = load_one(candidate, why)) {
      out.push_back(std::move(*api));
      keys.push_back(key);
    } else if (!why.empty()) {
      rejected.push_back(std::move(why));
    }
  }
  return out;
}

std::vector<ApiRef> load_libraries() {
  std::vector<std::string> rejected;
  return load_libraries(rejected);
}

namespace {
struct Loaded {
  std::vector<std::string> rejected;
  std::vector<ApiRef> list;
};
// The static is initialised once, even with several threads calling, so later changes to the
// environment don't alter this list. The references handed out by libraries() and
// rejected_libraries() stay valid for the rest of the run.
const Loaded& loaded() {
  static const Loaded l = [] {
    Loaded x;
    x.list = load_libraries(x.rejected);
    return x;
  }();
  return l;
}
}  // namespace

const std::vector<ApiRef>& libraries() { return loaded().list; }
const std::vector<std::string>& rejected_libraries() { return loaded().rejected; }

// Reads all entries first, then keeps those whose serial starts with the prefix; an empty prefix
// keeps everything. One failed entry fails the whole listing, so a caller doesn't mistake a
// partial list for a full one.
Result<std::vector<Listed>, D3xxError> enumerate(const ApiRef& api, std::string_view serial_prefix) {
  std::lock_guard lk(d3xx_lock());
  // Tested under the lock that open also holds, so no handle can appear between this test and the
  // listing.
  if (books().open_handles.load() != 0) return err(D3xxError::cannot_enumerate());
  trace(1, "> enumerate");
  std::vector<Listed> all;
  // Kept aside instead of returned at once, so the closing trace line is written on failure too.
  std::optional<D3xxError> failure;
  uint32_t count = 0;
  if (FtStatus s = api->create_device_info_list(&count); s != kFtOk) {
    failure = D3xxError::ftdi(s);
  } else {
    for (uint32_t i = 0; i < count; ++i) {
      char serial[kInfoBuffer] = {}, description[kInfoBuffer] = {};
      uint32_t flags = 0, type = 0, id = 0, location = 0;
      FtHandle handle = nullptr;
      FtStatus s = api->get_device_info_detail(i, &flags, &type, &id, &location, serial, description, &handle);
      if (s != kFtOk) {
        failure = D3xxError::ftdi(s);
        all.clear();
        break;
      }
      all.push_back({text_of_buffer(serial, kInfoBuffer), text_of_buffer(description, kInfoBuffer)});
    }
  }
  trace(1, "< enumerate");
  if (failure) return err(*failure);
  std::vector<Listed> kept;
  for (auto& l : all)
    if (std::string_view(l.serial).starts_with(serial_prefix)) kept.push_back(std::move(l));
  // Only kept serials are recorded, and a later listing through another library overwrites the
  // name. Serials that have gone away keep their last entry.
  std::lock_guard ll(books().listed_mu);
  for (const auto& l : kept) {
    auto& table = books().serial_library;
    auto it = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.first == l.serial; });
    if (it != table.end()) it->second = api->name;
    else table.emplace_back(l.serial, api->name);
  }
  return kept;
}

// The whole sequence runs under the process-wide lock, so two threads asking for the same serial
// can't both pass the already-open test. The serial is booked only after FT_Create succeeds, which
// means a refusal or failure leaves nothing to undo.
Result<D3xxDevice, D3xxError> open(const ApiRef& api, std::string_view serial) {
  std::lock_guard lk(d3xx_lock());
  {
    std::lock_guard ol(books().open_mu);
    auto& open = books().open_serials;
    if (std::find(open.begin(), open.end(), serial) != open.end()) return err(D3xxError::already_open(std::string(serial)));
  }
  // The serial goes to the library as a C string, which would end at an embedded NUL: "1004\0x"
  // would be looked up as "1004".
  if (serial.find('\0') != std::string_view::npos) return err(D3xxError::not_found("invalid serial " + quoted(serial)));
  std::string z(serial);
  FtHandle handle = nullptr;
  trace(1, "> FT_Create(serial)");
  FtStatus s = api->create(z.data(), 1, &handle);
  trace(1, "< FT_Create(serial)");
  if (s != kFtOk) return err(D3xxError::ftdi(s));
  {
    std::lock_guard ol(books().open_mu);
    books().open_serials.push_back(z);
  }
  books().open_handles.fetch_add(1);
  D3xxDevice d;
  d.serial = std::move(z);
  d.api = api;
  d.handle = handle;
  return d;
}

// Moving the shared pointer leaves o.api empty, and the destructor takes that as having nothing to
// close. So the handle is closed once, by the last device it was moved into.
D3xxDevice::D3xxDevice(D3xxDevice&& o) noexcept
    : serial(std::move(o.serial)),
      read_buf(std::move(o.read_buf)),
      poisoned(o.poisoned),
      poison_status(o.poison_status),
      api(std::move(o.api)),
      handle(std::exchange(o.handle, nullptr)),
      transfers(o.transfers),
      bytes_read(o.bytes_read),
      out_timeout_ms(o.out_timeout_ms),
      in_timeout_ms(o.in_timeout_ms),
      gpio_enable(o.gpio_enable),
      gpio_direction(o.gpio_direction),
      timeouts(o.timeouts),
      errors(o.errors) {}

D3xxDevice::~D3xxDevice() {
  // Besides skipping a second close, this return matters inside open: a moved-from local device is
  // destroyed there while the lock is still held, and locking it again would hang.
  if (!api) return;
  std::lock_guard lk(d3xx_lock());
  trace(1, "> FT_Close");
  // Runs before the members are destroyed, so read_buf and the loaded library still exist while
  // the handle closes.
  api->close(handle);
  trace(1, "< FT_Close");
  {
    std::lock_guard ol(books().open_mu);
    std::erase(books().open_serials, serial);
  }
  books().open_handles.fetch_sub(1);
}

bool is_open(std::string_view serial) {
  std::lock_guard ol(books().open_mu);
  auto& open = books().open_serials;
  return std::find(open.begin(), open.end(), serial) != open.end();
}

std::optional<std::string> library_for_serial(std::string_view serial) {
  std::lock_guard ll(books().listed_mu);
  for (const auto& [s, name] : books().serial_library)
    if (s == serial) return name;
  return std::nullopt;
}

uint32_t open_count() { return books().open_handles.load(); }

// Sends the whole buffer in one call, and anything less than the full length is an error. A
// non-fatal failure aborts the OUT pipe before the status is returned.
Result<void, D3xxError> write_pipe(D3xxDevice& d, const uint8_t* data, size_t length, uint32_t timeout_ms) {
  if (d.poisoned) return err(D3xxError::poisoned(d.poison_status));
  // The timeout is sent only when it differs from the last one accepted. The remembered value
  // starts at 0, so a first write with 0 makes no such call; it is stored after success, so a
  // refused value is sent again next time.
  if (timeout_ms != d.out_timeout_ms) {
    if (FtStatus s = d.api->set_pipe_timeout(d.handle, kOutPipe, timeout_ms); s != kFtOk) return err(D3xxError::ftdi(s));
    d.out_timeout_ms = timeout_ms;
  }
  // The library takes 32-bit counts: a longer write would be cut short
  // silently, so it is refused as moving nothing.
  if (length > UINT32_MAX) return err(D3xxError::short_transfer(length, 0));
  uint32_t n = static_cast<uint32_t>(length);
  uint32_t transferred = 0;
  trace(2, "> write_pipe");
  FtStatus s = d.api->write_pipe(d.handle, kOutPipe, const_cast<uint8_t*>(data), n, &transferred, nullptr);
  trace(2, "< write_pipe");
  if (s == kFtOk) {
    trace(2, "> flush_pipe(tx)");
    d.api->flush_pipe(d.handle, kOutPipe);
    trace(2, "< flush_pipe(tx)");
    if (transferred != n) return err(D3xxError::short_transfer(n, transferred));
    return {};
  }
  if (!is_fatal(s)) abort_in_pipe(d, kOutPipe);
  return err(D3xxError::ftdi(s));
}

// Reads up to n bytes, so a short result is normal and callers must look at out.size(). Timeouts,
// aborts and unclassified errors still return success with what arrived. On a fatal status, a
// pending status or a refused timeout, out keeps its old contents.
Result<void, D3xxError> read_pipe(D3xxDevice& d, size_t n, uint32_t timeout_ms, std::vector<uint8_t>& out) {
  if (d.poisoned) return err(D3xxError::poisoned(d.poison_status));
  if (timeout_ms != d.in_timeout_ms) {
    if (FtStatus s = d.api->set_pipe_timeout(d.handle, kInPipe, timeout_ms); s != kFtOk) return err(D3xxError::ftdi(s));
    d.in_timeout_ms = timeout_ms;
  }
  // Comes after the timeout step, so a zero-byte read still applies a new timeout.
  if (n == 0) {
    out.clear();
    return {};
  }
  // Requests are 32-bit counts.
  uint32_t want = static_cast<uint32_t>(std::min<size_t>(n, UINT32_MAX));
  if (d.read_buf.size() < want) d.read_buf.resize(want);
  uint32_t received = 0;
  trace(2, "> read_pipe(upto)");
  auto t0 = std::chrono::steady_clock::now();
  FtStatus s = d.api->read_pipe(d.handle, kInPipe, d.read_buf.data(), want, &received, nullptr);
  auto elapsed = std::chrono::steady_clock::now() - t0;
  trace(2, "< read_pipe(upto)");
  ++d.transfers;
  d.bytes_read += received;
  // A library that reports more than it was given room for is not believed.
  uint32_t kept = std::min(received, want);
  if (current_trace_level() >= 2) {
    auto us = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
    log_info("[d3xx] {} read {} -> {} {} ({}) in {} us", d.serial, want, received, d3xx_status_name(s), s, us);
  }
  auto deliver = [&] { out.assign(d.read_buf.begin(), d.read_buf.begin() + kept); };
  if (s == kFtOk) {
    deliver();
    return {};
  }
  if (is_fatal(s)) return err(D3xxError::ftdi(s));
  // The received bytes are already in read_buf, so aborting first doesn't lose them for deliver().
  abort_in_pipe(d, kInPipe);
  if (s == kTimeout || s == kAborted) {
    ++d.timeouts;
    deliver();
    return {};
  }
  // The request may still be using read_buf. Poisoning makes later reads and writes return before
  // they touch the buffer or the pipe. Nothing here clears the mark, so the device has to be
  // destroyed and opened again.
  if (s == kIoPending || s == kIoIncomplete) {
    d.poisoned = 1;
    d.poison_status = s;
    return err(D3xxError::poisoned(s));
  }
  // Reported as success, so only the errors counter and the log line tell the caller that the read
  // ended badly.
  ++d.errors;
  log_info("[d3xx] {} read {} ended on {} ({}), {} bytes", d.serial, want, d3xx_status_name(s), s, received);
  deliver();
  return {};
}

// Packs reg into the top byte and the low 24 bits of value below it, lowest byte first. reg 0x0A
// with value 2 gives 0x0A000002, sent as 02 00 00 0A. Higher bits of value are dropped.
Result<void, D3xxError> write_word(D3xxDevice& d, uint8_t reg, uint32_t value) {
  uint32_t w = static_cast<uint32_t>(reg) << 24 | (value & 0xFFFFFF);
  uint8_t bytes[4] = {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w >> 16),
                      static_cast<uint8_t>(w >> 24)};
  return write_pipe(d, bytes, 4, 50);
}

// Same packing as write_word, with all words for one register in a single transfer. The longer
// timeout differs from write_word's 50, so switching between the two costs a timeout call each
// time.
Result<void, D3xxError> write_words(D3xxDevice& d, uint8_t reg, const std::vector<uint32_t>& values) {
  std::vector<uint8_t> bytes;
  bytes.reserve(values.size() * 4);
  for (uint32_t v : values) {
    uint32_t w = static_cast<uint32_t>(reg) << 24 | (v & 0xFFFFFF);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  return write_pipe(d, bytes.data(), bytes.size(), 1000);
}

}  // namespace quarvel::hw::d3xx
