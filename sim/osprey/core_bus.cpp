/*
 * Models the bus that several Osprey cores share: it works out from their configuration when the
 * common trigger fires, then serves each core's sample stream. configure() and step_word() store
 * the settings, run(true) freezes them into one plan and one stream per core, and read() hands out
 * bytes from there. Settings that arrive while running take effect at the next arming. One mutex
 * guards all state; the public methods take it, while plan(), faults_of(), held() and fill() rely
 * on their caller holding it.
 */
#include "sim/osprey/core_bus.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace quarvel::sim::osprey {
namespace {

// A blob is the head, one record per core and the tail, so a single core needs 1 + 120 + 34 = 155
// bytes.
constexpr size_t kRecord = 120;
constexpr size_t kHead = 1, kTail = 34;
constexpr size_t kEngines = 50;  // the engine header's place in a record
constexpr uint64_t kSearch = 50'000'000;
constexpr uint64_t kTrailer = 70;  // samples sent after the post-trigger part
constexpr uint8_t kGarbage = 0x3C;

// The top byte is widened before its shift because a value of 0x80 or more would not fit a signed
// int there.
uint32_t u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint64_t u64(const uint8_t* p) { return u32(p) | uint64_t{u32(p + 4)} << 32; }

struct Engine {
  enum Kind { none, external, fast, flexible } kind = none;
  uint32_t selected = 0, level = 0;
  bool any_change = false;
  std::vector<TriggerStepMatch> steps;
};

// Decodes trigger engine e of one record. The flag at h[39 + e] chooses between the 13-byte block
// in the record and the separately sent step words. A setup that selects no channel stays none, so
// it takes no part in the trigger.
Engine engine_of(const uint8_t* record, int e, const std::vector<uint64_t>& words) {
  const uint8_t* h = record + kEngines;
  const uint8_t* fb = h + 13 + 13 * e;
  Engine out;
  if (h[39 + e]) {
    if (fb[1]) {
      out.kind = Engine::external;
      return out;
    }
    // The stored mask is inverted: a set bit means the channel is ignored. Only the low 18 bits
    // are kept.
    out.selected = ~u32(fb + 5) & 0x3FFFF;
    // Masked with the selection so that search() can compare it directly with the masked sample.
    out.level = u32(fb + 9) & out.selected;
    out.any_change = fb[4] != 0;
    if (out.selected) out.kind = Engine::fast;
    return out;
  }
  out.steps = decode_step_words(words, 27, 45, kOspreyCoreChannels);
  if (std::any_of(out.steps.begin(), out.steps.end(), [](const TriggerStepMatch& m) { return m.care != 0; }))
    out.kind = Engine::flexible;
  return out;
}

// The first sample at or after `from` where the engine fires; `limit` when it never does.
uint64_t search(const Engine& e, uint32_t core, uint64_t from, uint64_t limit) {
  switch (e.kind) {
    case Engine::none: return limit;
    // An external trigger has no samples to look at, so it is placed a fixed distance after the
    // start.
    case Engine::external: return from + kExternalAfter;
    case Engine::fast:
      for (uint64_t s = from; s < limit; ++s) {
        // Comparing with the sample before makes this an edge test: a level that already matches
        // does not fire until a selected channel changes.
        const uint32_t v = osprey_levels(core, s), changed = (v ^ osprey_levels(core, s - 1)) & e.selected;
        if (changed && (e.any_change || (v & e.selected) == e.level)) return s;
      }
      return limit;
    case Engine::flexible: {
      size_t i = 0;
      for (uint64_t s = from; s < limit; ++s) {
        const uint32_t c = osprey_levels(core, s);
        // A sample satisfies at most one step, so three steps need at least three samples. Samples
        // that do not match in between leave the progress as it is.
        if ((c & e.steps[i].care) == (e.steps[i].levels & e.steps[i].care) && ++i == e.steps.size()) return s;
      }
      return limit;
    }
  }
  return limit;
}

}  // namespace

CoreBus& CoreBus::instance() {
  static CoreBus bus;
  return bus;
}

void CoreBus::set_faults(uint32_t group, CoreFaults faults) {
  std::lock_guard lock(mutex_);
  if (faults_.size() <= group) faults_.resize(group + 1);
  faults_[group] = faults;
}

void CoreBus::set_stream(uint32_t group, CoreStream stream) {
  std::lock_guard lock(mutex_);
  if (setups_.size() <= group) setups_.resize(group + 1);
  setups_[group] = stream;
}

void CoreBus::configure(const std::vector<uint8_t>& blob) {
  std::lock_guard lock(mutex_);
  blob_ = blob;
}

