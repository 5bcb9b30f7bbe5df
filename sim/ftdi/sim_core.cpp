/*
 * Turns a JSON scenario into the devices and fault rules of one simulated library, then answers
 * lookups against them by serial, by listing and by handle. load() empties the old state, reads
 * the library's own section through the small typed readers, and on an exception leaves no devices
 * or rules behind. fault() walks the rules in scenario order and keeps its counters inside them,
 * so the sequence of calls decides what fires. None of these methods takes the mutex; the caller
 * must hold mutex() around them. Device pointers and handles refer to places in devices_, so they
 * do not survive a new load.
 */
#include "sim/ftdi/sim_core.h"

#include "sim/osprey/core_bus.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <boost/json.hpp>

namespace quarvel::sim {
namespace {

namespace bj = boost::json;

// Only a missing key gives the fallback. A value that is present but not an exact uint32_t, such
// as -1, throws, and load() reports it as a scenario error.
uint32_t u32_of(const bj::object& o, const char* key, uint32_t fallback) {
  auto it = o.find(key);
  return it == o.end() ? fallback : bj::value_to<uint32_t>(it->value());
}

bool bool_of(const bj::object& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->value().as_bool();
}

std::string str_of(const bj::object& o, const char* key, std::string fallback = {}) {
  auto it = o.find(key);
  return it == o.end() ? fallback : std::string(it->value().as_string());
}

// Reads two digits at a time and drops an odd last one: "0a1b2" gives 0x0a and 0x1b. A pair that
// does not start as a number makes stoul throw, which fails the load.
std::vector<uint8_t> bytes_of_hex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// The Egret status word from its fields; the low byte is the SPI answer.
uint64_t status_word_of(const bj::object& s) {
  // A raw word takes precedence, and the separate fields are then not read at all.
  if (s.contains("word")) return bj::value_to<uint64_t>(s.at("word"));
  uint64_t w = 0;
  // Each field is masked to its width before the shift so that it cannot spill into its
  // neighbours. With available_blocks 3 and triggered set, the word is 0x300000 | 0x80000 =
  // 0x380000.
  w |= (u32_of(s, "available_blocks", 0) & 0xF) << 20;
  w |= (u32_of(s, "firmware_version", 0) & 0xF) << 10;
  w |= (u32_of(s, "hardware_version", 0) & 0x3) << 14;
  if (bool_of(s, "triggered")) w |= 1u << 19;
  if (bool_of(s, "clock_locked")) w |= 1u << 18;
  // The scenario names these flags by position, "bit24" to "bit27".
  for (int b = 24; b <= 27; ++b)
    if (bool_of(s, ("bit" + std::to_string(b)).c_str())) w |= 1u << b;
  return w;
}

SpiFlashConfig flash_of(const bj::object& f) {
  SpiFlashConfig c;
  c.manufacturer = static_cast<uint8_t>(u32_of(f, "manufacturer", c.manufacturer));
  c.capacity_code = static_cast<uint8_t>(u32_of(f, "capacity_code", c.capacity_code));
  c.capacity = u32_of(f, "capacity", c.capacity);
  c.busy_polls = u32_of(f, "busy_polls", c.busy_polls);
  c.stuck_busy = bool_of(f, "stuck_busy");
  c.absent = bool_of(f, "absent");
  c.absent_answer = static_cast<uint8_t>(u32_of(f, "absent_answer", 0xFF));
  return c;
}

// Null counts as absent here, unlike in u32_of, where null makes the conversion throw.
std::optional<int64_t> int_of(const bj::object& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->value().is_null()) return std::nullopt;
  return bj::value_to<int64_t>(it->value());
}

bool bool_or(const bj::object& o, const char* key, bool fallback) {
  auto it = o.find(key);
  return it == o.end() ? fallback : it->value().as_bool();
}

HeronConfig heron_of(const bj::object& h) {
  HeronConfig c;
  c.revision_b = bool_or(h, "revision_b", c.revision_b);
  c.power_expander = bool_or(h, "power_expander", c.power_expander);
  c.rail_comes_up = bool_or(h, "rail_comes_up", c.rail_comes_up);
  c.pll_locks = bool_or(h, "pll_locks", c.pll_locks);
  c.termination_expander = bool_or(h, "termination_expander", c.termination_expander);
  // Three cases are kept apart: no key leaves the config's default, null clears the version, and a
  // number sets it, cut to its low eight bits.
  if (auto it = h.find("version"); it != h.end())
    c.version = it->value().is_null() ? std::nullopt : std::optional(static_cast<uint8_t>(it->value().to_number<int64_t>()));
  // The value travels as int64_t, so a scenario can write -1 to get the largest uint64_t. The
  // default makes the same round trip unchanged.
  c.trigger_from = static_cast<uint64_t>(int_of(h, "trigger_from").value_or(static_cast<int64_t>(c.trigger_from)));
  c.pre_buffer = static_cast<uint64_t>(int_of(h, "pre_buffer").value_or(static_cast<int64_t>(c.pre_buffer)));
  c.stall_after = int_of(h, "stall_after").value_or(c.stall_after);
  c.arm_log = str_of(h, "arm_log");
  return c;
}

EgretConfig egret_of(const bj::object& e) {
  EgretConfig c;
  c.trigger_from = static_cast<uint64_t>(int_of(e, "trigger_from").value_or(static_cast<int64_t>(c.trigger_from)));
  c.pre_buffer = static_cast<uint64_t>(int_of(e, "pre_buffer").value_or(static_cast<int64_t>(c.pre_buffer)));
  // Only four bits are kept: 0x1F becomes 0xF.
  c.fill_hint = static_cast<uint8_t>(int_of(e, "fill_hint").value_or(0) & 0xF);
  c.corrupt_after = int_of(e, "corrupt_after").value_or(c.corrupt_after);
  c.stall_after = int_of(e, "stall_after").value_or(c.stall_after);
  c.reboot_absent_ms = static_cast<uint32_t>(int_of(e, "reboot_absent_ms").value_or(0));
  if (auto v = int_of(e, "version_after_update")) c.version_after_update = static_cast<uint8_t>(*v);
  return c;
}

CurlewConfig curlew_of(const bj::object& c) {
  CurlewConfig k;
  // As for the Heron version, a missing key and an explicit null mean different things; end_marker
  // below follows the same rule.
  if (auto it = c.find("version"); it != c.end())
    k.version = it->value().is_null() ? std::nullopt : std::optional(static_cast<uint8_t>(it->value().to_number<int64_t>()));
  k.bootloader = bool_or(c, "bootloader", k.bootloader);
  k.trigger_from = static_cast<uint64_t>(int_of(c, "trigger_from").value_or(static_cast<int64_t>(k.trigger_from)));
  k.ring_offset = static_cast<uint64_t>(int_of(c, "ring_offset").value_or(static_cast<int64_t>(k.ring_offset)));
  k.wrap = bool_or(c, "wrap", k.wrap);
  if (auto a = int_of(c, "trigger_address")) k.trigger_address = static_cast<uint32_t>(*a);
  if (auto it = c.find("end_marker"); it != c.end())
    k.end_marker = it->value().is_null() ? std::nullopt : std::optional(static_cast<uint8_t>(it->value().to_number<int64_t>()));
  k.triggers = bool_or(c, "triggers", k.triggers);
  k.stall_after = int_of(c, "stall_after").value_or(k.stall_after);
  k.replay_log = str_of(c, "replay_log");
  return k;
}

}  // namespace

