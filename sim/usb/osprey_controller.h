// The far end of an Osprey's configuration link behind the simulated USB
// host: a controller that reads the frames written to its OUT endpoint,
// checks their CRC and answers each request code, sends status frames of
// the record and slot versions it is given, keeps a small file store for
// firmware and serial files, and restarts (leaving the bus for a while,
// coming back under the serial of its "sn.txt") when asked. Faults: answers
// with a bad CRC, lost or duplicated answers, garbage before answers, a
// controller that stops answering, cores that never start, a device that
// vanishes. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/usb/sim_usb_host.h"

namespace quarvel::sim::usb {

using Bytes = std::vector<uint8_t>;

struct SimProbe {
  bool present = false;
  uint8_t model_code = 0;
  uint8_t temperature = 30;
};

struct OspreyControllerConfig {
  std::string serial;
  uint8_t groups = 0;  // 0: by the serial's prefix
  bool no_cores = false;  // status frames carry no core record
  uint8_t major = 2, minor = 4;
  uint16_t build = 517;
  uint8_t temperature = 41;
  bool clock_locked = true;
  uint8_t record_version = 3;  // 1 to 3
  uint8_t slot_version = 2;    // 1 or 2
  uint8_t core_version = 0x21;
  // Status answers with core version 0 before the cores report started;
  // negative: never.
  int core_start_after = 0;
  // Two per group, group 0 first, slot A first; missing ones are absent.
  std::vector<SimProbe> probes;
  std::map<std::string, Bytes> files;
  // How a restart goes: off the bus this long, then back.
  std::chrono::milliseconds reboot_absent{300};
  // After a restart the cores report this version (0: the same as before).
  uint8_t core_version_after_restart = 0;
  // After a restart the cores start after this many status answers (none: as before).
  std::optional<int> core_start_after_restart;
  // How long after answering a restart request the device leaves the bus.
  std::chrono::milliseconds restart_delay{30};
  // Faults.
  int busy_file_answers = 0;     // file operations answered busy first
  int corrupt_answers = 0;       // the next answers carry a bad CRC
  int lost_answers = 0;          // the next answers are never sent
  int duplicated_answers = 0;    // the next answers are sent twice
  int garbage_answers = 0;       // the next answers come after garbage bytes
  bool silent = false;           // no answers at all
  std::optional<uint8_t> silent_code;  // no answers to this code
  bool refuse_create = false;    // file create answered 0
  bool corrupt_writes = false;   // written files keep a wrong byte
  int vanish_after_requests = -1;  // the device leaves the bus after this many requests
  int vanish_after_blocks = -1;    // ... or after this many file blocks (file operation 7)
  // A device that vanished comes back this long after, with its files, as
  // one plugged in again does; zero: it stays away.
  std::chrono::milliseconds back_after{0};
  int lost_run_acks = 0;           // the next run requests are not acknowledged
  // While a capture runs, a status frame this often (the cores' trigged flags).
  std::chrono::milliseconds status_every{50};
};

// One request as the controller understood it.
struct SimRequest {
  uint8_t code = 0;
  Bytes payload;
  bool operator==(const SimRequest&) const = default;
};

class OspreyControllerSim {
 public:
  OspreyControllerSim(SimUsbHost& host, OspreyControllerConfig config);
  ~OspreyControllerSim();
  OspreyControllerSim(const OspreyControllerSim&) = delete;

  // The device to put on the bus (its answers come from this controller).
  SimUsbDevice device();
  // Plugs the device into the host.
  void plug();

  // What the controller has seen and holds.
  std::vector<SimRequest> requests() const;
  std::vector<SimRequest> requests(uint8_t code) const;
  std::map<std::string, Bytes> files() const;
  std::string serial() const;
  bool generator_running() const;
  std::vector<bool> load_mode() const;
  int restarts() const;
  int frames_with_bad_crc() const;
  // Changes a setting while running.
  void update(const std::function<void(OspreyControllerConfig&)>& change);
  // An unsolicited frame on the IN endpoint.
  void notify(uint8_t code, Bytes payload);

  // The frame format, written independently of the driver's.
  static Bytes frame(uint8_t code, const Bytes& payload);

 private:
  Bytes answer(const Bytes& written);
  Bytes handle(uint8_t code, const Bytes& payload);
  Bytes file_op(const Bytes& payload);
  void restart();
  void come_back(std::chrono::milliseconds after);
  Bytes wrap(Bytes frame);
  Bytes status_payload();
  uint32_t groups() const;

  SimUsbHost& host_;
  mutable std::mutex mutex_;
  OspreyControllerConfig config_;
  std::string current_serial_;
  Bytes pending_in_;  // partial frames written so far
  std::vector<SimRequest> requests_;
  std::optional<std::string> open_file_;
  int status_polls_ = 0;
  int request_count_ = 0;
  int block_count_ = 0;
  bool generator_running_ = false;
  std::vector<bool> load_mode_;
  int restarts_ = 0;
  int bad_crc_ = 0;
  std::vector<std::thread> reboots_;
  bool running_ = false;
  bool ticker_stop_ = false;
  std::condition_variable ticker_wake_;
  std::thread ticker_;
};

}  // namespace quarvel::sim::usb
