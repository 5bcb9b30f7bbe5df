/*
 * Runs the flash operations against a simulated chip reached through the real Plover bus code. The
 * fake port turns command words into calls on the flash model and holds answers back until the bus
 * drains them, so framing and timeouts are exercised as well. The fixture owns one clock, port and
 * bus; tests needing another chip rebuild the port and bus together, then probe again. Waits are
 * measured on the fake clock, and results are checked both through the operations and by peeking
 * into the model.
 */
#include "hw/spiflash/flash.h"

#include <gtest/gtest.h>

#include <deque>

#include "hw/plover/flash_bus.h"
#include "hw/transports/ftdi/fake_clock.h"
#include "sim/ftdi/spi_flash_model.h"

namespace quarvel::hw::spiflash {
namespace {

using namespace std::chrono_literals;
using plover::PloverFlashBus;
using plover::PloverPort;
using testing::FakeClock;

// The Plover's serial link with a flash behind it: command words go to the
// flash model, answered exchanges come back as three bytes.
class FakePloverPort final : public PloverPort {
 public:
  explicit FakePloverPort(sim::SpiFlashConfig config) : flash(config) {}
  // Each argument is handled as its own command word, so a failure can strike halfway through a
  // list, with the earlier words already carried out.
  Result<void, std::string> send_commands(uint8_t command, const std::vector<uint32_t>& arguments) override {
    for (uint32_t a : arguments) {
      // Counts command words, not calls: 0 fails the very next word, 2 lets two through first. The
      // count then goes negative, so later words succeed again.
      if (fail_after-- == 0) return err(std::string("serial port: broken pipe"));
      if (command == 10 && a == 2) flash.select();
      if (command == 10 && a == 3) {
        if (fail_deselect) return err(std::string("serial port: deselect failed"));
        flash.deselect();
      }
      if (command == 11) {
        uint8_t in = flash.exchange(static_cast<uint8_t>(a & 0xFF));
        // The flash is clocked whether or not an answer is asked for. Only words with bit 8 set
        // use up the answering budget, and the byte shifted out sits in the middle of the three,
        // where PloverFlashBus::exchange picks it up.
        if ((a & 0x100) && answering-- > 0) pending.insert(pending.end(), {0xAA, in, 0x55});
      }
    }
    return {};
  }
  Result<void, std::string> clear_input() override {
    pending.clear();
    answer_.clear();
    return {};
  }
  // Answers reach the buffer only here, so an exchange that never drains would see nothing.
  Result<void, std::string> drain() override {
    answer_.insert(answer_.end(), pending.begin(), pending.end());
    pending.clear();
    return {};
  }
  const std::vector<uint8_t>& answer() const override { return answer_; }

  sim::SpiFlashModel flash;
  std::deque<uint8_t> pending;
  int64_t answering = INT64_MAX;
  int64_t fail_after = INT64_MAX;
  bool fail_deselect = false;

