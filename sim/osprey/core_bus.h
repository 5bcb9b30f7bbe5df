// The simulated Osprey's data cores behind its controller: what the
// controller sim receives (configuration blob, step words, run and stop)
// decides where each core's stream starts and where the trigger fires on the
// test waveform; the D3XX sim reads the cores' streams from here. One bus per
// process, shared by the two simulated libraries (this is a shared library
// both link). Faults: a stream that starts off the grid, garbage bursts,
// device memory that overflows, a core that stalls. A paced core sends no
// faster than its sample rate; a core may send sync words.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/waveform/osprey_stream.h"

namespace quarvel::sim::osprey {

// The waveform sample every arming starts at.
inline constexpr uint64_t kArmedFrom = 50000;
// The external trigger input fires this many samples after the pre-trigger part.
inline constexpr uint64_t kExternalAfter = 12345;

struct CoreFaults {
  uint32_t off_grid = 0;         // bytes before the first word
  int64_t garbage_at = -1;       // stream byte where a burst is inserted
  uint32_t garbage_bytes = 0;
  uint64_t garbage_every = 0;    // then again every this many bytes (0: once)
  int64_t overflow_after = -1;   // bytes before the device memory overflows
  int64_t stall_after = -1;      // bytes before the core stops sending
  uint64_t arming = 1;  // the arming they hit (1 the first); 0: every one
};

// How a core sends in every arming.
struct CoreStream {
  // Paced: at its first read the core holds the stream up to the trigger,
  // then it makes samples at the configured rate, and declares only what it
  // holds. Unpaced: the whole stream is there at once.
  bool paced = false;
  uint64_t sync_every = 0;  // sync words of this half period (samples), 0: none
};

struct CoreState {
  bool trigged = false;
  uint8_t data_available = 0;
  bool overrun = false;
};

// Where one arming puts its stream and trigger (waveform samples).
struct ArmPlan {
  uint64_t first = kArmedFrom;
  uint64_t trigger = 0;
  uint64_t end = 0;  // the last sample sent
  bool fires = false;
  uint32_t groups = 0;
  uint32_t rate = 0;  // samples per second
};

class __attribute__((visibility("default"))) CoreBus {
 public:
  static CoreBus& instance();

  void set_faults(uint32_t group, CoreFaults faults);
  void set_stream(uint32_t group, CoreStream stream);
  void configure(const std::vector<uint8_t>& blob);
  void step_word(const std::vector<uint8_t>& payload);
  void run(bool on);
  std::vector<CoreState> status(uint32_t groups);
  // Bytes of the group's stream, at most n; 0 when nothing is ready.
  size_t read(uint32_t group, uint8_t* out, size_t n);
  std::optional<ArmPlan> last_plan() const;
  uint64_t arms() const;

 private:
  struct Stream {
    std::optional<OspreyWordSource> source;
    std::vector<uint8_t> pending;
    size_t pending_at = 0;
    uint64_t sent = 0;
    int64_t next_garbage = -1;
    bool stalled = false;
    bool paced = false;
    std::optional<std::chrono::steady_clock::time_point> first_read;
  };
  ArmPlan plan() const;
  void fill(uint32_t group, Stream& s, size_t want, uint64_t until);
  CoreFaults faults_of(uint32_t group) const;
  // The last waveform sample the core holds now.
  uint64_t held(const Stream& s) const;

  mutable std::mutex mutex_;
  std::vector<uint8_t> blob_;
  std::vector<std::vector<std::vector<uint64_t>>> steps_;  // core, engine, words
  std::vector<CoreFaults> faults_;
  std::vector<CoreStream> setups_;
  std::vector<Stream> streams_;
  std::optional<ArmPlan> plan_;
  bool running_ = false;
  bool overflowed_ = false;
  uint64_t arms_ = 0;
};

}  // namespace quarvel::sim::osprey
