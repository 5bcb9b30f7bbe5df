/*
 * Plays a USB bus in memory for code that talks to it through the UsbHost and UsbInterface
 * interfaces. The host and its open interfaces share one State under one mutex, which holds the
 * devices, the faults, the call log and the count of open interfaces. A write is recorded, passed
 * to the device's answer callback, and the reply is queued for a later read. Reads sleep on a
 * condition variable until bytes arrive, the device leaves or the time is up. A device that leaves
 * is only marked absent, so what was written to it can still be looked up.
 */
#include "sim/usb/sim_usb_host.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace quarvel::sim::usb {

using osprey::TransferError;
using osprey::TransferFailure;
using osprey::UsbError;

namespace {

struct Entry {
  SimUsbDevice device;
  uint8_t address = 0;
  bool present = true;
  // IN data is a plain byte stream per endpoint, so one read may take part of a reply or several
  // joined together; `out` keeps each transfer apart.
  std::map<uint8_t, std::deque<uint8_t>> in;
  std::map<uint8_t, std::vector<std::vector<uint8_t>>> out;
  std::vector<uint8_t> claimed;  // interfaces open now: a second claim is busy, as on a real bus
  std::string name() const { return device.serial.value_or("-"); }
};

struct FaultState {
  SimUsbFault fault;
  int seen = 0;
  int fired = 0;
};

}  // namespace

struct SimUsbHost::State {
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::vector<Entry> entries;
  std::vector<FaultState> faults;
  std::vector<std::string> log;
  int open_interfaces = 0;
  uint8_t next_address = 1;

  // Finds absent devices too, so callers test `present` themselves. The pointer leads into the
  // vector: use it only under the mutex and before entries are added or erased.
  Entry* at(uint8_t address) {
    auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.address == address; });
    return it == entries.end() ? nullptr : &*it;
  }
  Entry* by_serial(const std::string& serial) {
    auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.device.serial == serial; });
    return it == entries.end() ? nullptr : &*it;
  }
  void add(SimUsbDevice d) {
    Entry e;
    e.device = std::move(d);
    e.address = next_address++;
    entries.push_back(std::move(e));
  }

  // The fault that fires for this call, if any; a vanishing fault takes the
  // device off the bus. Caller holds the mutex.
  std::optional<SimUsbFault> fire(SimUsbCall call, Entry* device) {
    // Faults are tried in order and the first to fire ends the search, so later ones do not count
    // that call.
    for (auto& f : faults) {
      if (f.fault.call != call) continue;
      // A fault naming a serial cannot match a list call, which passes no device.
      if (f.fault.serial && (!device || device->device.serial != f.fault.serial)) continue;
      // With after = 2 and count = 1, calls one and two pass, the third fires, and from the fourth
      // on `fired` has reached the count.
      if (++f.seen <= f.fault.after) continue;
      if (f.fault.count >= 0 && f.fired >= f.fault.count) continue;
      ++f.fired;
      if (f.fault.vanish && device) {
        device->present = false;
        // Wakes reads blocked in other threads so that they report the disconnect now instead of
        // at their deadline.
        changed.notify_all();
      }
      return f.fault;
    }
    return std::nullopt;
  }
};

namespace {

// Holds the shared State and an address instead of an Entry pointer, so it stays usable after the
// host object is destroyed or the entries move.
class SimInterface final : public osprey::UsbInterface {
 public:
  SimInterface(std::shared_ptr<SimUsbHost::State> s, uint8_t address, uint8_t number, std::string name)
      : s_(std::move(s)), address_(address), number_(number), name_(std::move(name)) {}

  ~SimInterface() override {
    std::lock_guard lock(s_->mutex);
    s_->log.push_back(fmt::format("release({},{})", name_, number_));
    --s_->open_interfaces;
    // Gives the claim back so the interface can be opened again; after a replug the old entry may
    // be gone, and there is nothing to clear.
    if (Entry* e = s_->at(address_)) std::erase(e->claimed, number_);
  }

