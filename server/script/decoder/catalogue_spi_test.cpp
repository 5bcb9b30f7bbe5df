// The shipped SPI decoder against generated buses of known content.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>

#include "script/decoder/catalogue_test_util.h"
#include "script/decoder/frames_loop_js.h"

namespace quarvel::script {
namespace {

using namespace quarvel::script::test_support;
using ::testing::ElementsAreArray;

struct SpiFormat {
  int mode = 0;
  bool msb_first = true;
  int bits = 8;
  bool cs_high = false;
  bool mosi = true, miso = true, cs = true;
};

// Clock, MOSI, MISO and chip select of one bus, `half` samples per half
// clock period.
class SpiBus {
 public:
  // `selected`: the capture begins inside a frame.
  SpiBus(SpiFormat f, uint64_t half, bool selected = false) : f_(f), half_(half) {
    const bool cpol = f.mode >> 1 & 1;
    line(kClk).emplace_back(0, cpol);
    line(kMosi).emplace_back(0, false);
    line(kMiso).emplace_back(0, false);
    line(kCs).emplace_back(0, selected == f.cs_high);
  }
  void select(bool on) {
    set(kCs, on ? f_.cs_high : !f_.cs_high, t_);
    t_ += half_;
  }
  void word(uint32_t mosi, uint32_t miso, int bits = -1) {
    if (bits < 0) bits = f_.bits;
    const bool cpol = f_.mode >> 1 & 1, cpha = f_.mode & 1;
    for (int i = 0; i < bits; ++i) {
      const int k = f_.msb_first ? f_.bits - 1 - i : i;
      const bool a = (mosi >> k) & 1, b = (miso >> k) & 1;
      if (!cpha) {
        set(kMosi, a, t_);
        set(kMiso, b, t_);
        set(kClk, !cpol, t_ + half_);
        set(kClk, cpol, t_ + 2 * half_);
      } else {
        // Data changes on the leading edge's own sample.
        set(kClk, !cpol, t_);
        set(kMosi, a, t_);
        set(kMiso, b, t_);
        set(kClk, cpol, t_ + half_);
      }
      t_ += 2 * half_;
    }
  }
  void select_now() { set(kCs, f_.cs_high, t_); }
  // Ends the frame on the sample of the last clock edge.
  void deselect_on_last_edge() { set(kCs, !f_.cs_high, t_ - half_); }
  void wait(uint64_t samples) { t_ += samples; }
  // A pulse one sample long on a line, a sample from now.
  void glitch(int i) {
    const bool level = lines_[i].back().second;
    set(i, !level, t_ + 1);
    set(i, level, t_ + 2);
    t_ += 3;
  }
  uint64_t now() const { return t_; }
  std::vector<Edges> channels() const { return {lines_[0], lines_[1], lines_[2], lines_[3]}; }

  static constexpr int kClk = 0, kMosi = 1, kMiso = 2, kCs = 3;

