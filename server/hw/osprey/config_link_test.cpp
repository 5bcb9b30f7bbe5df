/*
 * Exercises OspreyLink against a simulated controller on a simulated USB host. The link tests
 * build a Bench, open a link through it or directly, steer the simulator by config, faults or
 * unasked notify frames, and check what the link returns and often how many requests the
 * controller saw, which shows whether a resend took place. Reply waits run on real time even in
 * tests with a FakeClock, which replaces only the pauses and limits between polls and open
 * attempts.
 */
#include "hw/osprey/config_link.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/log.h"
#include "hw/osprey/frame.h"
#include "hw/osprey/protocol.h"
#include "hw/transports/ftdi/fake_clock.h"
#include "sim/usb/osprey_controller.h"

namespace quarvel::hw::osprey {
namespace {

using namespace std::chrono_literals;
using sim::usb::OspreyControllerConfig;
using sim::usb::OspreyControllerSim;
using sim::usb::SimUsbFault;
using sim::usb::SimUsbHost;
using sim::usb::SimUsbScenario;

constexpr const char* kSerial = "1005036000123";

struct Bench {
  explicit Bench(OspreyControllerConfig c = {}, std::vector<SimUsbFault> faults = {})
      : host(SimUsbScenario{{}, std::move(faults)}), controller(host, with_serial(std::move(c))) {
    controller.plug();
  }
  static OspreyControllerConfig with_serial(OspreyControllerConfig c) {
    if (c.serial.empty()) c.serial = kSerial;
    return c;
  }
  OspreyLinkRef open() {
    auto link = OspreyLink::open(host, kSerial);
    // The error text is streamed only on failure, when it exists. EXPECT_TRUE lets the test go on,
    // so a failed open returns null.
    EXPECT_TRUE(link) << link.error().text();
    return link ? *link : nullptr;
  }
  // Declared before controller, which is built on it and is destroyed first.
  SimUsbHost host;
  OspreyControllerSim controller;
};

TEST(OspreyLinkErrors, Texts) {
  EXPECT_EQ(OspreyLinkError::not_found("X1").text(), "Osprey controller X1 not found on USB");
  EXPECT_EQ(OspreyLinkError::usb("Stall").text(), "USB error: Stall");
  const std::pair<milliseconds, const char*> durations[] = {{200ms, "200ms"}, {1500ms, "1.5s"}, {5s, "5s"}, {15s, "15s"}};
  for (auto [d, text] : durations)
    EXPECT_EQ(OspreyLinkError::no_answer(7, d).text(), std::string("controller did not answer on endpoint 7 within ") + text);
  OspreyLinkError status{OspreyLinkError::Kind::status};
  status.status = {StatusFrameError::Kind::unsupported_version, 4};
  EXPECT_EQ(status.text(), "controller status: unsupported status frame version 4");
}

TEST(OspreyLink, OpensTheControllerBySerialOnly) {
  Bench b;
  // Differs from kSerial in the last digit only, so a near match must not open.
  EXPECT_EQ(OspreyLink::open(b.host, "1005036000124").error(), OspreyLinkError::not_found("1005036000124"));
  auto link = b.open();
  ASSERT_TRUE(link);
  EXPECT_TRUE(link->ping(500ms));
  // The only reference, so this runs the destructor and joins the receive thread before the count
  // is read.
  link.reset();
  EXPECT_EQ(b.host.open_interfaces(), 0);  // the receive thread ended and the interface went back
}

TEST(OspreyLink, RequestsAreAnsweredByTheNextFrameOfTheirCode) {
  Bench b;
  auto link = b.open();
  auto status = link->request(code::status, {1}, 300ms);
  ASSERT_TRUE(status);
  EXPECT_EQ(link->status_count(), 1u);
  ASSERT_TRUE(link->latest_status());
  EXPECT_EQ(link->latest_status()->cores.size(), 2u);
  // The frame that went out is exactly the codec's.
  const auto written = b.host.written(kSerial, 0x04);
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.back(), encode_frame(code::status, std::vector<uint8_t>{1}));
}

TEST(OspreyLink, AStaleAnswerNeverSatisfiesALaterRequest) {
  Bench b;
  auto link = b.open();
  // An answer of code 12 arrives unasked; the request drops it before sending.
  b.controller.notify(12, {0xEE});
  ASSERT_TRUE(link->wait_reply(12, 1s));  // it was filed
  b.controller.notify(12, {0xEE});
  // Lets the receive thread file the frame first; arriving after the drop, it would pass for the
  // answer.
  std::this_thread::sleep_for(100ms);
  // With code 12 silenced, only the stale frame could satisfy the request, so no_answer shows it
  // was dropped.
  b.controller.update([](OspreyControllerConfig& c) { c.silent_code = 12; });
  EXPECT_EQ(link->request(code::generator, {1}, 100ms).error(), OspreyLinkError::no_answer(12, 100ms));
  EXPECT_EQ(b.controller.requests(12).size(), 2u);  // one resend
}

TEST(OspreyLink, LostAndCorruptedAnswersAreResentOnceAndDuplicatesAreHarmless) {
  struct Case {
    const char* name;
    OspreyControllerConfig config;
    // Expected ping requests: a lost or corrupt answer costs one 200 ms wait and a resend, while
    // garbage or a duplicate still leaves a usable first answer.
    size_t sends;
  };
  const Case cases[] = {
      {"lost", {.lost_answers = 1}, 2},
      {"bad crc", {.corrupt_answers = 1}, 2},
      {"garbage first", {.garbage_answers = 1}, 1},
      {"duplicated", {.duplicated_answers = 1}, 1},
  };
  for (const auto& c : cases) {
    Bench b(c.config);
    auto link = b.open();
    EXPECT_TRUE(link->ping(200ms)) << c.name;
    EXPECT_EQ(b.controller.requests(code::ping).size(), c.sends) << c.name;
    // The fault is used up by now; the link must still work, and a leftover duplicate must not
    // upset it.
    EXPECT_TRUE(link->ping(200ms)) << c.name;
  }
}

TEST(OspreyLink, PingChecksTheAnswer) {
  Bench b;
  auto link = b.open();
  // Keeps the simulator's own answer away, so the frame sent 30 ms into the 300 ms wait is the one
  // ping compares.
  b.controller.update([](OspreyControllerConfig& c) { c.silent_code = code::ping; });
  std::thread answer([&] {
    std::this_thread::sleep_for(30ms);
    b.controller.notify(code::ping, {1, 2, 3, 4});
  });
  auto pinged = link->ping(300ms);
  answer.join();
  ASSERT_FALSE(pinged);
  EXPECT_EQ(pinged.error(), OspreyLinkError::usb("unexpected ping answer [1, 2, 3, 4]"));
}

TEST(OspreyLink, RunControlWithoutAnswerIsFalseNotAnError) {
  Bench b;
  auto link = b.open();
  EXPECT_EQ(link->run_control(true).value(), true);
  b.controller.update([](OspreyControllerConfig& c) { c.silent_code = code::run; });
  // The earlier call sent one request and this one adds one, so a count of two rules out a resend.
  EXPECT_EQ(link->run_control(false).value(), false);
  EXPECT_EQ(b.controller.requests(code::run).size(), 2u);  // no resend
}

TEST(OspreyLink, ALinkThatDiesMidRequestAnswersAtOnce) {
  // Without answers the request is still waiting when the device goes at 50 ms.
  Bench b({.silent = true});
  auto link = b.open();
  std::thread pull([&] {
    std::this_thread::sleep_for(50ms);
    b.host.unplug(kSerial);
  });
  const auto start = std::chrono::steady_clock::now();
  auto answer = link->request(code::status, {1}, 5s);
  pull.join();
  ASSERT_FALSE(answer);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);  // not the 2 × 5 s of a silent controller
  EXPECT_TRUE(link->closed());
  EXPECT_FALSE(link->wait_status_after(0, 5s));
  EXPECT_FALSE(link->request(code::ping, {}, 5s));
}

