/*
 * Plays a USB controller that speaks checksummed frames. Writes to endpoint 0x04 are collected,
 * cut into frames and dispatched by code, and the replies go back as the result of the write;
 * while a run is on, a ticker thread also pushes status frames to endpoint 0x84. Configuration,
 * step words and run commands pass on to the process-wide CoreBus, whose core states come back in
 * the status. One mutex guards the state and is released around calls into the host. Restarts and
 * returns after a vanish sleep on threads of their own, which the destructor joins.
 */
#include "sim/usb/osprey_controller.h"

#include "sim/osprey/core_bus.h"

#include <boost/crc.hpp>

#include <algorithm>

namespace quarvel::sim::usb {
namespace {

constexpr uint16_t kVendor = 0x1FC9;
constexpr uint16_t kProduct = 0x82A5;
// Command 13 carries one 72-byte record per group, and byte 3 of each is the load mode flag: for
// the second group that is payload byte 75.
constexpr size_t kOutputRecord = 26 + 23 + 23;

uint16_t crc16(const uint8_t* p, size_t n) {
  boost::crc_optimal<16, 0x1021, 0xFFFF, 0, false, false> crc;
  crc.process_bytes(p, n);
  return crc.checksum();
}

uint32_t crc32(const Bytes& b) {
  boost::crc_32_type crc;
  crc.process_bytes(b.data(), b.size());
  return crc.checksum();
}

uint8_t groups_of(const std::string& serial) {
  if (serial.starts_with("1005036")) return 2;
  if (serial.starts_with("1005054")) return 3;
  return 1;
}

}  // namespace

Bytes OspreyControllerSim::frame(uint8_t code, const Bytes& payload) {
  // Head, code, payload, a zero byte, the checksum; sized once (growing the
  // five-byte head makes g++ 12 see a write past it).
  const size_t n = payload.size();
  // The length counts the code, the payload, the zero byte and the two checksum bytes, but not the
  // head or itself. An empty payload gives length 4 and a frame of 8 bytes.
  const size_t length = n + 4;
  Bytes f(5 + n + 3);
  f[0] = 0x55;
  f[1] = 0xAA;
  f[2] = static_cast<uint8_t>(length >> 8);
  f[3] = static_cast<uint8_t>(length);
  f[4] = code;
  std::copy(payload.begin(), payload.end(), f.begin() + 5);
  // Covers the code, the payload and the zero byte; answer() checks the same span.
  const uint16_t crc = crc16(f.data() + 4, n + 2);
  f[6 + n] = static_cast<uint8_t>(crc >> 8);
  f[7 + n] = static_cast<uint8_t>(crc);
  return f;
}

OspreyControllerSim::OspreyControllerSim(SimUsbHost& host, OspreyControllerConfig config)
    : host_(host), config_(std::move(config)), current_serial_(config_.serial) {
  load_mode_.assign(groups(), true);
  ticker_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    while (!ticker_stop_) {
      // The wait can end early or spuriously, so the flags are checked again after it.
      ticker_wake_.wait_for(lock, config_.status_every);
      if (ticker_stop_ || !running_ || config_.silent) continue;
      Bytes f = frame(7, status_payload());
      // Copied under the lock, because a restart can change the serial while deliver runs
      // unlocked.
      const std::string to = current_serial_;
      lock.unlock();
      host_.deliver(to, 0x84, f);
      lock.lock();
    }
  });
}

OspreyControllerSim::~OspreyControllerSim() {
  {
    // Set under the mutex so that the ticker cannot miss the stop between its check and its wait.
    std::lock_guard lock(mutex_);
    ticker_stop_ = true;
  }
  ticker_wake_.notify_all();
  ticker_.join();
  // May block for the remaining restart or return delay. These threads still use the host, so it
  // has to outlive this object.
  for (auto& t : reboots_) t.join();
}

// Reads guarded state without locking, so callers hold the mutex. The count follows the current
// serial unless the configuration fixes it, and can therefore change after a restart.
uint32_t OspreyControllerSim::groups() const {
  if (config_.no_cores) return 0;
  return config_.groups ? config_.groups : groups_of(current_serial_);
}

SimUsbDevice OspreyControllerSim::device() {
  SimUsbDevice d;
  d.vendor_id = kVendor;
  d.product_id = kProduct;
  d.serial = serial();
  // Captures this, so the object must live as long as the host may call the device.
  d.answer = [this](uint8_t endpoint, const std::vector<uint8_t>& written) -> std::vector<uint8_t> {
    if (endpoint != 0x04) return {};
    return answer(written);
  };
  return d;
}

