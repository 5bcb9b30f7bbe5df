// An open Curlew: its D2XX handle and image versions, opening (FPGA image
// switch, EEPROM check, version checks, blink), the control bytes, the idle
// configuration and the driver's error type.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "hw/curlew/link.h"
#include "hw/curlew/protocol.h"
#include "hw/transports/ftdi/clock.h"
#include "hw/transports/ftdi/d2xx.h"

namespace quarvel::hw::curlew {

enum class FirmwareMode : uint8_t { Bootloader, Application };

struct CurlewVersion {
  FirmwareMode mode = FirmwareMode::Application;
  uint8_t major = 0;
  uint8_t minor = 0;
  bool operator==(const CurlewVersion&) const = default;
};

struct CurlewError {
  enum class Kind : uint8_t {
    D2xx,
    Config,
    NotCurlew,
    FirmwareInvalid,
    NoVersionReply,
    UnexpectedVersion,
    ImageSwitchFailed,
    Stalled,
    Corrupted,
    TriggerConfig,
    NothingToGenerate
  };
  Kind kind;
  std::string text;  // D2xx, Config: their texts; NotCurlew: the serial; Corrupted, TriggerConfig
  uint32_t value = 0;  // UnexpectedVersion: the byte; ImageSwitchFailed: the mode asked for

  static CurlewError of(Kind k) { return {k, {}, 0}; }
  static CurlewError d2xx(const d2xx::D2xxError& e) { return {Kind::D2xx, e.message(), 0}; }
  static CurlewError config(const CurlewConfigError& e) { return {Kind::Config, e.message(), 0}; }
  static CurlewError corrupted(std::string t) { return {Kind::Corrupted, std::move(t), 0}; }
  std::string message() const;
  bool operator==(const CurlewError&) const = default;
};

using CurlewResult = Result<void, CurlewError>;

class CurlewDevice final : public Device {
 public:
  CurlewDevice(d2xx::D2xxDevice link, uint8_t model, Clock& clock)
      : link(std::move(link)), model_index(model), clock(clock) {}
  Model model() const override { return static_cast<Model>(model_index); }
  const std::string& serial() const { return link.serial; }

  d2xx::D2xxDevice link;
  uint8_t app_major = 0, app_minor = 0;
  uint8_t boot_major = 0, boot_minor = 0;
  uint8_t model_index = 0;
  Clock& clock;
};

// The model index of a serial, or none when it is no Curlew's.
std::optional<uint8_t> model_of_serial(std::string_view serial);

Result<std::vector<std::string>, d2xx::D2xxError> enumerate();
Result<std::unique_ptr<CurlewDevice>, CurlewError> open(const std::string& serial, Clock& clock = Clock::system());
// The same through a loaded library (or why it did not load).
Result<std::unique_ptr<CurlewDevice>, CurlewError> open(const std::variant<d2xx::ApiRef, std::string>& library,
                                                        const std::string& serial, Clock& clock);

CurlewResult write(CurlewDevice& d, const std::vector<uint8_t>& bytes);
CurlewResult send_control(CurlewDevice& d, uint8_t code);
Result<uint32_t, CurlewError> queue_depth(CurlewDevice& d);
CurlewResult purge(CurlewDevice& d);
Result<std::vector<uint8_t>, CurlewError> read(CurlewDevice& d, size_t n);
Result<CurlewVersion, CurlewError> read_version(CurlewDevice& d);
CurlewResult write_idle_config(CurlewDevice& d, uint8_t flag_a, uint8_t flag_b);
CurlewResult reset_to_idle(CurlewDevice& d);

}  // namespace quarvel::hw::curlew
