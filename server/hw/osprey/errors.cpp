/*
 * Turns the driver's error values into display texts. Each text() picks its wording by kind and
 * reads just the fields that go with that kind, so fields set for another kind never show. The
 * texts nest: a driver error of kind link hands over to the link error, which in turn may quote
 * the status decoder's.
 */
#include "hw/osprey/errors.h"

#include <fmt/format.h>

namespace quarvel::hw::osprey {

std::string StatusFrameError::text() const {
  if (kind == Kind::unsupported_version) return fmt::format("unsupported status frame version {}", version);
  return fmt::format("status frame truncated ({} bytes, needed {})", present, needed);
}

// The fraction is padded to three digits before its trailing zeros go: 1050 ms gives "050", then
// "05" and 1.05s. Whole seconds have returned by then, so a nonzero digit is left to stop the
// loop.
std::string compact_duration(std::chrono::milliseconds d) {
  const auto ms = d.count();
  if (ms < 1000) return fmt::format("{}ms", ms);
  if (ms % 1000 == 0) return fmt::format("{}s", ms / 1000);
  std::string frac = fmt::format("{:03}", ms % 1000);
  while (frac.back() == '0') frac.pop_back();
  return fmt::format("{}.{}s", ms / 1000, frac);
}

std::string OspreyLinkError::text() const {
  switch (kind) {
    case Kind::not_found: return fmt::format("Osprey controller {} not found on USB", detail);
    case Kind::usb: return fmt::format("USB error: {}", detail);
    case Kind::no_answer:
      return fmt::format("controller did not answer on endpoint {} within {}", code, compact_duration(timeout));
    case Kind::status: return fmt::format("controller status: {}", status.text());
  }
  return {};
}

std::string OspreyError::text() const {
  switch (kind) {
    case Kind::link: return link_error.text();
    case Kind::d3xx: return text_value;
    case Kind::configuration:
      // A trigger text takes precedence; number is read as the rate just when there is none.
      if (!text_value.empty()) return fmt::format("trigger config: {}", text_value);
      return fmt::format("unsupported sample rate {} Hz (must be 1 GHz / n, n \u2264 255)", number);
    case Kind::unknown_model: return fmt::format("unknown Osprey model for serial {}", text_value);
    case Kind::not_started: return "device did not finish starting up";
    case Kind::message: return text_value;
    case Kind::cancelled: return "firmware update cancelled";
    case Kind::stalled: return "capture stream stalled: device stopped sending data";
    case Kind::no_start: return fmt::format("acquisition did not start after {} attempts", number);
    case Kind::overflow: return "device memory overflowed during capture";
    case Kind::grid_lost:
      return fmt::format(
          "group {}: stream decoded {} samples in {} ms at {} Hz, which the device cannot have produced - the frame "
          "grid is lost",
          number, samples, elapsed_ms, rate);
  }
  return {};
}

}  // namespace quarvel::hw::osprey