  // Works in two locked steps with the answer callback between them. The timeout is ignored, as a
  // simulated write has nothing to wait for.
  Result<size_t, TransferFailure> bulk_write(uint8_t endpoint, std::span<const uint8_t> data,
                                             std::chrono::milliseconds) override {
    std::function<std::vector<uint8_t>(uint8_t, const std::vector<uint8_t>&)> answer;
    uint8_t answer_endpoint = 0;
    std::vector<uint8_t> bytes(data.begin(), data.end());
    {
      std::lock_guard lock(s_->mutex);
      s_->log.push_back(fmt::format("bulk_write({},0x{:02x},{})", name_, endpoint, data.size()));
      Entry* e = s_->at(address_);
      if (auto f = s_->fire(SimUsbCall::bulk_write, e)) return err(f->transfer);
      if (!e || !e->present) return err(TransferFailure{TransferError::disconnected});
      if (endpoint & 0x80) return err(TransferFailure{TransferError::invalid_argument});
      e->out[endpoint].push_back(bytes);
      // The callback is copied out and run without the mutex: one that calls unplug or deliver
      // would otherwise deadlock, and the entry may be erased meanwhile.
      answer = e->device.answer;
      answer_endpoint = e->device.answer_endpoint;
    }
    if (answer) {
      std::vector<uint8_t> reply = answer(endpoint, bytes);
      std::lock_guard lock(s_->mutex);
      // Looked up afresh because the device may have left during the callback; its reply is then
      // dropped, yet the write still counts as complete.
      if (Entry* e = s_->at(address_); e && e->present && !reply.empty()) {
        auto& q = e->in[answer_endpoint];
        q.insert(q.end(), reply.begin(), reply.end());
        s_->changed.notify_all();
      }
    }
    return data.size();
  }

  Result<size_t, TransferFailure> bulk_read(uint8_t endpoint, std::span<uint8_t> buffer,
                                            std::chrono::milliseconds timeout) override {
    // Fixed once, so wake-ups meant for other devices or endpoints do not lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(s_->mutex);
    s_->log.push_back(fmt::format("bulk_read({},0x{:02x})", name_, endpoint));
    if (auto f = s_->fire(SimUsbCall::bulk_read, s_->at(address_))) return err(f->transfer);
    if (!(endpoint & 0x80) || buffer.empty()) return err(TransferFailure{TransferError::invalid_argument});
    for (;;) {
      // Looked up on each round, since waiting releases the mutex and the entries may change.
      Entry* e = s_->at(address_);
      if (!e || !e->present) return err(TransferFailure{TransferError::disconnected});
      auto& q = e->in[endpoint];
      if (!q.empty()) {
        // Returns what is there without waiting to fill the buffer: 10 queued bytes and a buffer
        // of 64 give 10, and a buffer of 4 leaves 6 for the next read.
        const size_t n = std::min(buffer.size(), q.size());
        std::copy_n(q.begin(), n, buffer.begin());
        q.erase(q.begin(), q.begin() + static_cast<ptrdiff_t>(n));
        return n;
      }
      if (s_->changed.wait_until(lock, deadline) == std::cv_status::timeout) {
        // Bytes may have arrived just as the wait ran out; going round once more hands them over
        // instead of reporting a timeout, which appears as `cancelled`.
        Entry* again = s_->at(address_);
        if (again && again->present && !again->in[endpoint].empty()) continue;
        return err(TransferFailure{TransferError::cancelled});
      }
    }
  }

 private:
  std::shared_ptr<SimUsbHost::State> s_;
  uint8_t address_;
  uint8_t number_;
  std::string name_;
};

}  // namespace

SimUsbHost::SimUsbHost(SimUsbScenario scenario) : state_(std::make_shared<State>()) {
  for (auto& d : scenario.devices) state_->add(std::move(d));
  for (auto& f : scenario.faults) state_->faults.push_back({std::move(f)});
}

SimUsbHost::~SimUsbHost() = default;

