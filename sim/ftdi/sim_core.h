// The state one simulated FTDI library keeps: the devices of its scenario,
// the faults still to inject and the log of the calls it answered. Every
// exported entry point takes the one lock, looks for a fault, then answers.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/ftdi/curlew_model.h"
#include "sim/ftdi/egret_model.h"
#include "sim/ftdi/heron_model.h"
#include "sim/ftdi/spi_flash_model.h"

namespace quarvel::sim {

struct FaultRule {
  std::string call;                  // entry point name
  std::optional<std::string> serial; // only calls on this device
  std::optional<uint32_t> index;     // only listing calls for this index
  std::optional<std::string> library;  // only in this D3XX library
  uint64_t after = 0;                // matching calls let through first
  int64_t count = 1;                 // firings; negative: every later call
  uint32_t status = 0;
  std::optional<uint32_t> transferred;  // bytes the call reports moved
  bool vanish = false;               // the device leaves the bus
  uint32_t delay_ms = 0;
  uint64_t seen = 0;
  int64_t fired = 0;
};

struct Fault {
  uint32_t status = 0;
  std::optional<uint32_t> transferred;
  bool vanish = false;
};

struct SimDevice {
  std::string serial;
  std::string detail_serial;  // what the detail call reports
  std::string description;
  std::string library;        // which D3XX library lists it
  std::vector<std::string> also_opens;  // other D3XX libraries that open it all the same
  bool present = true;
  bool open = false;
  int64_t listings_left = -1;  // listings that still show it before it is unplugged; negative: never
  std::optional<SpiFlashModel> flash;
  std::deque<uint8_t> rx;     // bytes waiting to be read
  bool stream = false;        // endless counter bytes on the IN side
  uint8_t stream_next = 0;
  std::vector<uint8_t> written;  // every byte written, in order
  // D2XX: bit mode, CBUS pin levels, EEPROM words, the FIFO parser state.
  uint8_t bit_mode = 0;
  uint8_t bit_mask = 0;
  uint8_t cbus_pins = 0;
  std::vector<uint16_t> eeprom;
  bool expect_exchange = false;
  // D3XX: the status word's fields, the GPIO read-out position.
  uint64_t status_word = 0;  // 33 bits, bit 32 read first
  uint8_t spi_byte = 0;
  uint32_t gpio_index = 0;
  uint64_t gpio_latched = 0;
  uint32_t gpio_level = 0;
  // The device models behind the bridge, when the scenario names one.
  std::shared_ptr<HeronModel> heron;
  std::shared_ptr<EgretModel> egret;
  std::shared_ptr<CurlewModel> curlew;
  std::optional<uint32_t> osprey_group;  // an Osprey data core: its stream comes from the core bus
  // A rebooting device is back on the bus at this time.
  std::optional<std::chrono::steady_clock::time_point> back_at;
};

class SimCore {
 public:
  // `section` is "d2xx" or "d3xx"; `library` the D3XX library's own name.
  SimCore(std::string section, std::string library) : section_(std::move(section)), library_(std::move(library)) {}

  std::mutex& mutex() { return mu_; }
  // Loads the scenario named by QUARVEL_SIM_SCENARIO once, if none was loaded.
  void ensure_loaded();
  bool load(const std::string& json_text, std::string& error);

  void log(std::string line) {
    if (log_enabled_) log_.push_back(std::move(line));
  }
  std::string log_text() const;
  void clear_log() { log_.clear(); }

  std::optional<Fault> fault(const char* call, const SimDevice* device, std::optional<uint32_t> index = {});

  // One listing call: devices unplugged after a number of listings count it.
  void listing_made();
  // Devices this library lists, in order.
  std::vector<SimDevice*> listed();
  SimDevice* by_serial(const std::string& serial);
  // A device this library opens: one it lists, or one that names it in `also_opens`.
  SimDevice* openable(const std::string& serial);
  SimDevice* by_handle(void* handle);
  void* handle_of(const SimDevice* d) const;

  const std::string& library() const { return library_; }
  std::vector<SimDevice>& devices() { return devices_; }

 private:
  std::mutex mu_;
  std::string section_;
  std::string library_;
  bool loaded_ = false;
  bool log_enabled_ = true;  // a benchmark turns it off
  std::vector<SimDevice> devices_;
  std::vector<FaultRule> faults_;
  std::vector<std::string> log_;
};

// Hex text helpers for the call log.
std::string hex_bytes(const uint8_t* data, size_t n, size_t limit = 16);

}  // namespace quarvel::sim