// Writes two lower-case digits per byte for at most limit bytes, then ".." if some were left out.
// With the default limit of 16, 20 bytes give 32 digits and the two dots.
std::string hex_bytes(const uint8_t* data, size_t n, size_t limit) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < n && i < limit; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", data[i]);
    out += buf;
  }
  if (n > limit) out += "..";
  return out;
}

void SimCore::ensure_loaded() {
  if (loaded_) return;
  // Set before the file is read, so a missing variable or a broken scenario is not tried again on
  // the next call. An explicit load() sets it too and thereby keeps the environment's scenario
  // from replacing its own.
  loaded_ = true;
  const char* path = std::getenv("QUARVEL_SIM_SCENARIO");
  if (!path) return;
  // A file that cannot be opened yields empty text, which the parser rejects, so it is reported
  // below like malformed JSON.
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string error;
  if (!load(ss.str(), error)) std::fprintf(stderr, "ftdi sim: scenario %s: %s\n", path, error.c_str());
}

bool SimCore::load(const std::string& json_text, std::string& error) {
  loaded_ = true;
  // Clearing devices_ invalidates the SimDevice pointers handed out before. The log is emptied as
  // well, so it covers only calls made since this load.
  devices_.clear();
  faults_.clear();
  log_.clear();
  try {
    bj::value doc = bj::parse(json_text);
    const bj::object& root = doc.as_object();
    // Read from the root, ahead of the section lookup, so the switch takes effect even when this
    // library has no section.
    log_enabled_ = !root.contains("call_log") || root.at("call_log").as_bool();
    auto sec = root.find(section_);
    // A scenario that does not mention this library is valid and leaves it without devices.
    if (sec == root.end()) return true;
    const bj::object& s = sec->value().as_object();
    if (auto it = s.find("devices"); it != s.end()) {
      for (const auto& dv : it->value().as_array()) {
        const bj::object& d = dv.as_object();
        SimDevice dev;
        dev.serial = str_of(d, "serial");
        // Falls back to the serial read just above, so the two differ only when the scenario says
        // so.
        dev.detail_serial = str_of(d, "detail_serial", dev.serial);
        dev.description = str_of(d, "description");
        dev.library = str_of(d, "library", "FTD3XX");
        if (auto a = d.find("also_opens"); a != d.end())
          for (const auto& name : a->value().as_array()) dev.also_opens.emplace_back(name.as_string());
        dev.present = !bool_of(d, "absent");
        if (auto u = d.find("unplug_after_listings"); u != d.end()) dev.listings_left = bj::value_to<int64_t>(u->value());
        if (auto f = d.find("flash"); f != d.end()) dev.flash.emplace(flash_of(f->value().as_object()));
        for (uint8_t b : bytes_of_hex(str_of(d, "rx_hex"))) dev.rx.push_back(b);
        dev.stream = bool_of(d, "stream");
        dev.cbus_pins = static_cast<uint8_t>(u32_of(d, "cbus_pins", 0));
        if (auto e = d.find("eeprom"); e != d.end())
          for (const auto& w : e->value().as_array()) dev.eeprom.push_back(bj::value_to<uint16_t>(w));
        if (auto st = d.find("status"); st != d.end()) dev.status_word = status_word_of(st->value().as_object());
        // Derived from the finished word, so it must follow the status block: a word of 0x3800A5
        // gives 0xA5.
        dev.spi_byte = static_cast<uint8_t>(dev.status_word & 0xFF);
        if (auto h = d.find("heron"); h != d.end())
          dev.heron = std::make_shared<HeronModel>(heron_of(h->value().as_object()));
        if (auto c = d.find("curlew"); c != d.end())
          dev.curlew = std::make_shared<CurlewModel>(curlew_of(c->value().as_object()));
        if (auto e = d.find("egret"); e != d.end())
          dev.egret = std::make_shared<EgretModel>(egret_of(e->value().as_object()));
        // An Osprey core keeps only its group number in the device. Its faults and pacing are
        // handed to the CoreBus singleton under that group, where the stream is produced.
        if (auto o = d.find("osprey_core"); o != d.end()) {
          const bj::object& oc = o->value().as_object();
          dev.osprey_group = u32_of(oc, "group", 0);
          osprey::CoreFaults f;
          f.off_grid = u32_of(oc, "off_grid", 0);
          if (auto v = oc.find("garbage_at"); v != oc.end()) f.garbage_at = bj::value_to<int64_t>(v->value());
          f.garbage_bytes = u32_of(oc, "garbage_bytes", 0);
          if (auto v = oc.find("garbage_every"); v != oc.end()) f.garbage_every = bj::value_to<uint64_t>(v->value());
          // Defaulting to 1 confines the faults to the bus's first arming; 0 applies them to every
          // arming.
          f.arming = u32_of(oc, "arming", 1);
          if (auto v = oc.find("overflow_after"); v != oc.end()) f.overflow_after = bj::value_to<int64_t>(v->value());
          if (auto v = oc.find("stall_after"); v != oc.end()) f.stall_after = bj::value_to<int64_t>(v->value());
          osprey::CoreBus::instance().set_faults(*dev.osprey_group, f);
          osprey::CoreStream stream;
          stream.paced = bool_of(oc, "paced");
          if (auto v = oc.find("sync_every"); v != oc.end()) stream.sync_every = bj::value_to<uint64_t>(v->value());
          osprey::CoreBus::instance().set_stream(*dev.osprey_group, stream);
        }
        devices_.push_back(std::move(dev));
      }
    }
    if (auto it = s.find("faults"); it != s.end()) {
      for (const auto& fv : it->value().as_array()) {
        const bj::object& f = fv.as_object();
        FaultRule r;
        r.call = str_of(f, "call");
        // The filters are set only when their key exists, since an unset filter matches every call
        // while an empty string would have to match exactly.
        if (f.contains("serial")) r.serial = str_of(f, "serial");
        if (f.contains("index")) r.index = u32_of(f, "index", 0);
        if (f.contains("library")) r.library = str_of(f, "library");
        r.after = u32_of(f, "after", 0);
        if (auto c = f.find("count"); c != f.end()) r.count = bj::value_to<int64_t>(c->value());
        r.status = u32_of(f, "status", 0);
        if (f.contains("transferred")) r.transferred = u32_of(f, "transferred", 0);
        r.vanish = bool_of(f, "vanish");
        r.delay_ms = u32_of(f, "delay_ms", 0);
        faults_.push_back(std::move(r));
      }
    }
  } catch (const std::exception& e) {
    // Devices and rules parsed before the exception are thrown away, so a failed load never leaves
    // half a scenario in place.
    error = e.what();
    devices_.clear();
    faults_.clear();
    return false;
  }
  return true;
}

