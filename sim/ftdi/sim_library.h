// Tests reach the simulated FTDI libraries' own control entry points: load a
// scenario, read the call log, look into a device's flash.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "sim/ftdi/sim_control.h"

namespace quarvel::hw::testing {

inline std::string sim_lib(const std::string& file) { return std::string(QUARVEL_SIM_LIB_DIR) + "/" + file; }
inline std::string sim_dll(const std::string& file) { return std::string(QUARVEL_SIM_DLL_DIR) + "/" + file; }

// Holds its own reference to a simulated library and looks up the control functions by name at
// each call. Opening a path the process has already loaded yields the same library instance, so
// tests see the state that the code under test changes.
class SimLibrary {
 public:
  // RTLD_LOCAL matters because each simulated library exports the same control names; lookups go
  // through this handle and cannot land in another library.
  explicit SimLibrary(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    EXPECT_NE(handle_, nullptr) << dlerror();
  }
  ~SimLibrary() {
    if (handle_) dlclose(handle_);
  }
  // A copy would close the same handle twice.
  SimLibrary(const SimLibrary&) = delete;

  void load(const std::string& json) {
    auto fn = reinterpret_cast<QuarvelSimLoadFn>(dlsym(handle_, "quarvel_sim_load"));
    auto error = reinterpret_cast<QuarvelSimTextFn>(dlsym(handle_, "quarvel_sim_error"));
    // ASSERT_EQ returns from this method only; the calling test carries on with the failure
    // recorded.
    ASSERT_EQ(fn(json.c_str()), 0) << error();
  }
  // The text is copied into a std::string at once, because the library reuses its buffer on the
  // next call.
  std::string log() const { return reinterpret_cast<QuarvelSimTextFn>(dlsym(handle_, "quarvel_sim_call_log"))(); }
  // The logged calls whose name starts with `prefix`, one line each.
  std::vector<std::string> calls(const std::string& prefix = "FT_") const {
    std::vector<std::string> out;
    std::istringstream in(log());
    for (std::string line; std::getline(in, line);)
      if (line.starts_with(prefix)) out.push_back(line);
    return out;
  }
  void clear_log() { reinterpret_cast<QuarvelSimVoidFn>(dlsym(handle_, "quarvel_sim_clear_log"))(); }
  std::vector<uint8_t> flash(const std::string& serial, uint32_t address, uint32_t n) const {
    std::vector<uint8_t> out(n);
    auto fn = reinterpret_cast<QuarvelSimFlashFn>(dlsym(handle_, "quarvel_sim_flash_peek"));
    // If no device with a flash matches, the failure is recorded and the bytes stay zero, not 0xFF
    // as for erased flash.
    EXPECT_EQ(fn(serial.c_str(), address, out.data(), n), 0);
    return out;
  }
  void poke(const std::string& serial, uint32_t address, std::vector<uint8_t> data) {
    auto fn = reinterpret_cast<QuarvelSimFlashFn>(dlsym(handle_, "quarvel_sim_flash_poke"));
    EXPECT_EQ(fn(serial.c_str(), address, data.data(), static_cast<uint32_t>(data.size())), 0);
  }
  std::string written(const std::string& serial) const {
    using Fn = const char* (*)(const char*);
    return reinterpret_cast<Fn>(dlsym(handle_, "quarvel_sim_written"))(serial.c_str());
  }

 private:
  void* handle_;
};

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied before the change, since setenv may invalidate the pointer from getenv. An unset
    // variable stays nullopt, which is distinct from an empty one.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  // Nested scopes for one name must end in reverse order for the first value to return.
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive this object, as a string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace quarvel::hw::testing