void OspreyControllerSim::plug() { host_.plug(device()); }

Bytes OspreyControllerSim::answer(const Bytes& written) {
  Bytes out;
  bool vanish = false;
  {
    std::lock_guard lock(mutex_);
    // A write may hold part of a frame or several frames; an unfinished tail stays here for the
    // next write.
    pending_in_.insert(pending_in_.end(), written.begin(), written.end());
    size_t at = 0;
    while (true) {
      while (at + 1 < pending_in_.size() && !(pending_in_[at] == 0x55 && pending_in_[at + 1] == 0xAA)) ++at;
      if (at + 4 > pending_in_.size()) break;
      const size_t length = (size_t{pending_in_[at + 2]} << 8) | pending_in_[at + 3];
      // Too short for code, zero byte and checksum, so this is no real frame; the search resumes
      // one byte on.
      if (length < 4) {
        ++at;
        continue;
      }
      if (pending_in_.size() - at < length + 4) break;
      const uint8_t* body = pending_in_.data() + at + 4;
      const uint16_t want = static_cast<uint16_t>((body[length - 2] << 8) | body[length - 1]);
      // Skips one byte and not the claimed length, since that length may itself be wrong and a
      // good frame may begin inside the span.
      if (crc16(body, length - 2) != want) {
        ++bad_crc_;
        ++at;
        continue;
      }
      const uint8_t code = body[0];
      Bytes payload(body + 1, body + length - 3);
      at += length + 4;
      requests_.push_back({code, payload});
      ++request_count_;
      // Operation 7 of command 2 appends a block to the open file.
      if (code == 2 && !payload.empty() && payload[0] == 7) ++block_count_;
      // A limit of 3 lets three requests through; the fourth is recorded but not handled, and
      // replies already gathered in this call are dropped.
      if ((config_.vanish_after_requests >= 0 && request_count_ > config_.vanish_after_requests) ||
          (config_.vanish_after_blocks >= 0 && block_count_ > config_.vanish_after_blocks)) {
        // Once: a device that comes back is plugged in again, not still failing.
        config_.vanish_after_requests = config_.vanish_after_blocks = -1;
        vanish = true;
        break;
      }
      // A silenced request is recorded but not carried out, so it changes no state.
      if (config_.silent || config_.silent_code == code) continue;
      Bytes reply = handle(code, payload);
      out.insert(out.end(), reply.begin(), reply.end());
    }
    pending_in_.erase(pending_in_.begin(), pending_in_.begin() + static_cast<std::ptrdiff_t>(std::min(at, pending_in_.size())));
  }
  // Done after the block above has released the mutex, because serial() takes it again.
  if (vanish) {
    host_.unplug(serial());
    std::lock_guard lock(mutex_);
    if (config_.back_after.count() > 0) reboots_.emplace_back([this, after = config_.back_after] { come_back(after); });
    return {};
  }
  return out;
}

// Applies the configured answer faults, each count using up one per reply. A lost answer ends here
// and leaves the other counts alone; the others add up, so a duplicated reply repeats its garbage
// and its damaged checksum too.
Bytes OspreyControllerSim::wrap(Bytes f) {
  if (config_.lost_answers > 0) {
    --config_.lost_answers;
    return {};
  }
  if (config_.corrupt_answers > 0) {
    --config_.corrupt_answers;
    f.back() ^= 0x5A;
  }
  if (config_.garbage_answers > 0) {
    --config_.garbage_answers;
    Bytes g{0x55, 0x01, 0xAA, 0x55, 0xAA, 0x00, 0x02, 0x13};
    f.insert(f.begin(), g.begin(), g.end());
  }
  if (config_.duplicated_answers > 0) {
    --config_.duplicated_answers;
    Bytes twice = f;
    twice.insert(twice.end(), f.begin(), f.end());
    return twice;
  }
  return f;
}

