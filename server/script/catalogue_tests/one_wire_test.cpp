// The catalogue's 1-Wire decoder against generated bus traffic of known
// content: clean transactions at two sample rates and both speeds, and the
// faults of real captures (no presence pulse, a bad ROM CRC, glitches,
// noise, a capture cut in a slot, a reset or a presence window).
#include <cmath>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "script/catalogue_tests/catalogue_support.h"

namespace quarvel::script::catalogue_test::one_wire {
namespace {

using ::testing::ElementsAreArray;
using test_support::gui_value;

// Bytes stand in the order they are sent. The decoder's text prints the first byte, then the next
// six reversed, so 1C B8 01 00 00 00 reads 00000001B81C.
const std::vector<int> kRom = {0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xA2};  // CRC 0xA2 is right

// A master and one device on the bus, timed in microseconds.
struct Bus {
  Line line{true};
  // Samples per microsecond, 10 at 10 MHz; it may be fractional, so us() rounds each duration to
  // the nearest sample.
  double spu;
  // Sets the timing of the resets and bits that follow. Nothing in Bus changes it, so the traffic
  // must switch it where the real devices would change speed.
  bool od = false;
  explicit Bus(double rate) : spu(rate / 1e6) {}
  uint64_t us(double u) const { return static_cast<uint64_t>(std::llround(u * spu)); }
  void idle(double u) { line.hold(true, us(u)); }
  // The time after the low part is the same with or without a device: 30 + 120 + 330 = 480 µs in
  // standard speed, 3 + 12 + 35 = 50 µs in overdrive. The next slot therefore starts at the same
  // place either way.
  void reset(bool present) {
    const double low = od ? 60 : 500, wait = od ? 3 : 30, len = od ? 12 : 120, after = od ? 50 : 480;
    line.hold(false, us(low));
    if (present) {
      line.hold(true, us(wait));
      line.hold(false, us(len));
      line.hold(true, us(after - wait - len));
    } else {
      line.hold(true, us(after));
    }
  }
  void bit(int b) {
    // Only the length of the low part tells a 1 from a 0, and written and read slots are drawn
    // alike, so this serves both the master's and the device's bits.
    const double slot = od ? 10 : 70, low = b ? (od ? 1 : 6) : (od ? 8 : 64);
    line.hold(false, us(low));
    // The recovery time is added to the slot, so standard bits repeat every 72 µs and overdrive
    // bits every 11 µs. The bus is left high, and a following idle just lengthens that level
    // without a new edge.
    line.hold(true, us(slot - low + (od ? 1 : 2)));
  }
  void byte(int v) {
    // The least significant bit goes first: 0xCC is sent as 0, 0, 1, 1, 0, 0, 1, 1.
    for (int i = 0; i < 8; ++i) bit((v >> i) & 1);
  }
  void bytes(const std::vector<int>& v) {
    for (int b : v) byte(b);
  }
  // One device answering a search: the bit, its complement, then the
  // master's choice of the same bit.
  void search(const std::vector<int>& rom) {
    // Each of the 64 ROM bits takes three slots, 192 in all. With a single device the answers
    // never conflict, so the master's choice equals the device's bit.
    for (int i = 0; i < 64; ++i) {
      const int b = (rom[i / 8] >> (i % 8)) & 1;
      bit(b);
      bit(!b);
      bit(b);
    }
  }
};

std::string info(int resets, int presence, int missing, int bytes, int crc, int bad) {
  return "[info] 1-Wire: " + std::to_string(resets) + " reset(s), " + std::to_string(presence) +
         " presence pulse(s), " + std::to_string(missing) + " missing presence pulse(s), " + std::to_string(bytes) +
         " byte(s), " + std::to_string(crc) + " ROM CRC error(s), " + std::to_string(bad) + " bad pulse(s)";
}

// Takes every pulse of one sample: a glitch filter that lets them through
// shows them as slots or splits the pulses they fall in.
void sprinkle_glitches(Line& l, uint64_t margin, int count, uint32_t seed) {
  // The fixed seed makes the same glitches on every run, so a failure can be repeated.
  uint32_t x = seed;
  const uint64_t end = l.at;
  for (int n = 0; n < count; ++n) {
    x = x * 1664525u + 1013904223u;
    // The high bits of the generator are used because its low bits repeat after short cycles. The
    // line must be longer than two margins, or the unsigned divisor would be zero or wrap round.
    const uint64_t at = margin + (x >> 8) % (end - 2 * margin);
    bool near = false;
    // The distance is tested with sums because unsigned subtraction would wrap near 0. Edges of
    // earlier glitches count too, so glitches also keep apart from each other, and a position that
    // is too close is dropped, not drawn again: count is an upper limit.
    for (const auto& e : l.edges)
      if (e.first + margin > at && e.first < at + margin) near = true;
    if (!near) l.glitch(at, 1);
  }
}

struct Case {
  const char* name;
  double rate;
  int speed;  // form index: 0 standard, 1 overdrive
  std::function<void(Bus&)> traffic;
  // Positions are left out, so the same expectations hold for different sample rates and for noisy
  // lines.
  std::vector<std::pair<std::string, int>> items;  // first text, emphasis
  std::vector<int> bytes;
  std::string log;  // the summary line
  uint64_t cut = 0;  // the capture ends here when not 0 (µs)
};

// The table is built on the first call and lives until the program ends, so references into it
// stay valid.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"read ROM then data at 10 MHz", 10e6, 0,
       [](Bus& b) {
         b.idle(100);
         b.reset(true);
         b.byte(0x33);
         b.bytes(kRom);
         b.bytes({0xBE, 0x12});
       },
       {{"Reset", 0}, {"Presence pulse", 0}, {"ROM command: Read ROM (0x33)", 0},
        {"ROM code 02-00000001B81C, CRC 0xA2 ok", 1}, {"Data 0xBE", 0}, {"Data 0x12", 0}},
       {0x33, 0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xA2, 0xBE, 0x12},
       info(1, 1, 0, 11, 0, 0)},
      {"the same at 2 MHz", 2e6, 0,
       [](Bus& b) {
         b.idle(100);
         b.reset(true);
         b.byte(0x33);
         b.bytes(kRom);
         b.bytes({0xBE, 0x12});
       },
       {{"Reset", 0}, {"Presence pulse", 0}, {"ROM command: Read ROM (0x33)", 0},
        {"ROM code 02-00000001B81C, CRC 0xA2 ok", 1}, {"Data 0xBE", 0}, {"Data 0x12", 0}},
       {0x33, 0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xA2, 0xBE, 0x12},
       info(1, 1, 0, 11, 0, 0)},
      {"match ROM with a bad CRC", 10e6, 0,
       [](Bus& b) {
         b.idle(50);
         b.reset(true);
         b.byte(0x55);
         auto rom = kRom;
         // The first seven bytes are unchanged, so the computed CRC is still 0xA2 and only the
         // received one differs.
         rom[7] = 0xA3;
         b.bytes(rom);
         b.byte(0x44);
       },
       {{"Reset", 0}, {"Presence pulse", 0}, {"ROM command: Match ROM (0x55)", 0},
        {"ROM code 02-00000001B81C, CRC error: received 0xA3, computed 0xA2", 3}, {"Data 0x44", 0}},
       {0x55, 0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xA3, 0x44},
       info(1, 1, 0, 10, 1, 0)},
      {"a reset nobody answers, then one that is answered", 10e6, 0,
       [](Bus& b) {
         b.idle(50);
         // The bus stays high for the whole presence window. The command after it must still be
         // decoded as a ROM command, since the reset alone fixes the byte boundaries.
         b.reset(false);
         b.byte(0xCC);
         b.reset(true);
         b.bytes({0xCC, 0x44});
       },
       {{"Reset", 0}, {"No presence pulse", 3}, {"ROM command: Skip ROM (0xCC)", 0}, {"Reset", 0},
        {"Presence pulse", 0}, {"ROM command: Skip ROM (0xCC)", 0}, {"Data 0x44", 0}},
       {0xCC, 0xCC, 0x44},
       info(2, 1, 1, 3, 0, 0)},
      {"overdrive after an overdrive skip ROM, standard again after a long reset", 10e6, 0,
       [](Bus& b) {
         b.idle(50);
         b.reset(true);
         b.byte(0x3C);
         // The switch comes after the command, which is itself sent at standard speed; only the
         // bytes behind it are fast.
         b.od = true;
         b.byte(0xBE);
         b.reset(true);
         b.bytes({0xCC, 0x4E});
         // Switching back before the reset gives it the 500 µs low part that returns the bus to
         // standard speed; the 60 µs reset above keeps overdrive.
         b.od = false;
         b.reset(true);
         b.byte(0xCC);
       },
       {{"Reset", 0}, {"Presence pulse", 0}, {"ROM command: Overdrive skip ROM (0x3C)", 0}, {"Data 0xBE", 0},
        {"Reset (overdrive)", 0}, {"Presence pulse", 0}, {"ROM command: Skip ROM (0xCC)", 0}, {"Data 0x4E", 0},
        {"Reset", 0}, {"Presence pulse", 0}, {"ROM command: Skip ROM (0xCC)", 0}},
       {0x3C, 0xBE, 0xCC, 0x4E, 0xCC},
       info(3, 3, 0, 5, 0, 0)},
      {"overdrive match ROM: the ROM code already fast", 10e6, 0,
       [](Bus& b) {
         b.idle(50);
         b.reset(true);
         b.byte(0x69);
         b.od = true;
         // Unlike the skip command, this one is followed by a ROM code, so the new speed must
         // apply from its very first bit.
         b.bytes(kRom);
         b.byte(0x44);
       },
       {{"Reset", 0}, {"Presence pulse", 0}, {"ROM command: Overdrive match ROM (0x69)", 0},
        {"ROM code 02-00000001B81C, CRC 0xA2 ok", 1}, {"Data 0x44", 0}},
       {0x69, 0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xA2, 0x44},
       info(1, 1, 0, 10, 0, 0)},
      {"overdrive speed chosen in the form", 10e6, 1,
       [](Bus& b) {
         b.od = true;
         b.idle(20);
         b.reset(true);
         b.bytes({0xCC, 0x5A});
       },
       {{"Reset (overdrive)", 0}, {"Presence pulse", 0}, {"ROM command: Skip ROM (0xCC)", 0}, {"Data 0x5A", 0}},
       {0xCC, 0x5A},
       info(1, 1, 0, 2, 0, 0)},
      {"search ROM with one device", 10e6, 0,
       [](Bus& b) {
         b.idle(50);
         b.reset(true);
         b.byte(0xF0);
         b.search(kRom);
       },
       {{"Reset", 0}, {"Presence pulse", 0}, {"ROM command: Search ROM (0xF0)", 0},
        {"Search ROM found 02-00000001B81C, CRC 0xA2 ok", 1}},
       {0xF0},
       info(1, 1, 0, 1, 0, 0)},
      {"a capture that begins inside a transaction: bytes only from the first reset on", 10e6, 0,
       [](Bus& b) {
         b.idle(10);
         b.byte(0x44);
         // One byte and this bit make the 9 slots that are reported together without being split
         // into bytes.
         b.bit(1);
         b.reset(true);
         b.byte(0xCC);
       },
       {{"9 time slot(s) before the first reset: byte boundaries unknown", 2}, {"Reset", 0}, {"Presence pulse", 0},
        {"ROM command: Skip ROM (0xCC)", 0}},
       {0xCC},
       info(1, 1, 0, 1, 0, 0)},
      {"a low pulse that is neither slot nor reset", 10e6, 0,
       [](Bus& b) {
         b.idle(50);
         b.reset(true);
         b.byte(0xCC);
         b.bit(1);
         // 250 µs lies between the 64 µs of a 0 bit and the 500 µs of a reset. The pulse ends the
         // byte begun by the single bit above, and the next slot starts a new byte, so 0x44 is
         // read whole.
         b.line.hold(false, b.us(250));
         b.idle(10);
         b.byte(0x44);
       },
       {{"Reset", 0}, {"Presence pulse", 0}, {"ROM command: Skip ROM (0xCC)", 0}, {"1 bit of a byte: 0b1", 2},
        {"Low pulse of 250 \xC2\xB5s: neither a time slot nor a reset", 2}, {"Data 0x44", 0}},
       {0xCC, 0x44},
       info(1, 1, 0, 2, 0, 1)},
      {"a capture that ends inside a slot", 10e6, 0,
       [](Bus& b) {
         b.idle(50);
         b.reset(true);
         b.byte(0xCC);
         b.bit(1);
         b.bit(1);
         b.bit(0);
         // The line ends low, so the length of this slot is unknown and it yields no bit. The
         // three bits before it are shown with the latest on the left: 1, 1, 0 becomes 0b011.
         b.line.hold(false, b.us(30));
       },
       {{"Reset", 0}, {"Presence pulse", 0}, {"ROM command: Skip ROM (0xCC)", 0}, {"3 bits of a byte: 0b011", 2},
        {"Time slot cut by the end of the capture", 2}},
       {0xCC},
       info(1, 1, 0, 1, 0, 0)},
      {"a capture that ends inside a reset", 10e6, 0,
       [](Bus& b) {
         b.idle(50);
         b.reset(true);
         b.byte(0xCC);
         // The low part is already long enough for a reset, so the summary counts it as the second
         // one although the bus never rises again.
         b.line.hold(false, b.us(600));
       },
       {{"Reset", 0}, {"Presence pulse", 0}, {"ROM command: Skip ROM (0xCC)", 0},
        {"Reset (cut by the end of the capture)", 2}},
       {0xCC},
       info(2, 1, 0, 1, 0, 0)},
      {"a capture that ends before the master looks for presence", 10e6, 0,
       [](Bus& b) {
         b.idle(50);
         b.line.hold(false, b.us(500));
         // The line stops 20 µs into the window, before a device answering after 30 µs could be
         // seen, so the summary must not count a missing presence pulse.
         b.idle(20);
       },
       {{"Reset", 0}, {"Presence window cut by the end of the capture", 2}},
       {},
       info(1, 0, 0, 0, 0, 0)},
      {"a capture that ends inside the presence pulse", 10e6, 0,
       [](Bus& b) {
         b.idle(50);
         b.line.hold(false, b.us(500));
         b.idle(30);
         // Half of a 120 µs presence pulse is enough to count it as present.
         b.line.hold(false, b.us(60));
       },
       {{"Reset", 0}, {"Presence pulse (cut by the end of the capture)", 2}},
       {},
       info(1, 1, 0, 0, 0, 0)},
  };
  return all;
}