std::string SimCore::log_text() const {
  std::string out;
  for (const auto& l : log_) {
    out += l;
    out += '\n';
  }
  return out;
}

// Returns the first rule that fires for this call, or nothing. A rule is counted only if no
// earlier rule ended the search, so rule order matters when several match. With after 2 and count
// 1, the third matching call fires; the fourth finds the count used up and goes on to later rules.
std::optional<Fault> SimCore::fault(const char* call, const SimDevice* device, std::optional<uint32_t> index) {
  for (auto& r : faults_) {
    if (r.call != call) continue;
    // A rule bound to a serial does not match a call made without a device; likewise an index rule
    // does not match a call that passes no index.
    if (r.serial && (!device || device->serial != *r.serial)) continue;
    if (r.index && index != r.index) continue;
    if (r.library && *r.library != library_) continue;
    // Counted only after the filters have passed, so after measures matching calls and not all
    // calls.
    ++r.seen;
    if (r.seen <= r.after) continue;
    if (r.count >= 0 && r.fired >= r.count) continue;
    ++r.fired;
    if (r.delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(r.delay_ms));
    // The delay has used up one firing, and later rules are not consulted for this call.
    if (r.status == 0 && !r.transferred && !r.vanish) return std::nullopt;  // a pure delay
    return Fault{r.status, r.transferred, r.vanish};
  }
  return std::nullopt;
}