 private:
  Edges& line(int i) { return lines_[i]; }
  void set(int i, bool level, uint64_t at) {
    if (lines_[i].back().second != level) lines_[i].emplace_back(at, level);
  }
  SpiFormat f_;
  uint64_t half_;
  uint64_t t_ = 10;
  Edges lines_[4];
};

std::vector<GuiItem> spi_form(const SpiFormat& f) {
  auto flag = [](bool b) { return std::string(b ? "True" : "False"); };
  return {gui_value("clk", GuiItemType::ch_selector, "0"),
          gui_value("use_mosi", GuiItemType::checkbox, flag(f.mosi)),
          gui_value("mosi", GuiItemType::ch_selector, "1"),
          gui_value("use_miso", GuiItemType::checkbox, flag(f.miso)),
          gui_value("miso", GuiItemType::ch_selector, "2"),
          gui_value("use_cs", GuiItemType::checkbox, flag(f.cs)),
          gui_value("cs", GuiItemType::ch_selector, "3"),
          gui_value("cs_active", GuiItemType::combo, f.cs_high ? "1" : "0"),
          gui_value("mode", GuiItemType::combo, std::to_string(f.mode)),
          gui_value("order", GuiItemType::combo, f.msb_first ? "0" : "1"),
          gui_value("bits", GuiItemType::combo, std::to_string(f.bits - 4))};
}

void load(Harness& h, const SpiBus& bus, uint64_t end) {
  for (const Edges& e : bus.channels()) {
    Edges cut;
    for (const auto& x : e)
      if (x.first < end || cut.empty()) cut.push_back(x);
    h.stores.push_back(store_of(cut, end));
  }
}

struct SpiCase {
  const char* name;
  SpiFormat format;
  uint64_t half;
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> frames;  // (MOSI, MISO) words
  std::vector<std::string> items;
  std::vector<uint8_t> bytes;
  size_t packets;
  uint64_t gap = 7;  // samples between frames (after chip select's end)
};

TEST(CatalogueSpi, ModesOrdersWidthsAndLines) {
  const std::vector<SpiCase> cases = {
      {"mode 0, both lines", {}, 4, {{{0xA5, 0x5A}, {0x01, 0xFE}}}, {"0xA5", "0x5A", "0x01", "0xFE"},
       {0xA5, 0x5A, 0x01, 0xFE}, 3},
      {"mode 1, LSB first, 12 bits, active high, MOSI only", {1, false, 12, true, true, false}, 3,
       {{{0xABC, 0}, {0x123, 0}}}, {"0xABC", "0x123"}, {0x0A, 0xBC, 0x01, 0x23}, 2},
      {"mode 2, 4 bits, MISO only, no chip select", {2, true, 4, false, false, true, false}, 2,
       {{{0, 0x9}, {0, 0x6}, {0, 0xF}}}, {"0x9", "0x6", "0xF"}, {0x09, 0x06, 0x0F}, 0},
      {"mode 3, 32 bits", {3, true, 32, false, true, false}, 2, {{{0xDEADBEEF, 0}, {0x01234567, 0}}},
       {"0xDEADBEEF", "0x01234567"}, {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x23, 0x45, 0x67}, 2},
      {"two samples a clock, two frames", {0, true, 8, false, true, false}, 1, {{{0x81, 0}}, {{0x7E, 0}, {0x00, 0}}},
       {"0x81", "0x7E", "0x00"}, {0x81, 0x7E, 0x00}, 4},
      // Chip select toggling between every word, high for one half period.
      {"chip select between every word", {}, 2, {{{0x11, 0xEE}}, {{0x22, 0xDD}}, {{0x33, 0xCC}}, {{0x44, 0xBB}}},
       {"0x11", "0xEE", "0x22", "0xDD", "0x33", "0xCC", "0x44", "0xBB"},
       {0x11, 0xEE, 0x22, 0xDD, 0x33, 0xCC, 0x44, 0xBB}, 12, 0},
      {"chip select between every word, mode 3, two samples a clock", {3, true, 8, false, true, false}, 1,
       {{{0xF0, 0}}, {{0x0F, 0}}, {{0xAA, 0}}}, {"0xF0", "0x0F", "0xAA"}, {0xF0, 0x0F, 0xAA}, 6, 0},
      {"chip select between every word, 16 bits, mode 1", {1, true, 16, false, true, true}, 2,
       {{{0x1234, 0xFEDC}}, {{0xBEEF, 0x0001}}}, {"0x1234", "0xFEDC", "0xBEEF", "0x0001"},
       {0x12, 0x34, 0xFE, 0xDC, 0xBE, 0xEF, 0x00, 0x01}, 6, 0},
  };
  for (const SpiCase& c : cases) {
    SCOPED_TRACE(c.name);
    SpiBus bus(c.format, c.half);
    for (const auto& frame : c.frames) {
      if (c.format.cs) bus.select(true);
      for (auto [a, b] : frame) bus.word(a, b);
      if (c.format.cs) bus.select(false);
      bus.wait(c.gap);
    }
    Harness h;
    load(h, bus, bus.now());
    ASSERT_EQ(h.run(catalogue_script("spi.js"), spi_form(c.format)), "");
    EXPECT_THAT(first_contents(*h.output), ElementsAreArray(c.items));
    EXPECT_THAT(hex_values(*h.output), ElementsAreArray(c.bytes));
    EXPECT_EQ(h.output->packet_count(), c.packets);
  }
}

TEST(CatalogueSpi, PacketPerChipSelectFrame) {
  SpiFormat f;
  SpiBus bus(f, 2);
  bus.select(true);
  bus.word(0x10, 0x20);
  bus.word(0x11, 0x21);
  bus.select(false);
  Harness h;
  load(h, bus, bus.now() + 5);
  ASSERT_EQ(h.run(catalogue_script("spi.js"), spi_form(f)), "");
  const auto p = packets(*h.output);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_TRUE(p[0].root);
  EXPECT_EQ(p[0].content, "2 words");
  EXPECT_EQ(p[1].title, "MOSI");
  EXPECT_EQ(p[1].content, "0x10 0x11");
  EXPECT_EQ(p[2].title, "MISO");
  EXPECT_EQ(p[2].content, "0x20 0x21");
  EXPECT_FALSE(p[1].root);
}

// A packet names at most sixteen words of a line, then "…"; one word is
// "1 word"; words beyond the texts made up front (over 12 bits) too.
TEST(CatalogueSpi, PacketTextsOfLongShortAndWideFrames) {
  for (const int bits : {8, 16}) {
    SpiFormat f;
    f.bits = bits;
    SpiBus bus(f, 2);
    bus.select(true);
    for (uint32_t i = 0; i < 17; ++i) bus.word(i, bits == 8 ? 0xF0 + (i & 15) : 0xA000 + i);
    bus.select(false);
    bus.wait(40);
    bus.select(true);
    bus.word(0x0B, 0x0C);
    bus.select(false);
    Harness h;
    load(h, bus, bus.now() + 5);
    ASSERT_EQ(h.run(catalogue_script("spi.js"), spi_form(f)), "") << bits;
    const auto p = packets(*h.output);
    ASSERT_EQ(p.size(), 6u) << bits;
    std::string mosi, miso;
    for (uint32_t i = 0; i < 16; ++i) {
      mosi += fmt::format("{}0x{:0{}X}", i ? " " : "", i, bits / 4);
      miso += fmt::format("{}0x{:0{}X}", i ? " " : "", bits == 8 ? 0xF0 + i : 0xA000 + i, bits / 4);
    }
    EXPECT_EQ(p[0].content, "17 words") << bits;
    EXPECT_EQ(p[1].content, mosi + " …") << bits;
    EXPECT_EQ(p[2].content, miso + " …") << bits;
    EXPECT_EQ(p[3].content, "1 word") << bits;
    EXPECT_EQ(p[4].content, bits == 8 ? "0x0B" : "0x000B") << bits;
    EXPECT_EQ(p[5].content, bits == 8 ? "0x0C" : "0x000C") << bits;
  }
}

// The capture ends while the chip select is active: the whole words are
// items and bytes, the cut one is not, and no packet closes the frame.
TEST(CatalogueSpi, TransferStillSelectedAtTheCaptureEnd) {
  SpiFormat f;
  f.miso = false;
  SpiBus bus(f, 2);
  bus.select(true);
  bus.word(0x42, 0);
  bus.select(false);
  bus.wait(8);
  bus.select(true);
  bus.word(0x11, 0);
  bus.word(0x22, 0);
  bus.word(0xFF, 0, 5);
  Harness h;
  load(h, bus, bus.now());
  ASSERT_EQ(h.run(catalogue_script("spi.js"), spi_form(f)), "");
  EXPECT_THAT(first_contents(*h.output), ElementsAreArray({"0x42", "0x11", "0x22"}));
  EXPECT_THAT(hex_values(*h.output), ElementsAreArray({0x42, 0x11, 0x22}));
  EXPECT_EQ(h.output->packet_count(), 2u);
}

// Two lines changing on one sample: the chip select ends on the last clock
// edge's sample and a frame begins on a clock edge's sample.
TEST(CatalogueSpi, ChipSelectOnAClockEdgesSample) {
  SpiFormat f{1, true, 8, false, true, false};
  SpiBus bus(f, 2);
  bus.select(true);
  bus.word(0xC3, 0);
  bus.deselect_on_last_edge();
  bus.wait(6);
  // Mode 1: the first (leading) clock edge and the data change fall on the
  // select's own sample.
  bus.select_now();
  bus.word(0x5A, 0);
  bus.deselect_on_last_edge();
  bus.wait(4);
  Harness h;
  load(h, bus, bus.now());
  ASSERT_EQ(h.run(catalogue_script("spi.js"), spi_form(f)), "");
  EXPECT_THAT(first_contents(*h.output), ElementsAreArray({"0xC3", "0x5A"}));
  EXPECT_EQ(h.output->packet_count(), 4u);
}

// A frame that ends inside a word shows the cut word as a warning and the
// next frame is read from its own start.
TEST(CatalogueSpi, FrameEndingInsideAWord) {
  SpiFormat f{0, true, 8, false, true, false};
  SpiBus bus(f, 2);
  bus.select(true);
  bus.word(0xAA, 0);
  bus.word(0xF0, 0, 4);
  bus.select(false);
  bus.wait(5);
  bus.select(true);
  bus.word(0x3C, 0);
  bus.select(false);
  Harness h;
  load(h, bus, bus.now() + 4);
  ASSERT_EQ(h.run(catalogue_script("spi.js"), spi_form(f)), "");
  EXPECT_THAT(first_contents(*h.output), ElementsAreArray({"0xAA", "incomplete word (4 of 8 bits)", "0x3C"}));
  EXPECT_THAT(emphases(*h.output), ElementsAreArray({0, 2, 0}));
  EXPECT_THAT(hex_values(*h.output), ElementsAreArray({0xAA, 0x3C}));
}

// A capture that grows, with a frame open across resumes.
TEST(CatalogueSpi, ResumesAcrossGrowingData) {
  SpiFormat f{0, true, 8, false, true, false};
  SpiBus bus(f, 2);
  bus.select(true);
  for (uint32_t v : {1u, 2u, 3u, 4u}) bus.word(v, 0);
  bus.select(false);
  bus.wait(4);
  bus.select(true);
  bus.word(5, 0);
  bus.select(false);
  bus.wait(4);
  Harness h;
  auto items = run_growing(h, catalogue_script("spi.js"), spi_form(f), bus.channels(), {30, 61, 100, bus.now()});
  EXPECT_THAT(items, ElementsAreArray({"0x01", "0x02", "0x03", "0x04", "0x05"}));
  EXPECT_EQ(h.output->packet_count(), 4u);
}

// A long bus of random frames: words of random values, some cut by the chip
// select's end, glitches on the clock and on the data lines, words clocked
// while the chip select is off, frames back to back, on a clock edge's
// sample, or longer than a batch of words; the capture may begin inside a
// frame and ends inside a word of one.
SpiBus random_bus(const SpiFormat& f, uint64_t half, uint32_t seed, size_t words) {
  std::mt19937 rng(seed);
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  const bool selected = f.cs && pick(2);
  SpiBus bus(f, half, selected);
  auto value = [&] { return static_cast<uint32_t>(rng()) & ((1u << f.bits) - 1); };
  size_t n = 0;
  if (selected) {
    for (uint32_t k = pick(4); k > 0; --k, ++n) bus.word(value(), value());
    bus.select(false);
  }
  while (n < words) {
    const uint32_t what = pick(16);
    if (what == 0) {
      bus.glitch(static_cast<int>(pick(3)));
    } else if (what == 1) {
      bus.word(value(), value());  // with the chip select off
      ++n;
    } else if (what == 2 && f.cs) {
      // One frame longer than a batch of the decoder's reads.
      bus.select(true);
      for (int k = 0; k < 4200; ++k, ++n) bus.word(value(), value());
      bus.select(false);
    } else {
      if (f.cs) bus.select(true);
      for (uint32_t k = pick(20); k > 0; --k, ++n) {
        bus.word(value(), value());
        if (pick(40) == 0) bus.glitch(SpiBus::kClk);
        if (pick(30) == 0) bus.glitch(static_cast<int>(1 + pick(2)));
      }
      // A word cut by the frame's end.
      if (pick(6) == 0) bus.word(value(), value(), static_cast<int>(1 + pick(f.bits - 1)));
      if (f.cs && pick(5) == 0) {
        // The frame ends on its last edge's sample, the next begins on the sample after.
        bus.deselect_on_last_edge();
        bus.wait(1);
        bus.select_now();
        bus.word(value(), value());
        ++n;
      }
      if (f.cs) bus.select(false);
    }
    bus.wait(pick(3) == 0 ? 0 : pick(30));
  }
  if (f.cs) bus.select(true);
  bus.word(value(), value());
  bus.word(value(), value(), static_cast<int>(1 + pick(f.bits - 1)));
  return bus;
}

// The decoder reading with its batch forms (sync_decode_frames,
// sync_decode_words) gives what it gives reading with the loops of per-call
// reads those forms' descriptions give, byte for byte: in every mode, both
// bit orders, word sizes, chip select active low and high or absent, one
// data line or two, on a whole capture and on one that grows.
TEST(CatalogueSpi, BatchReadsGiveWhatPerCallReadsGive) {
  const std::string batch = catalogue_script("spi.js"), calls = batch + kFramesLoop;
  struct Case {
    const char* name;
    SpiFormat format;
    uint64_t half;
  };
  const std::vector<Case> cases = {
      {"mode 0, MSB first, 8 bits, both lines", {}, 2},
      {"mode 1, LSB first, active high", {1, false, 8, true}, 2},
      {"mode 2, 5 bits, MOSI only, two samples a clock", {2, true, 5, false, true, false}, 1},
      {"mode 3, LSB first, 7 bits, MISO only, active high", {3, false, 7, true, false, true}, 3},
      {"mode 1, 4 bits, no chip select", {1, true, 4, false, true, true, false}, 2},
      {"mode 3, 12 bits", {3, true, 12}, 2},
  };
  uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SpiBus bus = random_bus(c.format, c.half, seed++, 6000);
    std::string out[2];
    for (int form = 0; form < 2; ++form) {
      Harness h;
      load(h, bus, bus.now());
      ASSERT_EQ(h.run(form ? calls : batch, spi_form(c.format)), "");
      out[form] = written(h);
    }
    EXPECT_NE(out[0], "");
    EXPECT_EQ(out[0], out[1]);
  }
  // Growing in pieces cut anywhere.
  const SpiFormat f;
  const SpiBus bus = random_bus(f, 2, 99, 3000);
  std::mt19937 rng(5);
  std::vector<uint64_t> ends{1 + rng() % 50};
  while (ends.size() < 5) ends.push_back(ends.back() + 1 + rng() % (bus.now() / 5));
  ends.push_back(bus.now());
  std::string out[2];
  for (int form = 0; form < 2; ++form) {
    Harness h;
    run_growing(h, form ? calls : batch, spi_form(f), bus.channels(), ends);
    out[form] = written(h);
  }
  EXPECT_NE(out[0], "");
  EXPECT_EQ(out[0], out[1]);
}

}  // namespace
}  // namespace quarvel::script