// The default channel 1 matches expect_decoded, which puts the bus second; a test with a single
// store must pass 0.
std::vector<GuiItem> form(double rate, int speed, int ch = 1) {
  ScriptContext ctx;
  ctx.channel_count = 2;
  ctx.sample_rate = static_cast<uint64_t>(rate);
  auto f = fill(script("one_wire.js"), GuiKind::decoder, ctx,
                {{"ch", std::to_string(ch)}, {"speed", std::to_string(speed)}});
  EXPECT_EQ(f.refusal, "");
  return f.items;
}

void expect_decoded(const Case& c, Line line, const std::string& what) {
  test_support::Harness h;
  // Channel 0 is a flat high line of the same length, so a decoder that read the wrong channel
  // would find no traffic.
  h.stores.push_back(test_support::store_of({{0, true}}, line.at));
  h.stores.push_back(test_support::store_of(line.edges, line.at));
  ASSERT_EQ(decode_finished(h, script("one_wire.js"), form(c.rate, c.speed), static_cast<uint64_t>(c.rate)), "");
  std::vector<std::pair<std::string, int>> got;
  for (const auto& it : items_of(*h.output)) got.emplace_back(it.text, it.emphasis);
  EXPECT_THAT(got, ElementsAreArray(c.items)) << what;
  EXPECT_THAT(bytes_of(*h.output), ElementsAreArray(c.bytes)) << what;
  // This must stop the function, because back() on an empty log is undefined.
  ASSERT_FALSE(h.log.empty()) << what;
  EXPECT_EQ(h.log.back(), c.log) << what;
  // The summary has to be the only line, so a stray warning fails the case as well.
  EXPECT_EQ(h.log.size(), 1u) << what;
}

