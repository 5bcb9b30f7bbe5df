// The Osprey driver's errors and their display texts: the configuration
// link's, the status decoder's and the driver's own.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

namespace quarvel::hw::osprey {

struct StatusFrameError {
  enum class Kind : uint8_t { unsupported_version, truncated } kind = Kind::truncated;
  uint32_t version = 0;  // unsupported_version
  size_t present = 0;    // truncated: bytes present, bytes needed
  size_t needed = 0;
  std::string text() const;
  bool operator==(const StatusFrameError&) const = default;
};

struct OspreyLinkError {
  enum class Kind : uint8_t { not_found, usb, no_answer, status } kind = Kind::usb;
  std::string detail;  // not_found: the serial; usb: the text
  uint8_t code = 0;    // no_answer
  std::chrono::milliseconds timeout{0};
  StatusFrameError status;

  static OspreyLinkError make(Kind k, std::string detail = {}) {
    OspreyLinkError e;
    e.kind = k;
    e.detail = std::move(detail);
    return e;
  }
  static OspreyLinkError not_found(std::string serial) { return make(Kind::not_found, std::move(serial)); }
  static OspreyLinkError usb(std::string text) { return make(Kind::usb, std::move(text)); }
  static OspreyLinkError no_answer(uint8_t code, std::chrono::milliseconds timeout) {
    OspreyLinkError e = make(Kind::no_answer);
    e.code = code;
    e.timeout = timeout;
    return e;
  }
  std::string text() const;
  bool operator==(const OspreyLinkError&) const = default;
};

// The standard library's compact form of a duration: 200ms, 1.5s, 5s.
std::string compact_duration(std::chrono::milliseconds d);

struct OspreyError {
  enum class Kind : uint8_t {
    link,
    d3xx,
    configuration,
    unknown_model,
    not_started,
    message,
    cancelled,
    stalled,
    no_start,
    overflow,
    grid_lost
  } kind = Kind::message;
  OspreyLinkError link_error;  // link
  std::string text_value;      // d3xx: its text; configuration: a trigger text; unknown_model: the serial; message
  uint64_t number = 0;         // configuration: the rate (when no text); no_start: attempts; grid_lost: the group
  uint64_t samples = 0;        // grid_lost
  uint64_t elapsed_ms = 0;
  uint32_t rate = 0;

  static OspreyError make(Kind k, std::string text = {}) {
    OspreyError e;
    e.kind = k;
    e.text_value = std::move(text);
    return e;
  }
  static OspreyError of(OspreyLinkError link) {
    OspreyError e = make(Kind::link);
    e.link_error = std::move(link);
    return e;
  }
  static OspreyError d3xx(std::string text) { return make(Kind::d3xx, std::move(text)); }
  static OspreyError unknown_model(std::string serial) { return make(Kind::unknown_model, std::move(serial)); }
  static OspreyError not_started() { return make(Kind::not_started); }
  static OspreyError message(std::string text) { return make(Kind::message, std::move(text)); }
  static OspreyError cancelled() { return make(Kind::cancelled); }
  std::string text() const;
  bool operator==(const OspreyError&) const = default;
};

}  // namespace quarvel::hw::osprey
