// The configuration link to an Osprey's controller: one bulk OUT endpoint
// for requests, a receive thread on the bulk IN endpoint that files every
// frame, and requests answered by the next frame of the same code. Shared by
// reference count; the last holder's drop stops and joins the thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/result.h"
#include "hw/osprey/errors.h"
#include "hw/osprey/interface_owner.h"
#include "hw/osprey/link_shared.h"
#include "hw/transports/ftdi/clock.h"
#include "hw/transports/usb/usb_host.h"

namespace quarvel::hw::osprey {

using std::chrono::milliseconds;

class OspreyLink;
using OspreyLinkRef = std::shared_ptr<OspreyLink>;

class OspreyLink {
 public:
  // Waits up to `wait` for another owner of the interface in this process
  // (a hot-plug status read) to let go; then the USB layer's busy error.
  static Result<OspreyLinkRef, OspreyLinkError> open(UsbHost& host, const std::string& serial,
                                                     Clock& clock = Clock::system(),
                                                     milliseconds wait = kInterfaceWait);
  // Opened and pinged; retried only while the USB error says busy, access
  // denied or resource (six attempts, 500 ms apart).
  static Result<OspreyLinkRef, OspreyLinkError> open_retrying(UsbHost& host, const std::string& serial,
                                                              Clock& clock = Clock::system());
  ~OspreyLink();
  OspreyLink(const OspreyLink&) = delete;

  const std::string& serial() const { return serial_; }
  Clock& clock() const { return clock_; }

  Result<void, OspreyLinkError> send(uint8_t code, std::span<const uint8_t> payload);
  // Waits `timeout` for the answer, resends once, then no_answer.
  Result<Bytes, OspreyLinkError> request(uint8_t code, std::span<const uint8_t> payload, milliseconds timeout);
  Result<Bytes, OspreyLinkError> request(uint8_t code, std::initializer_list<uint8_t> payload, milliseconds timeout) {
    return request(code, std::span<const uint8_t>(payload.begin(), payload.size()), timeout);
  }
  std::optional<Bytes> wait_reply(uint8_t code, milliseconds timeout);
  std::optional<Bytes> try_take_reply(uint8_t code) { return shared_->take_pending(code); }
  void drop_reply(uint8_t code) { shared_->drop_pending(code); }

  Result<void, OspreyLinkError> ping(milliseconds timeout);
  // Request 1 with the acquisition configuration blob, 200 ms.
  Result<void, OspreyLinkError> send_config(std::span<const uint8_t> blob);
  // Request 5 per word: group, engine, byte offset (u16 LE), word (u64 LE),
  // 100 ms each; the first error ends the call. Each word is logged first
  // when `trace` is set (QUARVEL_TRIG_DEBUG).
  Result<void, OspreyLinkError> write_step_words(uint8_t group, uint8_t engine, std::span<const uint64_t> words,
                                                 bool trace);
  // True when the controller answered within 500 ms; no resend.
  Result<bool, OspreyLinkError> run_control(bool run);
  // Request 7 with 2, or 3 when `flag`; one wait of 5 s.
  Result<void, OspreyLinkError> request_restart(bool flag);
  Result<void, OspreyLinkError> generator_control(bool start);
  Result<void, OspreyLinkError> restart_generator();

  std::optional<OspreyStatus> latest_status() const { return shared_->latest_status(); }
  uint64_t status_count() const { return shared_->status_count(); }
  std::optional<std::pair<uint64_t, OspreyStatus>> status_since(uint64_t count) const {
    return shared_->status_since(count);
  }
  std::optional<std::pair<uint64_t, OspreyStatus>> wait_status_after(uint64_t count, milliseconds timeout);
  // Polls status every 500 ms until every core has started or `limit` passed:
  // the last status seen, or no_answer when none came.
  Result<OspreyStatus, OspreyLinkError> wait_cores_started(milliseconds limit);
  OutputBitmap bitmap() const { return shared_->bitmap(); }
  bool closed() const { return shared_->closed(); }

 private:
  OspreyLink(std::string serial, InterfaceLease lease, std::unique_ptr<UsbInterface> usb, Clock& clock);

  const std::string serial_;
  // Declared before the interface: given back only after it was released.
  InterfaceLease lease_;
  const std::shared_ptr<UsbInterface> usb_;
  Clock& clock_;
  std::mutex send_mutex_;
  const std::shared_ptr<LinkShared> shared_ = std::make_shared<LinkShared>();
  const std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::thread rx_;
};

// The receive thread's body: reads of up to 512 bytes with a 50 ms time-out
// until `stop` is raised or the device is gone, then closes `shared`.
void link_rx_thread(std::shared_ptr<UsbInterface> usb, std::shared_ptr<LinkShared> shared,
                    std::shared_ptr<std::atomic<bool>> stop);

}  // namespace quarvel::hw::osprey