TEST(OneWireDecoder, DecodesEachCaseExactly) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    Bus b(c.rate);
    c.traffic(b);
    expect_decoded(c, b.line, "clean");
  }
}

// Pulses of one sample anywhere away from the real edges change nothing.
TEST(OneWireDecoder, OneSampleGlitchesAndNoiseAreNotPulses) {
  for (const auto& c : cases()) {
    if (c.rate < 10e6) continue;  // at 2 MHz a sample is as long as a short slot
    SCOPED_TRACE(c.name);
    Bus b(c.rate);
    c.traffic(b);
    Line noisy = b.line;
    // The margin of 1 µs is 10 samples here. The low part of an overdrive 1 is just as long, so no
    // glitch can land inside it and the traffic keeps its meaning.
    sprinkle_glitches(noisy, b.us(1), 40, 7);
    expect_decoded(c, noisy, "noisy");
  }
}

TEST(OneWireDecoder, ItemsCoverTheirPulsesAndSlots) {
  Bus b(10e6);
  b.idle(100);
  b.reset(true);
  b.byte(0xCC);
  test_support::Harness h;
  h.stores.push_back(test_support::store_of(b.line.edges, b.line.at));
  ScriptContext ctx;
  ctx.channel_count = 1;
  ctx.sample_rate = 10'000'000;
  auto f = fill(script("one_wire.js"), GuiKind::decoder, ctx, {{"ch", "0"}});
  ASSERT_EQ(decode_finished(h, script("one_wire.js"), f.items, 10'000'000), "");
  // reset 1000..6000, presence 6300..7500, slots of 72 µs from 10800 on; the
  // byte's last slot is drawn over its nominal 60 µs.
  EXPECT_THAT(items_of(*h.output), ElementsAreArray(std::vector<ItemView>{
                                       {1000, 6000, "Reset", 0},
                                       {6300, 7500, "Presence pulse", 0},
                                       {10800, 10800 + 7 * 720 + 600, "ROM command: Skip ROM (0xCC)", 0}}));
  auto items = h.output->items_from(INT64_MIN, INT64_MAX, 0);
  ASSERT_EQ(items.size(), 3u);
  // The count is checked before the points are indexed; a byte must carry one point for each of
  // its bits.
  ASSERT_EQ(items[2].points.size(), 8u);
  EXPECT_EQ(items[2].points[0], (ItemPoint{10800 + 150, 0}));  // 0xCC: bit 0 is 0, read 15 µs in
  EXPECT_EQ(items[2].points[2], (ItemPoint{10800 + 2 * 720 + 150, 1}));
}

