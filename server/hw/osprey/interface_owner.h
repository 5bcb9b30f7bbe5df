// The controller's configuration interface has one owner in this process at
// a time: the hot-plug status read, an open, a firmware flow. A second claim
// of the interface would be refused by the USB layer ("Resource busy"), so
// whoever wants it takes its serial's lease first, and the lease goes back
// only after the interface has been released.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace quarvel::hw::osprey {

class InterfaceLease {
 public:
  InterfaceLease(InterfaceLease&& other) noexcept;
  InterfaceLease& operator=(InterfaceLease&&) = delete;
  InterfaceLease(const InterfaceLease&) = delete;
  ~InterfaceLease();

 private:
  friend std::optional<InterfaceLease> own_interface(const std::string& serial, std::chrono::milliseconds wait);
  explicit InterfaceLease(std::string serial) : serial_(std::move(serial)) {}
  std::optional<std::string> serial_;  // none once moved from
};

// The lease of `serial`'s interface, waiting at most `wait` for its owner to
// let go (zero: no wait); none when it stayed owned.
std::optional<InterfaceLease> own_interface(const std::string& serial, std::chrono::milliseconds wait);

// Whether an owner in this process holds `serial`'s interface now.
bool interface_owned(const std::string& serial);

// How long an open waits for the interface: far longer than a hot-plug status
// read holds it (an open and two requests of 300 ms).
inline constexpr std::chrono::milliseconds kInterfaceWait{10000};

}  // namespace quarvel::hw::osprey
