// The test-only entry points, shared by every simulated library.
#include <cstring>
#include <string>

#include "sim/ftdi/sim_core.h"
#include "sim/ftdi/sim_instance.h"

using quarvel::sim::core;

extern "C" {

// Loading replaces devices, fault rules and log together under the lock. On failure it returns -1
// and leaves the reason in last_error(), which quarvel_sim_error() then hands out.
__attribute__((visibility("default"))) int quarvel_sim_load(const char* json_text) {
  std::lock_guard lk(core().mutex());
  return core().load(json_text, quarvel::sim::last_error()) ? 0 : -1;
}

__attribute__((visibility("default"))) const char* quarvel_sim_error() { return quarvel::sim::last_error().c_str(); }

__attribute__((visibility("default"))) const char* quarvel_sim_call_log() {
  // The log is copied into a string of the calling thread while the lock is held, so the returned
  // pointer outlives the lock. It lasts until the same thread calls this again.
  static thread_local std::string text;
  std::lock_guard lk(core().mutex());
  text = core().log_text();
  return text.c_str();
}

__attribute__((visibility("default"))) void quarvel_sim_clear_log() {
  std::lock_guard lk(core().mutex());
  core().clear_log();
}

__attribute__((visibility("default"))) int quarvel_sim_flash_peek(const char* serial, uint32_t address, uint8_t* data,
                                                                  uint32_t length) {
  std::lock_guard lk(core().mutex());
  for (auto& d : core().devices())
    if (d.serial == serial && d.flash) {
      auto bytes = d.flash->peek(address, length);
      // The caller's buffer must hold length bytes; peek returns exactly that many, wrapping at
      // the flash's capacity.
      std::memcpy(data, bytes.data(), length);
      return 0;
    }
  return -1;
}

__attribute__((visibility("default"))) int quarvel_sim_flash_poke(const char* serial, uint32_t address, uint8_t* data,
                                                                  uint32_t length) {
  std::lock_guard lk(core().mutex());
  for (auto& d : core().devices())
    if (d.serial == serial && d.flash) {
      // A poke goes past the flash's write enable and busy rules, so it can preset contents that a
      // program command could not.
      d.flash->poke(address, std::vector<uint8_t>(data, data + length));
      return 0;
    }
  return -1;
}

// Bytes written to a device so far, as hex.
__attribute__((visibility("default"))) const char* quarvel_sim_written(const char* serial) {
  static thread_local std::string text;
  std::lock_guard lk(core().mutex());
  text.clear();
  // SIZE_MAX as the limit keeps hex_bytes from cutting the text short with "..". An unknown serial
  // gives an empty string.
  for (auto& d : core().devices())
    if (d.serial == serial) text = quarvel::sim::hex_bytes(d.written.data(), d.written.size(), SIZE_MAX);
  return text.c_str();
}

}  // extern "C"