Bytes OspreyControllerSim::status_payload() {
  // With core_start_after 2, the first two polls report core version 0 and the third the
  // configured one. Ticker frames do not count as polls, and a negative value means the core never
  // starts.
  const bool started = config_.core_start_after >= 0 && status_polls_ > config_.core_start_after;
  Bytes p{1, config_.major, config_.minor, static_cast<uint8_t>(config_.build), static_cast<uint8_t>(config_.build >> 8),
          config_.temperature, static_cast<uint8_t>(config_.clock_locked ? 1 : 0), 0,
          static_cast<uint8_t>(groups())};
  const uint8_t v = config_.record_version;
  const std::vector<::quarvel::sim::osprey::CoreState> cores = ::quarvel::sim::osprey::CoreBus::instance().status(groups());
  // The length of a group's record depends on both versions: 24 bytes with record and slot version
  // 1, 29 with record version 3 and slot version 2. A reader must take the versions into account
  // to find the next record.
  for (uint32_t g = 0; g < groups(); ++g) {
    const bool ready = g < load_mode_.size() && !load_mode_[g];
    p.insert(p.end(), {v, 0, 0, static_cast<uint8_t>(ready ? 1 : 0)});
    if (v >= 2) p.push_back(0);  // paused
    const ::quarvel::sim::osprey::CoreState core = g < cores.size() ? cores[g] : ::quarvel::sim::osprey::CoreState{};
    p.insert(p.end(), {static_cast<uint8_t>(core.overrun ? 1 : 0), 0, static_cast<uint8_t>(core.trigged ? 1 : 0),
                       static_cast<uint8_t>(started ? config_.core_version : 0), core.data_available, 0});
    for (int slot = 0; slot < 2; ++slot) {
      // Probes are listed two per group, so the first slot of the second group is probe 2. Missing
      // entries read as a default SimProbe.
      const size_t i = 2 * g + static_cast<size_t>(slot);
      const SimProbe probe = i < config_.probes.size() ? config_.probes[i] : SimProbe{};
      p.insert(p.end(), {config_.slot_version, static_cast<uint8_t>(probe.present ? 1 : 0), 0, probe.temperature, 0, 0, 0});
      if (config_.slot_version >= 2) p.push_back(probe.model_code);
    }
    if (v >= 3) p.insert(p.end(), {0, 0});
  }
  return p;
}

// Runs with the mutex held by answer(). Requests take effect before wrap() may lose or damage the
// reply, so a host that repeats an unanswered request carries it out twice.
Bytes OspreyControllerSim::handle(uint8_t code, const Bytes& payload) {
  switch (code) {
    case 7: {
      ++status_polls_;
      Bytes reply = wrap(frame(7, status_payload()));
      // The restart needs its own thread: it sleeps and takes the mutex that is held here. The
      // reply is already built from the state before it.
      if (!payload.empty() && (payload[0] == 2 || payload[0] == 3)) {
        reboots_.emplace_back([this] { restart(); });
      }
      return reply;
    }
    case 8: return wrap(frame(8, payload));
    case 1: ::quarvel::sim::osprey::CoreBus::instance().configure(payload); return wrap(frame(1, {}));
    case 5: ::quarvel::sim::osprey::CoreBus::instance().step_word(payload); return wrap(frame(5, {}));
    case 10: {
      const bool run = !payload.empty() && payload[0] == 1;
      // This request is swallowed whole: neither the bus nor running_ changes, so the host has to
      // send it again.
      if (run && config_.lost_run_acks > 0) {
        --config_.lost_run_acks;
        return {};
      }
      ::quarvel::sim::osprey::CoreBus::instance().run(run);
      running_ = run;
      return wrap(frame(10, {}));
    }
    case 2: return wrap(frame(2, file_op(payload)));
    case 12:
      if (!payload.empty()) generator_running_ = payload[0] == 1;
      return wrap(frame(12, {}));
    case 13: {
      std::vector<bool> before = load_mode_;
      // Only complete records count: 100 bytes for two groups change the first group and leave the
      // second as it was.
      for (uint32_t g = 0; g < groups() && (g + 1) * kOutputRecord <= payload.size(); ++g)
        load_mode_[g] = payload[g * kOutputRecord + 3] != 0;
      Bytes reply = wrap(frame(13, {}));
      // Sent only on a change, and added after wrap(), so the answer faults do not touch it. A set
      // bit means the group has left load mode; with only the second group out, the bitmap is 2.
      if (before != load_mode_) {
        uint8_t bitmap = 0;
        for (uint32_t g = 0; g < groups(); ++g)
          if (!load_mode_[g]) bitmap |= static_cast<uint8_t>(1u << g);
        Bytes note = frame(71, {bitmap});
        reply.insert(reply.end(), note.begin(), note.end());
      }
      return reply;
    }
    default: return wrap(frame(code, {}));
  }
}