TEST(OspreyLink, StatusWaitsSeeOnlyNewerFrames) {
  Bench b;
  auto link = b.open();
  EXPECT_FALSE(link->status_since(0));
  ASSERT_TRUE(link->request(code::status, {1}, 300ms));
  auto first = link->status_since(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->first, 1u);
  EXPECT_FALSE(link->status_since(1));
  // Sends late, so the wait below is normally already blocked when frame 2 comes in.
  std::thread later([&] {
    std::this_thread::sleep_for(30ms);
    (void)link->send(code::status, std::vector<uint8_t>{1});
  });
  auto next = link->wait_status_after(1, 2s);
  later.join();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->first, 2u);
  // An unreadable status keeps the previous one but still answers the request.
  b.controller.notify(code::status, {9});
  EXPECT_TRUE(link->wait_reply(code::status, 1s));
  EXPECT_EQ(link->status_count(), 2u);
}

TEST(OspreyLink, ConfigurationAndStepWords) {
  Bench b;
  auto link = b.open();
  const std::vector<uint8_t> blob(275, 0x42);
  ASSERT_TRUE(link->send_config(blob));
  EXPECT_EQ(b.controller.requests(code::config).back().payload, blob);
  const std::vector<uint64_t> words{0x0102030405060708, 0xFFFF};
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(link->write_step_words(1, 0, words, true));
  // Pushes out the log lines before the capture of stderr ends.
  ASSERT_TRUE(flush_log());
  const std::string logged = ::testing::internal::GetCapturedStderr();
  const auto sent = b.controller.requests(code::step_word);
  ASSERT_EQ(sent.size(), 2u);
  // Group 1, engine 0, offset 0 in two bytes, then the word with its lowest byte first.
  EXPECT_EQ(sent[0].payload, (std::vector<uint8_t>{1, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(sent[1].payload, (std::vector<uint8_t>{1, 0, 8, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}));
  EXPECT_NE(logged.find("osprey trig grp1 eng0: step @8 = 0x000000000000ffff"), std::string::npos) << logged;
  b.controller.update([](OspreyControllerConfig& c) { c.silent_code = code::step_word; });
  // Two requests from the first call plus two for this call's first word make four; the second
  // word is not sent after the error.
  EXPECT_EQ(link->write_step_words(0, 1, words, false).error(), OspreyLinkError::no_answer(5, 100ms));
  EXPECT_EQ(b.controller.requests(code::step_word).size(), 4u);  // the first word and its resend only
}

TEST(OspreyLink, OutputBitmapNeedsAPayloadButIsFiledAnyway) {
  Bench b;
  auto link = b.open();
  b.controller.notify(code::output_ready, {});
  EXPECT_TRUE(link->wait_reply(code::output_ready, 1s));
  EXPECT_EQ(link->bitmap().count, 0u);
  EXPECT_FALSE(link->bitmap().last);
  b.controller.notify(code::output_ready, {0b101});
  EXPECT_TRUE(link->wait_reply(code::output_ready, 1s));
  EXPECT_EQ(link->bitmap().count, 1u);
  EXPECT_EQ(link->bitmap().last, 0b101);
}

TEST(OspreyLink, WaitForTheCores) {
  testing::FakeClock clock;
  {
    // Three polls find the cores not started and the fourth finds them running, hence four
    // requests.
    Bench b({.core_start_after = 3});
    auto link = OspreyLink::open(b.host, kSerial, clock).value();
    auto status = link->wait_cores_started(15s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(cores_started(*status));
    EXPECT_EQ(b.controller.requests(code::status).size(), 4u);
  }
  {
    // Here the cores don't start, so the 15 s run out, on the fake clock and not in real time.
    Bench never({.core_start_after = -1});
    auto link = OspreyLink::open(never.host, kSerial, clock).value();
    auto status = link->wait_cores_started(15s);
    ASSERT_TRUE(status);  // the last status seen: the caller finds the cores not started
    EXPECT_FALSE(cores_started(*status));
  }
  {
    Bench silent({.silent = true});
    auto link = OspreyLink::open(silent.host, kSerial, clock).value();
    // The error carries the whole limit of 1 s, not the 100 ms of a single poll.
    EXPECT_EQ(link->wait_cores_started(1s).error(), OspreyLinkError::no_answer(7, 1s));
  }
}

TEST(OspreyLink, OpenRetryingRetriesOnlyBusyControllers) {
  testing::FakeClock clock;
  using sim::usb::SimUsbCall;
  // Makes the first count opens fail as busy. Five failures leave the sixth and last attempt to
  // succeed; six use up every attempt.
  const auto busy = [](int count) {
    SimUsbFault f{.call = SimUsbCall::open, .count = count};
    f.usb_error = {sim::usb::kBusy, std::nullopt};
    return f;
  };
  {
    Bench b({}, {busy(5)});
    EXPECT_TRUE(OspreyLink::open_retrying(b.host, kSerial, clock));
  }
  {
    Bench b({}, {busy(6)});
    auto link = OspreyLink::open_retrying(b.host, kSerial, clock);
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error(), OspreyLinkError::usb(sim::usb::kBusy));
  }
  {
    SimUsbHost empty;
    const auto before = clock.slept;
    // A missing controller isn't retryable, so the fake clock must show no added sleep.
    EXPECT_EQ(OspreyLink::open_retrying(empty, kSerial, clock).error(), OspreyLinkError::not_found(kSerial));
    EXPECT_EQ(clock.slept, before);
  }
  {
    Bench silent({.silent = true});
    // The open works and the ping fails, which isn't retried; code 8 is the ping.
    EXPECT_EQ(OspreyLink::open_retrying(silent.host, kSerial, clock).error(), OspreyLinkError::no_answer(8, 500ms));
  }
}

// The interface has one owner: an open made while the hot-plug status read
// holds it waits for the read to let go instead of failing "Resource busy";
// a status read never waits for an owner.
TEST(OspreyLink, AnOpenWaitsForTheInterfaceAndAStatusReadDoesNot) {
  Bench b;
  auto held = OspreyLink::open(b.host, kSerial, Clock::system(), 0ms);  // as the scan opens it
  ASSERT_TRUE(held) << held.error().text();
  // Filled by the opener thread and read only after the join, which orders the two accesses.
  std::optional<Result<OspreyLinkRef, OspreyLinkError>> opened;
  std::thread opener([&] { opened.emplace(OspreyLink::open(b.host, kSerial)); });
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(OspreyLink::open(b.host, kSerial, Clock::system(), 0ms).error(), OspreyLinkError::usb(sim::usb::kBusy));
  // Drops the last reference: the destructor joins the receive thread and the lease goes back,
  // which lets the opener in.
  held->reset();
  opener.join();
  ASSERT_TRUE(*opened) << opened->error().text();
  EXPECT_TRUE((**opened)->ping(500ms));
  EXPECT_EQ(b.host.open_interfaces(), 1);
}

}  // namespace
}  // namespace quarvel::hw::osprey