// A capture that grows while it is decoded gives the same items as the
// finished capture, however its pieces fall.
TEST(OneWireDecoder, GrowingCaptureDecodesAsTheFinishedOne) {
  const Case& c = cases()[0];
  Bus b(c.rate);
  c.traffic(b);
  const auto& edges = b.line.edges;
  test_support::Harness h;
  auto store = TrsStore::create();
  auto w = store->writer();
  h.stores.push_back(store);
  h.live = true;
  auto run = run_decoder(h.inputs(script("one_wire.js"), form(c.rate, c.speed, 0), static_cast<uint64_t>(c.rate)));
  ASSERT_TRUE(run) << run.error();
  // Cuts inside the reset, the presence window, a slot and the ROM code.
  std::vector<uint64_t> upto{b.us(300), b.us(640), b.us(1150), b.us(2500), b.us(4000), b.line.at};
  // i is kept across the pieces so that each edge is pushed once. It starts at 1 because entry 0
  // is the initial level, which also makes edges[i - 1] valid before the first push.
  size_t i = 1;
  bool first = true;
  for (uint64_t u : upto) {
    for (; i < edges.size() && edges[i].first < u; ++i) w.push(edges[i].first, edges[i].second);
    // The last level is extended to the cut, so the decoder sees samples up to u even where no
    // edge falls. An edge exactly at u is left for the next piece.
    w.hold_until(u, edges[i - 1].second);
    // Publishing comes before the snapshot passed to resume, so each step is given the samples
    // just written.
    w.publish();
    ++h.generation;
    ASSERT_TRUE(run->resume(!first, snapshot_all(h.stores)));
    first = false;
  }
  // The final call brings no new samples and live is off, which is how the decoder learns that the
  // capture is complete and can write its summary.
  h.live = false;
  ASSERT_TRUE(run->resume(true, snapshot_all(h.stores)));
  for (auto& l : run->take_log()) h.log.push_back(std::move(l));
  std::vector<std::pair<std::string, int>> got;
  for (const auto& it : items_of(*h.output)) got.emplace_back(it.text, it.emphasis);
  EXPECT_THAT(got, ElementsAreArray(c.items));
  EXPECT_THAT(bytes_of(*h.output), ElementsAreArray(c.bytes));
  EXPECT_THAT(h.log, ElementsAreArray({c.log}));
}

// The limit depends on the speed: 2 MHz is enough for standard speed, as the second decoding case
// shows, but is refused for overdrive.
TEST(OneWireDecoder, FormRefusesTooLowASampleRate) {
  ScriptContext ctx;
  ctx.channel_count = 1;
  ctx.sample_rate = 500'000;
  EXPECT_EQ(fill(script("one_wire.js"), GuiKind::decoder, ctx, {}).refusal,
            "1-Wire at this speed needs a sample rate of at least 1.00 MHz.");
  ctx.sample_rate = 2'000'000;
  EXPECT_EQ(fill(script("one_wire.js"), GuiKind::decoder, ctx, {{"speed", "1"}}).refusal,
            "1-Wire at this speed needs a sample rate of at least 5.00 MHz.");
}

}  // namespace
}  // namespace quarvel::script::catalogue_test::one_wire