Bytes OspreyControllerSim::file_op(const Bytes& payload) {
  if (payload.empty()) return {0, 0};
  const uint8_t op = payload[0];
  const std::string name(payload.begin() + 1, payload.end());
  // Appending and checksum requests are exempt from the busy answer.
  if (op != 7 && op != 4 && config_.busy_file_answers > 0) {
    --config_.busy_file_answers;
    return {op, 2};
  }
  switch (op) {
    case 3: return {op, static_cast<uint8_t>(config_.files.count(name) ? 1 : 0)};
    case 4: {
      // A known file answers with five bytes, the operation and its CRC-32 low byte first; an
      // unknown one with two.
      auto it = config_.files.find(name);
      if (it == config_.files.end()) return {op, 0};
      const uint32_t c = crc32(it->second);
      return {4, static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16),
              static_cast<uint8_t>(c >> 24)};
    }
    case 5: return {op, static_cast<uint8_t>(config_.files.erase(name) ? 1 : 0)};
    case 6:
      if (config_.refuse_create) return {op, 0};
      // Empties an existing file of that name, and the new file replaces any that was open.
      config_.files[name].clear();
      open_file_ = name;
      return {op, 1};
    case 7:
      if (!open_file_) return {op, 0};
      config_.files[*open_file_].insert(config_.files[*open_file_].end(), payload.begin() + 1, payload.end());
      return {op, 1};
    case 8:
      // The name must match the open file. A corrupted write flips the first byte at closing, so a
      // later checksum request shows the difference.
      if (open_file_ == name) {
        if (config_.corrupt_writes && !config_.files[name].empty()) config_.files[name][0] ^= 0xFF;
        open_file_.reset();
        return {op, 1};
      }
      return {op, 0};
  }
  return {op, 0};
}

// The mutex is released during both sleeps, so requests are still answered until the unplug. The
// device leaves under its old serial and may come back under a new one.
void OspreyControllerSim::restart() {
  std::string before;
  std::chrono::milliseconds delay;
  {
    std::lock_guard lock(mutex_);
    before = current_serial_;
    delay = config_.restart_delay;
  }
  std::this_thread::sleep_for(delay);
  host_.unplug(before);
  std::chrono::milliseconds absent;
  {
    std::lock_guard lock(mutex_);
    absent = config_.reboot_absent;
  }
  std::this_thread::sleep_for(absent);
  {
    std::lock_guard lock(mutex_);
    ++restarts_;
    // A 13-byte sn.txt becomes the new serial; with any other size the old one stays.
    if (auto it = config_.files.find("sn.txt"); it != config_.files.end() && it->second.size() == 13)
      current_serial_.assign(it->second.begin(), it->second.end());
    if (config_.core_version_after_restart) config_.core_version = config_.core_version_after_restart;
    if (config_.core_start_after_restart) config_.core_start_after = *config_.core_start_after_restart;
    status_polls_ = 0;
    pending_in_.clear();
    open_file_.reset();
    // Has to follow the serial change, since the serial can decide the number of groups.
    load_mode_.assign(groups(), true);
  }
  host_.plug(device());
}

// Unlike restart(), this keeps the serial and the load modes and does not count as a restart;
// half-received bytes and the open file are lost.
void OspreyControllerSim::come_back(std::chrono::milliseconds after) {
  std::this_thread::sleep_for(after);
  {
    std::lock_guard lock(mutex_);
    pending_in_.clear();
    open_file_.reset();
    status_polls_ = 0;
  }
  host_.plug(device());
}

// Hands out a copy, so the caller can go through it while further requests arrive.
std::vector<SimRequest> OspreyControllerSim::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<SimRequest> OspreyControllerSim::requests(uint8_t code) const {
  std::lock_guard lock(mutex_);
  std::vector<SimRequest> out;
  for (const auto& r : requests_)
    if (r.code == code) out.push_back(r);
  return out;
}

std::map<std::string, Bytes> OspreyControllerSim::files() const {
  std::lock_guard lock(mutex_);
  return config_.files;
}

std::string OspreyControllerSim::serial() const {
  std::lock_guard lock(mutex_);
  return current_serial_;
}

bool OspreyControllerSim::generator_running() const {
  std::lock_guard lock(mutex_);
  return generator_running_;
}

std::vector<bool> OspreyControllerSim::load_mode() const {
  std::lock_guard lock(mutex_);
  return load_mode_;
}

int OspreyControllerSim::restarts() const {
  std::lock_guard lock(mutex_);
  return restarts_;
}

int OspreyControllerSim::frames_with_bad_crc() const {
  std::lock_guard lock(mutex_);
  return bad_crc_;
}

// The callback runs with the mutex held, so it must not call methods of this object that lock. A
// changed serial in the configuration does not alter the current one.
void OspreyControllerSim::update(const std::function<void(OspreyControllerConfig&)>& change) {
  std::lock_guard lock(mutex_);
  change(config_);
}

// Sends an unsolicited frame, past wrap() and its faults.
void OspreyControllerSim::notify(uint8_t code, Bytes payload) { host_.deliver(serial(), 0x84, frame(code, payload)); }

}  // namespace quarvel::sim::usb
