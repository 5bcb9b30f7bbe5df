// An open Plover (its link and the status read at open), opening with one
// restart when it does not answer, and the driver's error type.
#pragma once

#include <memory>
#include <string>

#include "core/result.h"
#include "hw/driver/open_device.h"
#include "hw/plover/serial_link.h"
#include "hw/spiflash/flash.h"

namespace quarvel::hw::plover {

inline constexpr std::string_view kPrefix = "1003250";

struct PloverError {
  enum class Kind : uint8_t { Link, UnsupportedRate, PllNeverLocked, Corrupted, TriggerConfig, Message, Flash };
  Kind kind;
  std::string text;  // Link, Flash: their texts; Corrupted, TriggerConfig, Message
  uint32_t rate = 0;
  bool cancelled = false;  // Flash: the user cancelled the flash work

  static PloverError link(const PloverLinkError& e) { return {Kind::Link, e.message(), 0, false}; }
  static PloverError message(std::string t) { return {Kind::Message, std::move(t), 0, false}; }
  static PloverError flash(const spiflash::SpiFlashError& e) {
    return {Kind::Flash, e.message(), 0, e.kind == spiflash::SpiFlashError::Kind::Cancelled};
  }
  std::string message() const;
  bool operator==(const PloverError&) const = default;
};

class PloverDevice final : public virtual OpenDevice {
 public:
  PloverDevice(PloverLink link, PloverStatus status) : link(std::move(link)), status(status) {}
  PloverLink link;
  PloverStatus status;
};

Result<std::unique_ptr<PloverDevice>, PloverError> open(const Transports& t, const std::string& serial,
                                                        Clock& clock = Clock::system());

}  // namespace quarvel::hw::plover