// Counts one listing for each device still present. With listings_left at 2, two calls bring it to
// 0 and the third takes the device off the bus; a negative value is left alone.
void SimCore::listing_made() {
  for (auto& d : devices_) {
    if (!d.present || d.listings_left < 0) continue;
    if (d.listings_left == 0) d.present = false;
    else --d.listings_left;
  }
}

// Rebooted devices come back here, when someone asks, and not through a timer. This pass runs
// before the collecting one so that a device whose time has come is already in the same answer.
// The pointers lead into devices_.
std::vector<SimDevice*> SimCore::listed() {
  std::vector<SimDevice*> out;
  const auto now = std::chrono::steady_clock::now();
  for (auto& d : devices_)
    if (!d.present && d.back_at && now >= *d.back_at) {
      d.present = true;
      d.back_at.reset();
    }
  for (auto& d : devices_)
    if (d.present && (section_ != "d3xx" || d.library == library_)) out.push_back(&d);
  return out;
}

SimDevice* SimCore::by_serial(const std::string& serial) {
  for (auto* d : listed())
    if (d->serial == serial) return d;
  return nullptr;
}

// Trying by_serial() first also lets a rebooted device return, since it goes through listed(). The
// second search then finds devices this library opens without listing them.
SimDevice* SimCore::openable(const std::string& serial) {
  if (SimDevice* d = by_serial(serial)) return d;
  for (auto& d : devices_)
    if (d.present && d.serial == serial &&
        std::find(d.also_opens.begin(), d.also_opens.end(), library_) != d.also_opens.end())
      return &d;
  return nullptr;
}

// A handle is the device's index plus 0x1000, so the first device does not get a null handle and
// the third gets 0x1002. The pointer must lead into devices_.
void* SimCore::handle_of(const SimDevice* d) const {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 + (d - devices_.data())));
}

SimDevice* SimCore::by_handle(void* handle) {
  auto v = reinterpret_cast<uintptr_t>(handle);
  // The lower bound is tested first because the subtraction is unsigned and would wrap for small
  // values such as null.
  if (v < 0x1000 || v - 0x1000 >= devices_.size()) return nullptr;
  SimDevice* d = &devices_[v - 0x1000];
  // An index in range is not enough: a handle whose device is closed is refused too.
  return d->open ? d : nullptr;
}

}  // namespace quarvel::sim
