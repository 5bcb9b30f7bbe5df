// The shipped I2C decoder against generated buses of known content.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "script/decoder/catalogue_test_util.h"
#include "script/decoder/clocked_loop_js.h"

namespace quarvel::script {
namespace {

using namespace quarvel::script::test_support;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// SCL and SDA, `q` samples a quarter of the clock period (times rounded to
// whole samples). SDA changes a quarter after SCL falls, or on the very
// sample SCL rises (as a slow capture sees a change shortly before the
// rise), or on the sample SCL falls (a change shortly after the fall).
enum class Coincide { none, rise, fall };

class I2cBus {
 public:
  I2cBus(double q, Coincide coincide = Coincide::none) : q_(q), coincide_(coincide) {
    scl_.emplace_back(0, true);
    sda_.emplace_back(0, true);
  }
  // The capture begins with these levels (before any other change).
  void begin_with(bool scl, bool sda) {
    scl_[0].second = scl;
    sda_[0].second = sda;
  }
  // Lines low until the bus comes up: SCL is released first, then SDA.
  void power_up(bool sda_first = false) {
    set(sda_first ? sda_ : scl_, true, t_ + q_);
    set(sda_first ? scl_ : sda_, true, t_ + 3 * q_);
    t_ += 8 * q_;
  }
  // SCL falls, as it does after the rise of a bit that was cut off.
  void scl_fall() {
    set(scl_, false, t_ + q_);
    t_ += q_;
  }
  void start() {
    set(sda_, false, t_);
    set(scl_, false, t_ + q_);
    t_ += q_;
  }
  void repeated_start() {
    set(sda_, true, coincide_ == Coincide::fall ? t_ : t_ + q_);
    set(scl_, true, t_ + 2 * q_);
    set(sda_, false, t_ + 3 * q_);
    set(scl_, false, t_ + 4 * q_);
    t_ += 4 * q_;
  }
  void stop() {
    set(sda_, false, coincide_ == Coincide::fall ? t_ : t_ + q_);
    set(scl_, true, t_ + 2 * q_);
    set(sda_, true, t_ + 3 * q_);
    t_ += 4 * q_;
  }
  void bit(bool b) {
    set(sda_, b, coincide_ == Coincide::rise ? t_ + 2 * q_ : coincide_ == Coincide::fall ? t_ : t_ + q_);
    set(scl_, true, t_ + 2 * q_);
    set(scl_, false, t_ + 4 * q_);
    t_ += 4 * q_;
  }
  // The target holds SCL low this long after its fall.
  void stretch(double samples) { t_ += samples; }
  // One-sample pulses on SDA while SCL is low: no START or STOP.
  void sda_glitch() {
    const bool level = sda_.back().second;
    set(sda_, !level, t_ + 1);
    set(sda_, level, t_ + 2);
    set(sda_, !level, t_ + 3);
    set(sda_, level, t_ + 4);
  }
  void byte(uint8_t v, bool ack) {
    for (int i = 7; i >= 0; --i) bit((v >> i) & 1);
    bit(!ack);
  }
  uint64_t now() const { return at(t_); }
  uint64_t quarter() const { return at(q_); }
  std::vector<Edges> channels() const { return {scl_, sda_}; }

