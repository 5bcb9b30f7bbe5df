/*
 * Exchanges framed requests and answers with the controller over USB. send writes a frame;
 * link_rx_thread reads, reassembles and files incoming frames in LinkShared under their code,
 * where wait_reply and the status waits pick them up. Answers are matched by code alone, so
 * request and run_control drop whatever is pending before they send, and callers must not overlap
 * two requests of one code. The interface lease is taken before the USB open, and the destructor
 * joins the thread before the members go.
 */
#include "hw/osprey/config_link.h"

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/log.h"
#include "hw/osprey/controller_usb.h"
#include "hw/osprey/frame.h"
#include "hw/osprey/interface_owner.h"
#include "hw/osprey/protocol.h"

namespace quarvel::hw::osprey {
namespace {

constexpr milliseconds kSendTimeout{500};
constexpr milliseconds kReadTimeout{50};
constexpr size_t kReadSize = 512;
// The USB library's own text for an interface claimed elsewhere.
constexpr const char* kInterfaceBusy = "Resource busy";

// Matches on lower-cased text, so kInterfaceBusy, lowered to "resource busy", qualifies too;
// errors of other kinds, such as a missing serial, are final.
bool retryable(const OspreyLinkError& e) {
  if (e.kind != OspreyLinkError::Kind::usb) return false;
  std::string t = e.text();
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
  return t.find("busy") != std::string::npos || t.find("access denied") != std::string::npos ||
         t.find("resource") != std::string::npos;
}

}  // namespace

void link_rx_thread(std::shared_ptr<UsbInterface> usb, std::shared_ptr<LinkShared> shared,
                    std::shared_ptr<std::atomic<bool>> stop) {
  FrameReceiver receiver;
  std::vector<uint8_t> buffer(kReadSize);
  const auto file = [&](uint8_t code, std::span<const uint8_t> payload) { shared->on_frame(code, payload); };
  while (!stop->load(std::memory_order_relaxed)) {
    auto got = usb->bulk_read(kControllerIn, buffer, kReadTimeout);
    if (got) {
      receiver.feed(std::span<const uint8_t>(buffer.data(), *got), file);
      continue;
    }
    if (got.error().kind == TransferError::cancelled) continue;
    if (got.error().kind == TransferError::disconnected) break;
    // Other errors may pass, so the loop goes on; the pause keeps a lasting error from spinning
    // and flooding the log.
    log_info("osprey: USB receive error ({})", got.error().text());
    std::this_thread::sleep_for(milliseconds(100));
  }
  // Both exits come here. Closing ends pending waits, so a request to an unplugged device doesn't
  // sit out its time-out.
  shared->close();
}

OspreyLink::OspreyLink(std::string serial, InterfaceLease lease, std::unique_ptr<UsbInterface> usb, Clock& clock)
    : serial_(std::move(serial)), lease_(std::move(lease)), usb_(std::move(usb)), clock_(clock) {}

OspreyLink::~OspreyLink() {
  // The reader looks at the flag between reads, so the join lasts about one 50 ms read time-out,
  // or 100 ms after a receive error.
  stop_->store(true);
  if (rx_.joinable()) rx_.join();
}

Result<OspreyLinkRef, OspreyLinkError> OspreyLink::open(UsbHost& host, const std::string& serial, Clock& clock,
                                                         milliseconds wait) {
  std::optional<InterfaceLease> lease = own_interface(serial, wait);
  if (!lease) return err(OspreyLinkError::usb(kInterfaceBusy));
  auto opened = open_controller(host, serial);
  if (!opened) {
    const auto& e = opened.error();
    if (e.kind == ControllerUsbError::Kind::not_found) return err(OspreyLinkError::not_found(serial));
    return err(OspreyLinkError::usb(e.detail));
  }
  // The constructor is private, so make_shared can't reach it. The lease and the interface now
  // belong to the link, and a failed thread start below gives both back as link goes out of scope.
  OspreyLinkRef link(new OspreyLink(serial, std::move(*lease), std::move(*opened), clock));
  try {
    // The closure holds usb, shared and stop but not link: a counted reference here would keep the
    // destructor, which ends this thread, from running. Linux takes thread names of at most 15
    // characters, hence the cut.
    link->rx_ = std::thread([usb = link->usb_, shared = link->shared_, stop = link->stop_, name = "osprey-rx-" + serial] {
      ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
      link_rx_thread(usb, shared, stop);
    });
  } catch (const std::system_error& e) {
    return err(OspreyLinkError::usb(e.code().message()));
  }
  return link;
}

Result<OspreyLinkRef, OspreyLinkError> OspreyLink::open_retrying(UsbHost& host, const std::string& serial,
                                                                 Clock& clock) {
  constexpr int kAttempts = 6;
  for (int attempt = 1;; ++attempt) {
    // Only the first attempt waits for an owner in this process; the others
    // are for one outside it.
    auto link = open(host, serial, clock, attempt == 1 ? kInterfaceWait : milliseconds(0));
    if (link) {
      // A failed ping is returned at once and not retried, as the interface did open.
      if (auto pinged = (*link)->ping(milliseconds(500)); !pinged) return err(pinged.error());
      return link;
    }
    if (attempt >= kAttempts || !retryable(link.error())) return err(link.error());
    clock.sleep_for(milliseconds(500));
  }
}

Result<void, OspreyLinkError> OspreyLink::send(uint8_t code, std::span<const uint8_t> payload) {
  const std::vector<uint8_t> frame = encode_frame(code, payload);
  // Covers the write alone, so one caller's wait for an answer doesn't block another's send.
  std::lock_guard lock(send_mutex_);
  auto sent = usb_->bulk_write(kControllerOut, frame, kSendTimeout);
  if (!sent) return err(OspreyLinkError::usb(sent.error().text()));
  return {};
}

std::optional<Bytes> OspreyLink::wait_reply(uint8_t code, milliseconds timeout) {
  // Runs on the real steady clock and not on clock_, so a substituted clock doesn't shorten it.
  return shared_->wait_pending(code, std::chrono::steady_clock::now() + timeout);
}

Result<Bytes, OspreyLinkError> OspreyLink::request(uint8_t code, std::span<const uint8_t> payload,
                                                   milliseconds timeout) {
  // A silent controller costs twice the time-out: ping with 500 ms takes about 1 s to fail. A
  // failed send returns at once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 1) log_info("osprey: no ack on endpoint {}, retrying", code);
    shared_->drop_pending(code);
    if (auto sent = send(code, payload); !sent) return err(sent.error());
    if (auto answer = wait_reply(code, timeout)) return std::move(*answer);
  }
  return err(OspreyLinkError::no_answer(code, timeout));
}

