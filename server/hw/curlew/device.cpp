/*
 * Opens a device over D2XX, brings it to its application image and provides the small commands the
 * capture is built from. Opening takes a short way when the first version request is answered by
 * the application; otherwise it checks an EEPROM mark, retries the request, passes through the
 * bootloader to read its version and restarts the application. The helpers turn link errors into
 * this driver's error type, and waits go through the device's clock, so a test can supply its own.
 * Version requests and captures both need a receive queue without leftovers, which is why the
 * reset ends with a purge.
 */
#include "hw/curlew/device.h"

#include <fmt/format.h>

#include "core/log.h"
#include "hw/model_table/device_family.h"

namespace quarvel::hw::curlew {
namespace {

using namespace std::chrono_literals;
using K = CurlewError::Kind;

// Follows the order of FirmwareMode, where Bootloader is 0.
const char* mode_name(uint32_t mode) { return mode == 0 ? "Bootloader" : "Application"; }

#define CURLEW_TRY(expr)                               \
  do {                                                 \
    if (auto r_ = (expr); !r_) return err(r_.error()); \
  } while (0)

}  // namespace

std::string CurlewError::message() const {
  switch (kind) {
    case K::D2xx:
    case K::Config: return text;
    case K::NotCurlew: return fmt::format("serial number {} is not an Curlew", text);
    case K::FirmwareInvalid: return "the device's firmware is marked invalid: a firmware update did not complete";
    case K::NoVersionReply: return "the device does not answer its version request";
    case K::UnexpectedVersion: return fmt::format("the device answered an unexpected version byte {}", value);
    case K::ImageSwitchFailed: return fmt::format("the FPGA did not switch to its {} image", mode_name(value));
    case K::Stalled: return "the device stopped sending data";
    case K::Corrupted: return "capture stream corrupted: " + text;
    case K::TriggerConfig: return "trigger config: " + text;
    case K::NothingToGenerate: return "nothing to generate: the workspace holds no data for the generator to replay";
  }
  return text;
}

// The position of the matching seven-character prefix is the model index, so the order of the
// prefix table matters. A serial under seven characters matches nothing.
std::optional<uint8_t> model_of_serial(std::string_view serial) {
  if (serial.size() < 7) return std::nullopt;
  for (size_t i = 0; i < std::size(kCurlewPrefixes); ++i)
    if (serial.substr(0, 7) == kCurlewPrefixes[i]) return static_cast<uint8_t>(i);
  return std::nullopt;
}

Result<std::vector<std::string>, d2xx::D2xxError> enumerate() {
  const auto& library = d2xx::library();
  // The library variant holds a string when loading failed, and that string is the reason.
  if (const auto* why = std::get_if<std::string>(&library)) return err(d2xx::D2xxError::library_unavailable(*why));
  auto listed = d2xx::list_devices(std::get<d2xx::ApiRef>(library), "1003");
  if (!listed) return err(listed.error());
  retain_curlew_serials(*listed);
  std::vector<std::string> out;
  for (auto& l : *listed) out.push_back(std::move(l.serial));
  return out;
}

CurlewResult write(CurlewDevice& d, const std::vector<uint8_t>& bytes) {
  if (auto r = d2xx::write(d.link, bytes); !r) return err(CurlewError::d2xx(r.error()));
  return {};
}

// The pause gives the device 5 ms before the caller's next command.
CurlewResult send_control(CurlewDevice& d, uint8_t code) {
  CURLEW_TRY(write(d, {kControl, code}));
  d.clock.sleep_for(5ms);
  return {};
}

Result<uint32_t, CurlewError> queue_depth(CurlewDevice& d) {
  auto r = d2xx::queue_depth(d.link);
  if (!r) return err(CurlewError::d2xx(r.error()));
  return *r;
}

CurlewResult purge(CurlewDevice& d) {
  if (auto r = d2xx::purge_receive(d.link); !r) return err(CurlewError::d2xx(r.error()));
  return {};
}

// The size is not compared with n here, so callers that need a full answer check it themselves.
Result<std::vector<uint8_t>, CurlewError> read(CurlewDevice& d, size_t n) {
  std::vector<uint8_t> out;
  if (auto r = d2xx::read(d.link, n, out); !r) return err(CurlewError::d2xx(r.error()));
  return out;
}

// Sends one request and waits up to 100 ms for four bytes, of which only the first is used.
// Nothing is purged beforehand, so bytes already queued would be taken for the reply.
Result<CurlewVersion, CurlewError> read_version(CurlewDevice& d) {
  CURLEW_TRY(write(d, std::vector<uint8_t>(kVersionRequest.begin(), kVersionRequest.end())));
  const auto deadline = d.clock.now() + 100ms;
  for (;;) {
    auto n = queue_depth(d);
    if (!n) return err(n.error());
    if (*n >= 4) break;
    if (d.clock.now() >= deadline) return err(CurlewError::of(K::NoVersionReply));
    d.clock.sleep_for(1ms);
  }
  auto reply = read(d, 4);
  if (!reply) return err(reply.error());
  if (reply->empty()) return err(CurlewError{K::UnexpectedVersion, {}, 0});
  const uint8_t v = (*reply)[0];
  // Bits 4 and 5 are the major version and the low four bits the minor: 35 is 0x23 and gives 2.3.
  // A reply of exactly 1 is the bootloader, reported as 0.1; 0 and 2 to 15 are errors.
  if (v >= 0x10) return CurlewVersion{FirmwareMode::Application, static_cast<uint8_t>((v >> 4) & 3), static_cast<uint8_t>(v & 0x0F)};
  if (v == 1) return CurlewVersion{FirmwareMode::Bootloader, 0, 1};
  return err(CurlewError{K::UnexpectedVersion, {}, v});
}

CurlewResult write_idle_config(CurlewDevice& d, uint8_t flag_a, uint8_t flag_b) {
  auto frame = encode_config(idle_config(d.model_index), {}, 0, false, flag_a, flag_b);
  // The idle configuration is always encodable.
  if (!frame) return err(CurlewError::config(frame.error()));
  return write(d, *frame);
}

// The purge comes last, after the stop and its pause, so bytes sent until the device halted are
// dropped too. What is queued afterwards belongs to the next command.
CurlewResult reset_to_idle(CurlewDevice& d) {
  CURLEW_TRY(write_idle_config(d, 1, 0));
  CURLEW_TRY(write(d, {kControl, kStop}));
  d.clock.sleep_for(5ms);
  return purge(d);
}

Result<std::unique_ptr<CurlewDevice>, CurlewError> open(const std::string& serial, Clock& clock) {
  return open(d2xx::library(), serial, clock);
}

Result<std::unique_ptr<CurlewDevice>, CurlewError> open(const std::variant<d2xx::ApiRef, std::string>& library,
                                                        const std::string& serial, Clock& clock) {
  // The serial, the claim and the library are checked in this order before the link is opened, so
  // a foreign serial is refused even with no library loaded.
  const auto model = model_of_serial(serial);
  if (!model) return err(CurlewError{K::NotCurlew, serial, 0});
  if (d2xx::is_claimed(serial)) return err(CurlewError::d2xx(d2xx::D2xxError::already_open(serial)));
  if (const auto* why = std::get_if<std::string>(&library))
    return err(CurlewError::d2xx(d2xx::D2xxError::library_unavailable(*why)));
  auto link = d2xx::open(std::get<d2xx::ApiRef>(library), serial);
  if (!link) return err(CurlewError::d2xx(link.error()));
  // Dropping the device on any error below closes it and releases the claim.
  auto d = std::make_unique<CurlewDevice>(std::move(*link), *model, clock);

  // A failed first request is not an error yet, whatever its kind: the device may be in its
  // bootloader or need a reset first.
  auto first = read_version(*d);
  if (first && first->mode == FirmwareMode::Application) {
    d->app_major = first->major;
    d->app_minor = first->minor;
    log_info("{} {}: firmware {}.{}", model_info(d->model_index).id, serial, d->app_major, d->app_minor);
    return d;
  }
  {
    // Only the low byte of word 32 counts: 0x1288 passes and 0x1200 is refused.
    auto ee = d2xx::read_eeprom_word(d->link, 32);
    if (!ee) return err(CurlewError::d2xx(ee.error()));
    if ((*ee & 0xFF) != 0x88) return err(CurlewError::of(K::FirmwareInvalid));
    std::optional<FirmwareMode> answered;
    // Each round resets and purges before asking, so a late reply to an earlier request is not
    // read as the new one. Any valid version, of either image, ends the loop.
    for (int attempt = 0; attempt < 20 && !answered; ++attempt) {
      CURLEW_TRY(write_idle_config(*d, 1, 0));
      CURLEW_TRY(write(*d, {kControl, kStop}));
      clock.sleep_for(5ms);
      CURLEW_TRY(purge(*d));
      auto v = read_version(*d);
      if (v) {
        answered = v->mode;
        break;
      }
      // After the twentieth failure a link error keeps its own text, while a missing or unexpected
      // reply becomes NoVersionReply.
      if (attempt == 19) {
        if (v.error().kind == K::D2xx) return err(v.error());
        return err(CurlewError::of(K::NoVersionReply));
      }
      clock.sleep_for(50ms);
    }
    // An application that missed the first request is sent to the bootloader, so its version can
    // be read below. A device already in the bootloader skips this restart.
    if (*answered == FirmwareMode::Application) {
      if (auto r = d2xx::write_byte(d->link, kRestartBootloader); !r) return err(CurlewError::d2xx(r.error()));
      clock.sleep_for(900ms);
      clock.sleep_for(20ms);
      auto v = read_version(*d);
      if (!v) return err(v.error());
      if (v->mode == FirmwareMode::Application)
        return err(CurlewError{K::ImageSwitchFailed, {}, static_cast<uint32_t>(FirmwareMode::Bootloader)});
    }
    auto boot = read_version(*d);
    if (!boot) return err(boot.error());
    d->boot_major = boot->major;
    d->boot_minor = boot->minor;
    if (auto r = d2xx::write_byte(d->link, kRestartApplication); !r) return err(CurlewError::d2xx(r.error()));
    clock.sleep_for(900ms);
    auto v = read_version(*d);
    if (!v) return err(v.error());
    // A reply from the wrong image means the restart did not take. The error carries the mode
    // asked for, which the message names.
    if (v->mode == FirmwareMode::Bootloader)
      return err(CurlewError{K::ImageSwitchFailed, {}, static_cast<uint32_t>(FirmwareMode::Application)});
    auto app = read_version(*d);
    if (!app) return err(app.error());
    d->app_major = app->major;
    d->app_minor = app->minor;
  }
  // Ten frames 40 ms apart with both flags going 1, 0, 1 and so on. The last has them at 0, so the
  // frame after the loop is needed to restore the idle flags 1 and 0.
  for (int i = 0; i < 10; ++i) {
    clock.sleep_for(40ms);
    const uint8_t flag = i % 2 == 0 ? 1 : 0;
    CURLEW_TRY(write_idle_config(*d, flag, flag));
  }
  CURLEW_TRY(write_idle_config(*d, 1, 0));
  log_info("{} {}: firmware {}.{}", model_info(d->model_index).id, serial, d->app_major, d->app_minor);
  return d;
}

}  // namespace quarvel::hw::curlew