 private:
  static uint64_t at(double t) { return static_cast<uint64_t>(t + 0.5); }
  static void set(Edges& e, bool level, double t) {
    if (e.back().second != level) e.emplace_back(at(t), level);
  }
  double q_;
  Coincide coincide_;
  double t_ = 8;
  Edges scl_, sda_;
};

std::vector<GuiItem> i2c_form() {
  return {gui_value("scl", GuiItemType::ch_selector, "0"), gui_value("sda", GuiItemType::ch_selector, "1")};
}

struct Op {
  enum Kind { start, restart, stop, byte, glitch, levels, power_up, sda_first, scl_fall, bits, stretch } kind;
  uint8_t value = 0;
  bool ack = true;  // levels: SDA's level; bits: their count in value's low bits, MSB first
  int count = 0;
};

struct I2cCase {
  const char* name;
  double q;
  Coincide coincide;
  std::vector<Op> ops;
  std::vector<std::string> items;
  std::vector<uint8_t> emphasis;
  std::vector<uint8_t> bytes;
  std::vector<std::string> packets;
};

const Op S{Op::start}, Sr{Op::restart}, P{Op::stop}, G{Op::glitch};
Op B(uint8_t v, bool ack = true) { return {Op::byte, v, ack}; }
// The capture begins with SCL and SDA at these levels.
Op L(bool scl, bool sda) { return {Op::levels, scl, sda}; }
const Op U{Op::power_up}, Us{Op::sda_first}, F{Op::scl_fall};
// The last `n` bits of a byte (and its ACK bit) whose beginning was not captured.
Op Bits(uint8_t v, int n) { return {Op::bits, v, true, n}; }
Op T(int samples) { return {Op::stretch, 0, true, samples}; }
const Coincide none = Coincide::none, rise = Coincide::rise, fall = Coincide::fall;

void play(I2cBus& bus, const std::vector<Op>& ops) {
  for (const Op& op : ops) {
    switch (op.kind) {
      case Op::start: bus.start(); break;
      case Op::restart: bus.repeated_start(); break;
      case Op::stop: bus.stop(); break;
      case Op::byte: bus.byte(op.value, op.ack); break;
      case Op::glitch: bus.sda_glitch(); break;
      case Op::levels: bus.begin_with(op.value != 0, op.ack); break;
      case Op::power_up: bus.power_up(); break;
      case Op::sda_first: bus.power_up(true); break;
      case Op::scl_fall: bus.scl_fall(); break;
      case Op::bits:
        for (int i = op.count - 1; i >= 0; --i) bus.bit((op.value >> i) & 1);
        break;
      case Op::stretch: bus.stretch(op.count); break;
    }
  }
}

const std::vector<I2cCase>& table_cases() {
  static const std::vector<I2cCase> cases = {
      {"7-bit write", 5, none, {S, B(0xA0), B(0x12), B(0x34), P},
       {"START", "Write 0x50 ACK", "0x12 ACK", "0x34 ACK", "STOP"}, {0, 0, 0, 0, 0}, {0x12, 0x34},
       {"W 0x50: 0x12 0x34"}},
      {"read after a repeated start, NAK ends the read", 5, none,
       {S, B(0xA0), B(0x00), Sr, B(0xA1), B(0xAB), B(0xCD, false), P},
       {"START", "Write 0x50 ACK", "0x00 ACK", "Repeated START", "Read 0x50 ACK", "0xAB ACK", "0xCD NAK", "STOP"},
       {0, 0, 0, 0, 0, 0, 0, 0}, {0x00, 0xAB, 0xCD}, {"W 0x50, R 0x50: 0x00 0xAB 0xCD"}},
      {"address NAK", 5, none, {S, B(0x46, false), P}, {"START", "Write 0x23 NAK", "STOP"}, {0, 3, 0}, {},
       {"W 0x23"}},
      {"written byte NAK, decoding goes on", 5, none, {S, B(0xA0), B(0x11, false), P, S, B(0xA0), B(0x22), P},
       {"START", "Write 0x50 ACK", "0x11 NAK", "STOP", "START", "Write 0x50 ACK", "0x22 ACK", "STOP"},
       {0, 0, 3, 0, 0, 0, 0, 0}, {0x11, 0x22}, {"W 0x50: 0x11", "W 0x50: 0x22"}},
      {"10-bit write", 4, none, {S, B(0xF4), B(0xA5), B(0x99), P},
       {"START", "10-bit address write header 0xF4 ACK", "Write 0x2A5 (10-bit) ACK", "0x99 ACK", "STOP"},
       {0, 0, 0, 0, 0}, {0x99}, {"W 0x2A5: 0x99"}},
      {"10-bit read", 4, none, {S, B(0xF4), B(0xA5), Sr, B(0xF5), B(0x01, false), P},
       {"START", "10-bit address write header 0xF4 ACK", "Write 0x2A5 (10-bit) ACK", "Repeated START",
        "Read 0x2A5 (10-bit) ACK", "0x01 NAK", "STOP"},
       {0, 0, 0, 0, 0, 0, 0}, {0x01}, {"W 0x2A5, R 0x2A5: 0x01"}},
      {"SDA glitches while SCL is low", 5, none, {S, B(0xA0), G, B(0x12), G, P},
       {"START", "Write 0x50 ACK", "0x12 ACK", "STOP"}, {0, 0, 0, 0}, {0x12}, {"W 0x50: 0x12"}},
      // Four samples a clock, SDA changing on the sample SCL rises: data, not
      // a START or STOP.
      {"four samples a clock, coincident edges", 1, rise, {S, B(0xA0), B(0x5A), B(0xFF), P},
       {"START", "Write 0x50 ACK", "0x5A ACK", "0xFF ACK", "STOP"}, {0, 0, 0, 0, 0}, {0x5A, 0xFF},
       {"W 0x50: 0x5A 0xFF"}},
      // Captures that begin with a line low: whatever comes before, the
      // first START begins decoding.
      {"power-up, both lines low, SCL released first (no STOP: nothing began)", 5, none,
       {L(0, 0), U, S, B(0xA0), B(0x12), P}, {"START", "Write 0x50 ACK", "0x12 ACK", "STOP"}, {0, 0, 0, 0}, {0x12},
       {"W 0x50: 0x12"}},
      {"power-up, both lines low, SDA released first", 5, none, {L(0, 0), Us, S, B(0xA0), B(0x12), P},
       {"START", "Write 0x50 ACK", "0x12 ACK", "STOP"}, {0, 0, 0, 0}, {0x12}, {"W 0x50: 0x12"}},
      {"SCL low at the start", 5, none, {L(0, 1), U, S, B(0x90), B(0x07), P},
       {"START", "Write 0x48 ACK", "0x07 ACK", "STOP"}, {0, 0, 0, 0}, {0x07}, {"W 0x48: 0x07"}},
      {"begins inside a byte, SCL and SDA low", 5, none, {L(0, 0), Bits(0x5, 3), Bits(0, 1), P, S, B(0xA0), B(0x34), P},
       {"START", "Write 0x50 ACK", "0x34 ACK", "STOP"}, {0, 0, 0, 0}, {0x34}, {"W 0x50: 0x34"}},
      {"begins inside a bit, SCL high and SDA low, a START follows", 4, none,
       {L(1, 0), F, Bits(0x6, 4), Bits(0, 1), Sr, B(0xA1), B(0x42, false), P},
       {"START", "Read 0x50 ACK", "0x42 NAK", "STOP"}, {0, 0, 0, 0}, {0x42}, {"R 0x50: 0x42"}},
      {"power-up at four samples a clock", 1, rise, {L(0, 0), U, S, B(0xA0), B(0x01), P},
       {"START", "Write 0x50 ACK", "0x01 ACK", "STOP"}, {0, 0, 0, 0}, {0x01}, {"W 0x50: 0x01"}},
      // 4 to 5 samples a half period, SDA changing on the sample SCL falls
      // or rises; a repeated START right after an ACK, a NAK ending a read.
      {"4-5 samples a half period, SDA on SCL's fall", 2.25, fall,
       {S, B(0xA0), B(0x00), Sr, B(0xA1), B(0x5A), B(0xC3, false), P},
       {"START", "Write 0x50 ACK", "0x00 ACK", "Repeated START", "Read 0x50 ACK", "0x5A ACK", "0xC3 NAK", "STOP"},
       {0, 0, 0, 0, 0, 0, 0, 0}, {0x00, 0x5A, 0xC3}, {"W 0x50, R 0x50: 0x00 0x5A 0xC3"}},
      {"4-5 samples a half period, SDA on SCL's rise", 2.25, rise,
       {S, B(0xA0), B(0x00), Sr, B(0xA1), B(0x5A), B(0xC3, false), P},
       {"START", "Write 0x50 ACK", "0x00 ACK", "Repeated START", "Read 0x50 ACK", "0x5A ACK", "0xC3 NAK", "STOP"},
       {0, 0, 0, 0, 0, 0, 0, 0}, {0x00, 0x5A, 0xC3}, {"W 0x50, R 0x50: 0x00 0x5A 0xC3"}},
      {"clock stretching after ACKs", 5, none, {S, B(0xA1), T(60), B(0x81), T(500), B(0x7E, false), P},
       {"START", "Read 0x50 ACK", "0x81 ACK", "0x7E NAK", "STOP"}, {0, 0, 0, 0, 0}, {0x81, 0x7E},
       {"R 0x50: 0x81 0x7E"}},
      {"clock stretching at 4-5 samples a half period, SDA on SCL's fall", 2.25, fall,
       {S, B(0xA0), T(37), B(0x10), T(3), Sr, B(0xA1), T(11), B(0x99, false), P},
       {"START", "Write 0x50 ACK", "0x10 ACK", "Repeated START", "Read 0x50 ACK", "0x99 NAK", "STOP"},
       {0, 0, 0, 0, 0, 0, 0}, {0x10, 0x99}, {"W 0x50, R 0x50: 0x10 0x99"}},
  };
  return cases;
}

TEST(CatalogueI2c, TransactionsAddressesAndAcknowledges) {
  for (const I2cCase& c : table_cases()) {
    SCOPED_TRACE(c.name);
    I2cBus bus(c.q, c.coincide);
    play(bus, c.ops);
    Harness h;
    for (const Edges& e : bus.channels()) h.stores.push_back(store_of(e, bus.now() + 4));
    ASSERT_EQ(h.run(catalogue_script("i2c.js"), i2c_form()), "");
    EXPECT_THAT(first_contents(*h.output), ElementsAreArray(c.items));
    EXPECT_THAT(emphases(*h.output), ElementsAreArray(c.emphasis));
    EXPECT_THAT(hex_values(*h.output), ElementsAreArray(c.bytes));
    std::vector<std::string> texts;
    for (const Packet& p : packets(*h.output)) texts.push_back(p.content);
    EXPECT_THAT(texts, ElementsAreArray(c.packets));
  }
}

TEST(CatalogueI2c, NaksAreCountedInTheLog) {
  I2cBus bus(5);
  bus.start();
  bus.byte(0x46, false);
  bus.stop();
  bus.start();
  bus.byte(0xA0, true);
  bus.byte(0x01, false);
  bus.stop();
  Harness h;
  for (const Edges& e : bus.channels()) h.stores.push_back(store_of(e, bus.now() + 4));
  ASSERT_EQ(h.run(catalogue_script("i2c.js"), i2c_form()), "");
  EXPECT_THAT(h.log, ElementsAreArray({HasSubstr("(1 so far)"), HasSubstr("(2 so far)")}));
}

// A transaction cut by the capture's end before its STOP gives its bytes.
TEST(CatalogueI2c, TransactionWithoutItsStop) {
  I2cBus bus(3);
  bus.start();
  bus.byte(0xA0, true);
  bus.byte(0x12, true);
  bus.byte(0x34, true);
  const uint64_t end = bus.now() - 2 * bus.quarter() + 1;  // just after the last ACK bit's rise
  bus.stop();
  Harness h;
  for (const Edges& e : bus.channels()) {
    Edges cut;
    for (const auto& x : e)
      if (x.first < end || cut.empty()) cut.push_back(x);
    h.stores.push_back(store_of(cut, end));
  }
  ASSERT_EQ(h.run(catalogue_script("i2c.js"), i2c_form()), "");
  EXPECT_THAT(first_contents(*h.output), ElementsAreArray({"START", "Write 0x50 ACK", "0x12 ACK", "0x34 ACK"}));
  EXPECT_THAT(hex_values(*h.output), ElementsAreArray({0x12, 0x34}));
  EXPECT_EQ(h.output->packet_count(), 0u);
}

// Entries that repeat a line's level (a store may hold them, as converted
// files can) are no conditions and no clock edges.
TEST(CatalogueI2c, EntriesThatRepeatALevelChangeNothing) {
  I2cBus bus(5);
  bus.start();
  bus.byte(0xA0, true);
  bus.byte(0x12, true);
  bus.stop();
  auto lines = bus.channels();
  auto repeat = [](Edges& e, size_t i) { e.insert(e.begin() + static_cast<long>(i) + 1, {e[i].first + 1, e[i].second}); };
  repeat(lines[1], 1);  // SDA low again just after the START, SCL still high
  repeat(lines[0], 4);  // a clock level repeated
  Harness h;
  for (const Edges& e : lines) h.stores.push_back(store_of(e, bus.now() + 4));
  ASSERT_EQ(h.run(catalogue_script("i2c.js"), i2c_form()), "");
  EXPECT_THAT(first_contents(*h.output), ElementsAreArray({"START", "Write 0x50 ACK", "0x12 ACK", "STOP"}));
}

// A capture that grows in pieces cut inside bytes and conditions.
TEST(CatalogueI2c, ResumesAcrossGrowingData) {
  I2cBus bus(4);
  bus.start();
  bus.byte(0xA0, true);
  bus.byte(0x01, true);
  bus.byte(0x02, true);
  bus.stop();
  Harness h;
  auto items = run_growing(h, catalogue_script("i2c.js"), i2c_form(), bus.channels(), {9, 50, 97, 150, bus.now() + 4});
  EXPECT_THAT(items, ElementsAreArray({"START", "Write 0x50 ACK", "0x01 ACK", "0x02 ACK", "STOP"}));
  EXPECT_EQ(h.output->packet_count(), 1u);
}

// A long bus of random transactions, rates and coincidences, glitches,
// stretching, NAKs, 10-bit headers, repeated STARTs and transfers cut off.
I2cBus random_bus(uint32_t seed, size_t length = 4000) {
  std::mt19937 rng(seed);
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  const double rates[] = {1, 2.25, 3, 5};
  const Coincide coincides[] = {none, rise, fall};
  I2cBus bus(rates[pick(4)], coincides[pick(3)]);
  std::vector<Op> ops;
  if (pick(2)) ops.push_back(L(pick(2), pick(2)));
  ops.push_back(pick(2) ? U : Us);
  while (ops.size() < length) {
    ops.push_back(S);
    for (uint32_t k = 0, n = pick(6); k < n; ++k) {
      const uint32_t what = pick(12);
      if (what == 0) ops.insert(ops.end(), {G, T(5)});  // the next change after the glitch's
      else if (what == 1) ops.push_back(T(static_cast<int>(pick(40))));
      else if (what == 2) ops.push_back(Sr);
      else if (what == 3) ops.push_back(B(static_cast<uint8_t>(0xF0 | pick(8)), pick(4) != 0));
      else if (what == 4) ops.push_back(Bits(static_cast<uint8_t>(pick(256)), static_cast<int>(1 + pick(8))));
      else ops.push_back(B(static_cast<uint8_t>(pick(256)), pick(5) != 0));
    }
    if (pick(8)) ops.push_back(P);
  }
  play(bus, ops);
  return bus;
}

// The decoder reading its bus with trs_read_clocked gives what it gives
// reading it with the loop of per-call reads of that function's
// description, byte for byte: on the table's buses, on long random ones
// (more than a batch of events), and on a capture that grows.
TEST(CatalogueI2c, ClockedReadsGiveWhatTheirLoopGives) {
  const std::string native = catalogue_script("i2c.js"), loop = native + kClockedLoop;
  std::vector<std::pair<std::string, std::vector<Edges>>> buses;
  for (const I2cCase& c : table_cases()) {
    I2cBus bus(c.q, c.coincide);
    play(bus, c.ops);
    buses.emplace_back(c.name, bus.channels());
  }
  for (uint32_t seed = 1; seed <= 4; ++seed) buses.emplace_back("random bus " + std::to_string(seed), random_bus(seed).channels());
  buses.emplace_back("long random bus", random_bus(5, 30000).channels());
  for (const auto& [name, lines] : buses) {
    SCOPED_TRACE(name);
    const uint64_t end = std::max(lines[0].back().first, lines[1].back().first) + 4;
    std::string out[2];
    for (int form = 0; form < 2; ++form) {
      Harness h;
      for (const Edges& e : lines) h.stores.push_back(store_of(e, end));
      ASSERT_EQ(h.run(form ? loop : native, i2c_form()), "");
      out[form] = written(h);
    }
    EXPECT_NE(out[0], "");
    EXPECT_EQ(out[0], out[1]);
  }
  // Growing in pieces cut anywhere, more than a batch at a time (each piece
  // of a live capture ends in the run's wait for more), split two ways.
  const auto lines = random_bus(7).channels();
  const uint64_t last = std::max(lines[0].back().first, lines[1].back().first) + 4;
  for (const auto& [seed, pieces] : {std::pair{11u, 4u}, std::pair{12u, 6u}}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::vector<uint64_t> ends{1 + rng() % 50};
    while (ends.size() < pieces) ends.push_back(ends.back() + 1 + rng() % (last / pieces));
    ends.push_back(last);
    std::string out[2];
    for (int form = 0; form < 2; ++form) {
      Harness h;
      run_growing(h, form ? loop : native, i2c_form(), lines, ends);
      out[form] = written(h);
    }
    EXPECT_NE(out[0], "");
    EXPECT_EQ(out[0], out[1]);
  }
}

// A capture that grows while the decoder reads it (every poll of the feed
// takes in one to three samples more) decodes as the whole capture does: a line that had
// nothing new when it was asked is asked again once the other took in more.
TEST(CatalogueI2c, CaptureGrowingWhileItIsRead) {
  for (uint32_t seed : {1u}) {
    SCOPED_TRACE(seed);
    const auto lines = random_bus(seed, 150).channels();
    const uint64_t last = std::max(lines[0].back().first, lines[1].back().first) + 4;
    Harness whole;
    for (const Edges& e : lines) whole.stores.push_back(store_of(e, last));
    ASSERT_EQ(whole.run(catalogue_script("i2c.js"), i2c_form()), "");

    Harness h;
    std::vector<TrsWriter> writers;
    for (size_t c = 0; c < lines.size(); ++c) {
      h.stores.push_back(TrsStore::create());
      writers.push_back(h.stores.back()->writer());
    }
    std::vector<size_t> next(lines.size(), 1);
    uint64_t upto = 0;
    std::mt19937 rng(seed);
    auto publish = [&] {
      upto = std::min(last, upto + 1 + rng() % 3);
      for (size_t c = 0; c < lines.size(); ++c) {
        const Edges& e = lines[c];
        size_t& i = next[c];
        for (; i < e.size() && e[i].first < upto; ++i) writers[c].push(e[i].first, e[i].second);
        writers[c].hold_until(upto, e[i - 1].second);
        writers[c].publish();
      }
      ++h.generation;
      h.live = upto < last;
    };
    publish();
    auto in = h.inputs(catalogue_script("i2c.js"), i2c_form());
    in.feed = [&]() -> std::optional<FeedUpdate> {
      if (h.live) publish();
      return FeedUpdate{snapshot_all(h.stores), nullptr, h.generation, h.live};
    };
    h.live = true;
    auto run = run_decoder(std::move(in));
    ASSERT_TRUE(run) << run.error();
    // Resumed as the worker does, until the capture is whole.
    for (bool resume = false; h.live || !resume; resume = true) {
      auto step = run->resume(resume, snapshot_all(h.stores));
      for (auto& l : run->take_log()) h.log.push_back(std::move(l));
      ASSERT_TRUE(step) << step.error();
    }
    EXPECT_EQ(written(h), written(whole));
  }
}

}  // namespace
}  // namespace quarvel::script