 private:
  std::vector<uint8_t> answer_;
};

struct Flash : ::testing::Test {
  FakeClock clock;
  std::unique_ptr<FakePloverPort> port;
  std::unique_ptr<PloverFlashBus> bus;
  // The bus keeps a reference to the port, so the two are replaced together. The clock is kept,
  // and its slept total carries over unless a test resets it.
  void with(sim::SpiFlashConfig c) {
    port = std::make_unique<FakePloverPort>(c);
    bus = std::make_unique<PloverFlashBus>(*port, clock);
  }
  // A failed probe is recorded but does not stop the test, which goes on with a default chip of
  // capacity 0.
  SpiFlashChip chip() {
    auto c = probe(*bus);
    EXPECT_TRUE(c) << c.error().message();
    return c.value_or(SpiFlashChip{});
  }
  void SetUp() override { with({}); }
};

// Both callbacks are empty and total is 0, so erase and program must not call or divide by them
// unchecked.
FlashProgress no_progress() { return {}; }

TEST_F(Flash, PartTable) {
  with({.manufacturer = 0xEF, .capacity_code = 0x16});
  // Fields not named here keep their defaults, so the comparison also covers the page and sector
  // sizes and the three-byte opcodes.
  EXPECT_EQ(chip(), (SpiFlashChip{.capacity = 0x800000, .manufacturer = 0xEF, .capacity_code = 0x16}));
  with({.manufacturer = 0x9D, .capacity_code = 0x18, .capacity = 0x2000000});
  // Three address bytes reach 0x1000000 bytes, half of this part, hence the fourth address byte
  // and the different opcodes.
  EXPECT_EQ(chip(), (SpiFlashChip{.capacity = 0x2000000, .manufacturer = 0x9D, .capacity_code = 0x18, .address_bytes = 4,
                                  .read_opcode = 0x13, .program_opcode = 0x12, .erase_opcode = 0x21}));
  with({.manufacturer = 0x62, .capacity_code = 0x12, .capacity = 0x40000});
  EXPECT_EQ(chip().capacity, 0x40000u);
}

TEST_F(Flash, IdentificationGivesUpAfter300Attempts) {
  struct Case {
    sim::SpiFlashConfig config;
    const char* message;
  };
  const Case cases[] = {
      {{.manufacturer = 0xC2, .capacity_code = 0x19}, "SPI flash 0xc2/0x19 is not one this build knows"},
      {{.absent = true, .absent_answer = 0xFF}, "no SPI flash answered on the device's configuration bus"},
      {{.absent = true, .absent_answer = 0x00}, "no SPI flash answered on the device's configuration bus"},
  };
  for (const auto& c : cases) {
    with(c.config);
    // The clock is shared by all three cases, so the total restarts for each.
    clock.slept = {};
    auto r = probe(*bus);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
    // 300 attempts: a 1 ms pause after each and the two 2 ms settles.
    EXPECT_EQ(clock.slept, 300 * 5ms);
  }
}

TEST_F(Flash, ReadyPollsUntilTheBusyBitClears) {
  with({.busy_polls = 3});
  auto c = chip();
  ASSERT_TRUE(erase(c, *bus, 0, 1, no_progress()));
  // The erase left the flash busy for three status reads: the first round's
  // pair and the second round's first read.
  EXPECT_EQ(port->flash.erase_count(), 1u);
  ASSERT_TRUE(program(c, *bus, 0, {1, 2}, true, no_progress()));
  EXPECT_EQ(port->flash.peek(0, 2), (std::vector<uint8_t>{1, 2}));
}

TEST_F(Flash, StuckBusyBitEndsAfterFiveSeconds) {
  with({.stuck_busy = true});
  chip();
  // Cleared after the probe, so that only the waits of wait_ready are measured.
  clock.slept = {};
  auto r = wait_ready(*bus);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "the SPI flash stayed busy for more than 5s");
  EXPECT_GE(clock.slept, 5s);
  EXPECT_LT(clock.slept, 5s + 10ms);
}

TEST_F(Flash, EraseCoversEverySectorTheRangeTouches) {
  struct Case {
    uint32_t start, length;
    std::vector<uint32_t> erased;
  };
  // The first range ends at 10000, inside the sector at 8192, so three sectors go. Byte 4095 is
  // the last of sector 0 and 4096 the first of the next. An empty range erases nothing, even from
  // the middle of a sector.
  const Case cases[] = {{0, 10000, {0, 4096, 8192}}, {4095, 1, {0}}, {4096, 1, {4096}}, {100, 0, {}}};
  for (const auto& c : cases) {
    with({});
    // A zero at the start of each sector marks it: only an erase can bring it back to 0xFF.
    for (uint32_t s : {0u, 4096u, 8192u, 12288u}) port->flash.poke(s, {0x00});
    ASSERT_TRUE(erase(chip(), *bus, c.start, c.length, no_progress()));
    std::vector<uint32_t> erased;
    for (uint32_t s : {0u, 4096u, 8192u, 12288u})
      if (port->flash.peek(s, 1)[0] == 0xFF) erased.push_back(s);
    EXPECT_EQ(erased, c.erased) << c.start << "+" << c.length;
    EXPECT_EQ(port->flash.erase_count(), c.erased.size());
  }
}

TEST_F(Flash, ProgramInPagesWithProgress) {
  std::vector<uint8_t> image(600);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
  std::vector<ProgressRecord> seen;
  FlashProgress p{nullptr, [&](const ProgressRecord& r) { seen.push_back(r); }, "writing", 600};
  auto c = chip();
  ASSERT_TRUE(program(c, *bus, 0, image, false, p));
  // Programming runs from 265 to 1000 thousandths, counted at the start of each page: 265 + 256 *
  // 735 / 600 gives 578 and 265 + 512 * 735 / 600 gives 892, both rounded down. The last report
  // therefore stays below 1000.
  EXPECT_EQ(seen, (std::vector<ProgressRecord>{{"writing", 265}, {"writing", 578}, {"writing", 892}}));
  EXPECT_EQ(port->flash.program_count(), 3u);
  EXPECT_EQ(port->flash.peek(0, 600), image);
  EXPECT_TRUE(verify(c, *bus, 0, image));

  // Erase progress runs up to 265 thousandths.
  seen.clear();
  FlashProgress e{nullptr, [&](const ProgressRecord& r) { seen.push_back(r); }, "erasing", 10000};
  ASSERT_TRUE(erase(c, *bus, 0, 10000, e));
  // Counted from each sector's start: 4096 * 265 / 10000 is 108 and 8192 * 265 / 10000 is 217,
  // rounded down.
  EXPECT_EQ(seen, (std::vector<ProgressRecord>{{"erasing", 0}, {"erasing", 108}, {"erasing", 217}}));
}

TEST_F(Flash, CancelStopsBeforeTheNextSectorOrPage) {
  auto c = chip();
  int asked = 0;
  // Says no three times and yes on the fourth question. Three finished sectors, and later three
  // pages, show that the question comes once before each.
  FlashProgress p{[&] { return ++asked > 3; }, nullptr, "erasing", 0x7FF000};
  auto r = erase(c, *bus, 0, 0x7FF000, p);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "firmware update cancelled");
  EXPECT_EQ(port->flash.erase_count(), 3u);

