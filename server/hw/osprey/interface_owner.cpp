/*
 * Keeps a process-wide set of serials in use and hands out move-only leases on them. Destroying a
 * lease frees its serial and wakes the waiters.
 */
#include "hw/osprey/interface_owner.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <utility>

namespace quarvel::hw::osprey {
namespace {

struct Owners {
  std::mutex mutex;
  std::condition_variable released;
  std::set<std::string> owned;
};

Owners& owners() {
  static Owners o;
  return o;
}

}  // namespace

// Clearing the source matters: a moved-from optional stays engaged, and its destructor would
// release the serial too.
InterfaceLease::InterfaceLease(InterfaceLease&& other) noexcept : serial_(std::exchange(other.serial_, std::nullopt)) {}

InterfaceLease::~InterfaceLease() {
  if (!serial_) return;
  Owners& o = owners();
  {
    std::lock_guard lock(o.mutex);
    o.owned.erase(*serial_);
  }
  o.released.notify_all();
}

bool interface_owned(const std::string& serial) {
  Owners& o = owners();
  std::lock_guard lock(o.mutex);
  return o.owned.contains(serial);
}

std::optional<InterfaceLease> own_interface(const std::string& serial, std::chrono::milliseconds wait) {
  Owners& o = owners();
  std::unique_lock lock(o.mutex);
  // Check and insert share one lock, so two waiters cannot both get the serial.
  const bool free = o.released.wait_for(lock, wait, [&] { return !o.owned.contains(serial); });
  if (!free) return std::nullopt;
  o.owned.insert(serial);
  return InterfaceLease(serial);
}

}  // namespace quarvel::hw::osprey