void CoreBus::step_word(const std::vector<uint8_t>& p) {
  // Four bytes of addressing and an eight-byte word follow each other; shorter messages are
  // ignored.
  if (p.size() < 12) return;
  std::lock_guard lock(mutex_);
  // Bytes 2 and 3 hold a byte offset, low byte first, and each word takes eight bytes: offset 16
  // is word 2.
  const size_t core = p[0], engine = p[1] & 1, index = (p[2] | p[3] << 8) / 8;
  if (steps_.size() <= core) steps_.resize(core + 1, std::vector<std::vector<uint64_t>>(2));
  auto& words = steps_[core][engine];
  // Word 0 starts a new list, so it must be sent first; it discards what an earlier setup left
  // behind.
  if (index == 0) words.clear();
  if (words.size() <= index) words.resize(index + 1);
  words[index] = u64(p.data() + 4);
}

// Computes where the trigger falls from the stored blob and step words, without changing bus
// state. A blob too short for one core returns the default plan.
ArmPlan CoreBus::plan() const {
  ArmPlan out;
  if (blob_.size() < kHead + kTail + kRecord) return out;
  const uint32_t records = static_cast<uint32_t>((blob_.size() - kHead - kTail) / kRecord);
  const uint8_t* tail = blob_.data() + kHead + kRecord * records;
  out.rate = u32(tail + 1);
  const uint64_t samples = u64(tail + 5), post = u64(tail + 13);
  // The part before the trigger is what remains of the total: 1000 samples with 400 after the
  // trigger leave 600. A post part larger than the total gives 0 instead of wrapping.
  const uint64_t pre = samples > post ? samples - post : 0;
  const uint64_t from = out.first + pre, limit = from + kSearch;
  out.groups = records;
  // Each engine fires at its earliest core; the record order combines them.
  std::vector<Engine> engines[2];
  auto at = [&](int e, uint64_t start) {
    uint64_t t = limit;
    for (uint32_t r = 0; r < records; ++r) {
      const std::vector<uint64_t> none;
      const auto& words = r < steps_.size() ? steps_[r][e] : none;
      t = std::min(t, search(engine_of(blob_.data() + kHead + kRecord * r, e, words), r, start, limit));
    }
    return t;
  };
  // Tells whether an engine is set up on at least one core, so that an unused engine is left out
  // of the combination instead of counting as never firing.
  auto real = [&](int e) {
    for (uint32_t r = 0; r < records; ++r) {
      const std::vector<uint64_t> none;
      const auto& words = r < steps_.size() ? steps_[r][e] : none;
      if (engine_of(blob_.data() + kHead + kRecord * r, e, words).kind != Engine::none) return true;
    }
    return false;
  };
  const bool a = real(0), b = real(1);
  // The order is taken from the first core's record and applies to all cores.
  const uint8_t order = blob_[kHead + kEngines + 41];
  uint64_t t = from;
  if (a && b) {
    if (order == 0) t = std::min(at(0, from), at(1, from));
    else if (order == 1) t = at(1, std::min(at(0, from), limit));
    else if (order == 2) t = at(0, std::min(at(1, from), limit));
    else t = std::max(at(0, from), at(1, from));
  } else if (a || b) {
    t = at(a ? 0 : 1, from);
  }
  // With neither engine in use, t is still from, so the trigger fires as soon as the pre-trigger
  // part is complete.
  out.fires = t < limit;
  out.trigger = t;
  out.end = t + post + kTrailer;
  return out;
}

void CoreBus::run(bool on) {
  std::lock_guard lock(mutex_);
  if (!on) {
    running_ = false;
    return;
  }
  // Starting twice is harmless to a capture in progress: the plan, the streams and the arming
  // count stay as they are.
  if (running_) return;
  running_ = true;
  // Counted before the streams are built, because faults_of() compares this number with the arming
  // a fault is meant for.
  ++arms_;
  overflowed_ = false;
  plan_ = plan();
  streams_.assign(plan_->groups, Stream{});
  for (uint32_t g = 0; g < plan_->groups; ++g) {
    // Without a trigger the stream gets no source, and read() then delivers nothing.
    if (!plan_->fires) continue;
    Stream& s = streams_[g];
    s.source.emplace(g, plan_->first, plan_->trigger);
    const CoreStream setup = g < setups_.size() ? setups_[g] : CoreStream{};
    s.source->set_sync(setup.sync_every);
    s.paced = setup.paced;
    s.next_garbage = faults_of(g).garbage_at;
  }
  if (const char* log = std::getenv("QUARVEL_SIM_OSPREY_LOG")) {
    if (FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "arm %llu first=%llu trigger=%llu fires=%d\n", static_cast<unsigned long long>(arms_),
                   static_cast<unsigned long long>(plan_->first), static_cast<unsigned long long>(plan_->trigger),
                   plan_->fires ? 1 : 0);
      std::fclose(f);
    }
  }
}