  asked = 0;
  r = program(c, *bus, 0, std::vector<uint8_t>(4096, 0), false, p);
  EXPECT_EQ(r.error().kind, SpiFlashError::Kind::Cancelled);
  EXPECT_EQ(port->flash.program_count(), 3u);
}

TEST_F(Flash, ImagesStayBelowTheRecoveryRecordAndInsideThePart) {
  auto c = chip();
  // The sector that holds the recovery record is never erased for an image.
  auto r = erase(c, *bus, 0, 0x7FF001, no_progress());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, SpiFlashError::Kind::TooLarge);
  EXPECT_EQ(port->flash.erase_count(), 0u);
  // Ends exactly at 0x7FF000, where the record's sector begins, so it is still allowed.
  EXPECT_TRUE(erase(c, *bus, 0x7FE000, 0x1000, no_progress()));
  // 0x7FFE00 + 512 is 0x800000, or 8388608, past the limit of 0x7FF000, or 8384512. The refusal
  // comes before any page is written.
  auto p = program(c, *bus, 0x7FFE00, std::vector<uint8_t>(512, 0), false, no_progress());
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message(),
            "the firmware image does not fit the SPI flash: it ends at byte 8388608 of the 8384512 it may use");
  EXPECT_EQ(port->flash.program_count(), 0u);

  with({.manufacturer = 0x62, .capacity_code = 0x12, .capacity = 0x40000});
  auto small = chip();
  // This part ends far below the recovery record, so its own capacity is the limit: 0x40000 bytes
  // fit and one more does not.
  EXPECT_FALSE(program(small, *bus, 0, std::vector<uint8_t>(0x40001, 0), false, no_progress()));
  EXPECT_TRUE(program(small, *bus, 0, std::vector<uint8_t>(0x40000, 0xFF), false, no_progress()));
}

TEST_F(Flash, VerifyFindsTheFirstWrongByte) {
  auto c = chip();
  std::vector<uint8_t> image(300, 0x5A);
  ASSERT_TRUE(program(c, *bus, 0, image, true, no_progress()));
  // Byte 290 lies in the second page-sized read, at offset 34. The error must give the flash
  // address, 0x122, not the offset within that read.
  port->flash.poke(290, {0x00});
  auto v = verify(c, *bus, 0, image);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message(), "the SPI flash does not read back the image written (byte 0x122)");
}

TEST(FlashPad, WholeBlockMoreAlways) {
  EXPECT_EQ(pad_image(std::vector<uint8_t>(600, 1), 256).size(), 768u);
  // 512 is already two whole blocks and still gains a third; an empty image likewise becomes one
  // block of zeros.
  EXPECT_EQ(pad_image(std::vector<uint8_t>(512, 1), 256).size(), 768u);
  EXPECT_EQ(pad_image({}, 256), std::vector<uint8_t>(256, 0));
  auto p = pad_image({1, 2, 3}, 4);
  EXPECT_EQ(p, (std::vector<uint8_t>{1, 2, 3, 0}));
}

TEST_F(Flash, RecoveryRecordCheckedAndRestored) {
  auto c = chip();
  auto written = write_image(c, *bus, true);
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_TRUE(*written);
  EXPECT_EQ(port->flash.peek(kRecoveryAddress, 32), recovery_record());
  EXPECT_EQ(port->flash.erase_count(), 1u);

  auto again = write_image(c, *bus, true);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  // Counts unchanged since the first call: a record already in place costs neither an erase nor a
  // program.
  EXPECT_EQ(port->flash.erase_count(), 1u);
  EXPECT_EQ(port->flash.program_count(), 1u);

  // Without erase, over bits that cannot be set again: read back wrong.
  with({});
  port->flash.poke(kRecoveryAddress, std::vector<uint8_t>(32, 0x00));
  auto stuck = write_image(chip(), *bus, false);
  ASSERT_FALSE(stuck);
  // A record that does not take ends as Busy here, not as Mismatch.
  EXPECT_EQ(stuck.error().kind, SpiFlashError::Kind::Busy);
}

TEST_F(Flash, LinkFailures) {
  // The flash still receives every byte, but no answer comes back, so the exchange runs into its
  // 500 ms deadline.
  port->answering = 0;
  auto r = probe(*bus);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "device link: The device stopped answering its configuration link during the update.");

  with({});
  auto c = chip();
  // Set after the probe, which has to deselect too. Select and the data byte succeed, so write
  // must pass on the error of its last step.
  port->fail_deselect = true;
  auto w = write(*bus, {0x06});
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().message(), "device link: serial port: deselect failed");

  with({});
  c = chip();
  port->fail_after = 0;
  auto e = erase(c, *bus, 0, 1, no_progress());
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "device link: serial port: broken pipe");
}

}  // namespace
}  // namespace quarvel::hw::spiflash