Result<std::vector<osprey::UsbDevice>, UsbError> SimUsbHost::list_devices(osprey::UsbIds serials_of) {
  std::lock_guard lock(state_->mutex);
  state_->log.push_back("list");
  if (auto f = state_->fire(SimUsbCall::list, nullptr)) return err(f->usb_error);
  std::vector<osprey::UsbDevice> out;
  for (const auto& e : state_->entries) {
    if (!e.present) continue;
    osprey::UsbDevice d{{e.device.vendor_id, e.device.product_id, std::nullopt}, 1, e.address};
    // Only devices with the requested vendor and product ids show their serial; the others are
    // listed without one.
    if (e.device.vendor_id == serials_of.vendor_id && e.device.product_id == serials_of.product_id)
      d.record.serial = e.device.serial;
    out.push_back(std::move(d));
  }
  return out;
}

Result<std::unique_ptr<osprey::UsbInterface>, UsbError> SimUsbHost::open(const osprey::UsbDevice& device,
                                                                         uint8_t interface_number) {
  std::lock_guard lock(state_->mutex);
  Entry* e = state_->at(device.address);
  // Logged before any check, so refused opens appear in calls() too.
  state_->log.push_back(fmt::format("open({},{})", e ? e->name() : "-", interface_number));
  if (auto f = state_->fire(SimUsbCall::open, e)) return err(f->usb_error);
  // The ids are compared as well as the address, so a record that does not fit the device now at
  // that address is refused.
  if (!e || !e->present || e->device.vendor_id != device.record.vendor_id ||
      e->device.product_id != device.record.product_id)
    return err(UsbError{kNoDevice, std::nullopt});
  if (std::find(e->device.interfaces.begin(), e->device.interfaces.end(), interface_number) ==
      e->device.interfaces.end())
    return err(UsbError{kNotFound, std::nullopt});
  if (std::find(e->claimed.begin(), e->claimed.end(), interface_number) != e->claimed.end())
    return err(UsbError{kBusy, std::nullopt});
  e->claimed.push_back(interface_number);
  // Balanced by the SimInterface destructor, so the count returns to zero once the interfaces
  // handed out are destroyed.
  ++state_->open_interfaces;
  return std::unique_ptr<osprey::UsbInterface>(
      std::make_unique<SimInterface>(state_, e->address, interface_number, e->name()));
}

void SimUsbHost::unplug(const std::string& serial) {
  std::lock_guard lock(state_->mutex);
  // The entry stays in the list, so written() still works until a device with the same serial is
  // plugged in.
  if (Entry* e = state_->by_serial(serial)) e->present = false;
  state_->changed.notify_all();
}

void SimUsbHost::plug(SimUsbDevice device) {
  // Erasing the departed entry also discards its recorded writes and lets by_serial find the
  // newcomer.
  std::lock_guard lock(state_->mutex);
  // Back on the bus under a new address, as a real replug is.
  if (device.serial) std::erase_if(state_->entries, [&](const Entry& e) { return !e.present && e.device.serial == device.serial; });
  state_->add(std::move(device));
}

void SimUsbHost::deliver(const std::string& serial, uint8_t endpoint, std::vector<uint8_t> bytes) {
  std::lock_guard lock(state_->mutex);
  if (Entry* e = state_->by_serial(serial)) {
    auto& q = e->in[endpoint];
    q.insert(q.end(), bytes.begin(), bytes.end());
  }
  state_->changed.notify_all();
}

// Holds only writes that got past the faults and checks; failed ones show up in calls() alone.
std::vector<std::vector<uint8_t>> SimUsbHost::written(const std::string& serial, uint8_t endpoint) const {
  std::lock_guard lock(state_->mutex);
  Entry* e = state_->by_serial(serial);
  if (!e) return {};
  auto it = e->out.find(endpoint);
  return it == e->out.end() ? std::vector<std::vector<uint8_t>>{} : it->second;
}

std::vector<std::string> SimUsbHost::calls() const {
  std::lock_guard lock(state_->mutex);
  return state_->log;
}

int SimUsbHost::open_interfaces() const {
  std::lock_guard lock(state_->mutex);
  return state_->open_interfaces;
}

}  // namespace quarvel::sim::usb