std::vector<CoreState> CoreBus::status(uint32_t groups) {
  std::lock_guard lock(mutex_);
  std::vector<CoreState> out(groups);
  for (uint32_t g = 0; g < groups; ++g) {
    out[g].trigged = running_ && plan_ && plan_->fires;
    out[g].overrun = overflowed_;
    if (g < streams_.size() && streams_[g].source && !overflowed_) {
      const uint64_t last = held(streams_[g]), next = streams_[g].source->next_sample();
      const uint64_t left = last > next ? last - next : 0;
      // The fill level is scaled and capped at 255 to fit its byte. With 14,000,000 samples left
      // it is 1; with fewer it is 0.
      out[g].data_available = static_cast<uint8_t>(std::min<uint64_t>(255, left * 16 / 7 / 32'000'000));
    }
  }
  return out;
}

CoreFaults CoreBus::faults_of(uint32_t group) const {
  if (group >= faults_.size() || (faults_[group].arming != 0 && faults_[group].arming != arms_)) return {};
  return faults_[group];
}

// Gives the sample up to which data exists now. An unpaced stream has everything at once. A paced
// one stands at the trigger until its first read, then grows with time: at a rate of 1,000,000,
// two seconds later it reaches the trigger plus 2,000,000, but never past the end.
uint64_t CoreBus::held(const Stream& s) const {
  if (!s.paced) return plan_->end;
  if (!s.first_read) return std::min(plan_->trigger, plan_->end);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - *s.first_read).count();
  const double made = static_cast<double>(plan_->trigger) + seconds * plan_->rate;
  return made >= static_cast<double>(plan_->end) ? plan_->end : static_cast<uint64_t>(made);
}

void CoreBus::fill(uint32_t group, Stream& s, size_t want, uint64_t until) {
  const CoreFaults f = faults_of(group);
  // Leading garbage goes in only before the first byte of the stream, shifting everything after
  // it.
  if (s.sent == 0 && s.pending.empty() && f.off_grid) s.pending.assign(f.off_grid, kGarbage);
  s.source->append(s.pending, want, until);
  while (s.next_garbage >= 0 && s.sent + s.pending.size() > static_cast<uint64_t>(s.next_garbage)) {
    // Garbage positions count bytes of the whole stream, and pending[0] is byte number sent. That
    // holds because read() drops the consumed bytes before calling fill(): with 1000 sent,
    // position 1500 is index 500.
    const size_t at = static_cast<size_t>(s.next_garbage - static_cast<int64_t>(s.sent));
    s.pending.insert(s.pending.begin() + static_cast<std::ptrdiff_t>(std::max(at, s.pending_at)), f.garbage_bytes, kGarbage);
    // The step includes the inserted bytes, so garbage_every counts the real bytes between two
    // bursts. With a burst of 10 at 1500 and every 4000, the next comes at 5510.
    s.next_garbage = f.garbage_every ? s.next_garbage + static_cast<int64_t>(f.garbage_every + f.garbage_bytes) : -1;
  }
}

size_t CoreBus::read(uint32_t group, uint8_t* out, size_t n) {
  size_t got = 0;
  {
    // The lock ends with this block, so the wait for an empty read below does not hold up the
    // other cores.
    std::lock_guard lock(mutex_);
    if (running_ && group < streams_.size() && streams_[group].source && !overflowed_) {
      Stream& s = streams_[group];
      const CoreFaults f = faults_of(group);
      uint64_t allowed = n;
      // Bytes already sent count against the limit: with stall_after 100 and 80 sent, this read
      // gets at most 20 and the following ones nothing.
      if (f.stall_after >= 0) allowed = std::min<uint64_t>(allowed, s.sent < uint64_t(f.stall_after) ? f.stall_after - s.sent : 0);
      // The flag belongs to the whole bus, so one core's overflow stops the reads of all cores
      // until the next arming.
      if (f.overflow_after >= 0 && s.sent >= uint64_t(f.overflow_after)) overflowed_ = true;
      if (f.overflow_after >= 0)
        allowed = std::min<uint64_t>(allowed, s.sent < uint64_t(f.overflow_after) ? f.overflow_after - s.sent : 0);
      if (!overflowed_ && allowed) {
        // The pacing clock starts with the first read, not with the arming, and must be set before
        // held() is asked below.
        if (s.paced && !s.first_read) s.first_read = std::chrono::steady_clock::now();
        if (s.pending.size() - s.pending_at < allowed) {
          s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(s.pending_at));
          s.pending_at = 0;
          fill(group, s, allowed, held(s));
        }
        got = std::min<size_t>(allowed, s.pending.size() - s.pending_at);
        std::memcpy(out, s.pending.data() + s.pending_at, got);
        s.pending_at += got;
        s.sent += got;
      }
    }
  }
  // Nothing to send: the read waits a little, as a real one waits for data.
  if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return got;
}

std::optional<ArmPlan> CoreBus::last_plan() const {
  std::lock_guard lock(mutex_);
  return plan_;
}

uint64_t CoreBus::arms() const {
  std::lock_guard lock(mutex_);
  return arms_;
}

}  // namespace quarvel::sim::osprey