Result<void, OspreyLinkError> OspreyLink::ping(milliseconds timeout) {
  auto answer = request(code::ping, kPingPattern, timeout);
  if (!answer) return err(answer.error());
  // The four-iterator form compares lengths too, so a short or long echo fails.
  if (!std::equal(answer->begin(), answer->end(), kPingPattern.begin(), kPingPattern.end()))
    return err(OspreyLinkError::usb(fmt::format("unexpected ping answer [{}]", fmt::join(*answer, ", "))));
  return {};
}

Result<void, OspreyLinkError> OspreyLink::send_config(std::span<const uint8_t> blob) {
  auto answer = request(code::config, blob, milliseconds(200));
  if (!answer) return err(answer.error());
  return {};
}

Result<void, OspreyLinkError> OspreyLink::write_step_words(uint8_t group, uint8_t engine,
                                                           std::span<const uint64_t> words, bool trace) {
  std::vector<uint8_t> payload(12);
  for (size_t i = 0; i < words.size(); ++i) {
    // The offset is 16 bits wide, so words may hold at most 8,192 entries. Word 1 has offset 8,
    // sent as 8, 0; word 32 has 256, sent as 0, 1.
    const uint16_t offset = static_cast<uint16_t>(i * 8);
    if (trace) log_info("osprey trig grp{} eng{}: step @{} = {:#018x}", group, engine, offset, words[i]);
    payload[0] = group;
    payload[1] = engine;
    payload[2] = static_cast<uint8_t>(offset);
    payload[3] = static_cast<uint8_t>(offset >> 8);
    for (int b = 0; b < 8; ++b) payload[4 + b] = static_cast<uint8_t>(words[i] >> (8 * b));
    if (auto answer = request(code::step_word, payload, milliseconds(100)); !answer) return err(answer.error());
  }
  return {};
}

Result<bool, OspreyLinkError> OspreyLink::run_control(bool run) {
  shared_->drop_pending(code::run);
  const uint8_t flag = run ? 1 : 0;
  if (auto sent = send(code::run, {&flag, 1}); !sent) return err(sent.error());
  // Silence gives false, not an error; run_acquisition uses that to do its own stop and start.
  return wait_reply(code::run, milliseconds(500)).has_value();
}

Result<void, OspreyLinkError> OspreyLink::request_restart(bool flag) {
  shared_->drop_pending(code::status);
  const uint8_t byte = flag ? 3 : 2;
  if (auto sent = send(code::status, {&byte, 1}); !sent) return err(sent.error());
  if (!wait_reply(code::status, milliseconds(5000))) return err(OspreyLinkError::no_answer(code::status, milliseconds(5000)));
  return {};
}

Result<void, OspreyLinkError> OspreyLink::generator_control(bool start) {
  auto answer = request(code::generator, {static_cast<uint8_t>(start ? 1 : 0)}, milliseconds(200));
  if (!answer) return err(answer.error());
  return {};
}

Result<void, OspreyLinkError> OspreyLink::restart_generator() {
  // The start is sent only once the stop was acknowledged.
  if (auto stopped = generator_control(false); !stopped) return stopped;
  return generator_control(true);
}

std::optional<std::pair<uint64_t, OspreyStatus>> OspreyLink::wait_status_after(uint64_t count, milliseconds timeout) {
  return shared_->wait_status_after(count, std::chrono::steady_clock::now() + timeout);
}

Result<OspreyStatus, OspreyLinkError> OspreyLink::wait_cores_started(milliseconds limit) {
  const auto start = clock_.now();
  std::optional<OspreyStatus> seen;
  while (true) {
    if (request(code::status, {1}, milliseconds(100))) {
      if (auto status = latest_status()) {
        if (cores_started(*status)) return std::move(*status);
        seen = std::move(status);
      }
    }
    // Tested after the poll, so even a zero limit asks once.
    if (clock_.now() - start >= limit) break;
    clock_.sleep_for(milliseconds(500));
  }
  // Reached with the cores still not started, so the caller must check cores_started itself.
  if (seen) return std::move(*seen);
  return err(OspreyLinkError::no_answer(code::status, limit));
}

}  // namespace quarvel::hw::osprey
