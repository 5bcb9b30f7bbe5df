// The shipped UART decoder against generated lines of known content.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "script/decoder/catalogue_test_util.h"

namespace quarvel::script {
namespace {

using namespace quarvel::script::test_support;
using ::testing::ElementsAreArray;

struct UartFormat {
  int data_bits = 8;
  int parity = 0;  // none, odd, even, mark, space
  int stop_index = 0;  // 1, 1.5, 2
  bool inverted = false;
  bool msb_first = false;
};

// One frame as the line's levels, one per bit period (a level per half bit
// for 1.5 stop bits is made by the caller's period).
struct Frame {
  uint32_t value = 0;
  bool bad_parity = false;
  bool bad_stop = false;
  bool bad_last_stop = false;  // low only from a little before the last stop bit's middle
};

class UartLine {
 public:
  UartLine(UartFormat f, double spb) : f_(f), spb_(spb) {}

  void idle(double bits) { hold(true, bits); }
  void frame(const Frame& fr) {
    hold(false, 1);
    int ones = 0;
    for (int i = 0; i < f_.data_bits; ++i) {
      const int k = f_.msb_first ? f_.data_bits - 1 - i : i;
      const bool b = (fr.value >> k) & 1;
      ones += b;
      hold(b, 1);
    }
    if (f_.parity != 0) {
      bool p = f_.parity == 1 ? !(ones & 1) : f_.parity == 2 ? (ones & 1) : f_.parity == 3;
      if (fr.bad_parity) p = !p;
      hold(p, 1);
    }
    const double stops = f_.stop_index == 0 ? 1 : f_.stop_index == 1 ? 1.5 : 2;
    if (fr.bad_last_stop) {
      // Low from a little before the last stop bit's middle.
      const double middle = f_.stop_index == 0 ? 0.5 : f_.stop_index == 1 ? 0.75 : 1.5;
      hold(true, middle - 0.15);
      hold(false, stops - middle + 0.15);
    } else {
      hold(!fr.bad_stop, stops);
    }
  }
  // A pulse of the start level lasting `samples`.
  void glitch(uint64_t samples) {
    set(false);
    t_ += static_cast<double>(samples);
    set(true);
  }
  uint64_t now() const { return static_cast<uint64_t>(t_); }
  Edges edges() const { return edges_; }

 private:
  void set(bool logical) {
    const bool level = f_.inverted ? !logical : logical;
    const uint64_t at = static_cast<uint64_t>(t_ + 0.5);
    if (edges_.empty()) {
      edges_.emplace_back(0, level);
    } else if (edges_.back().second != level) {
      if (edges_.back().first == at && edges_.size() > 1)
        edges_.pop_back();
      else
        edges_.emplace_back(at, level);
    }
  }
  void hold(bool logical, double bits) {
    set(logical);
    t_ += bits * spb_;
  }

  UartFormat f_;
  double spb_;
  double t_ = 0;
  Edges edges_;
};

std::vector<GuiItem> uart_form(const UartFormat& f, int baud) {
  return {gui_value("ch", GuiItemType::ch_selector, "0"),
          gui_value("baud", GuiItemType::baud_selector, std::to_string(baud)),
          gui_value("data_bits", GuiItemType::combo, std::to_string(f.data_bits - 5)),
          gui_value("parity", GuiItemType::combo, std::to_string(f.parity)),
          gui_value("stop_bits", GuiItemType::combo, std::to_string(f.stop_index)),
          gui_value("idle", GuiItemType::combo, f.inverted ? "1" : "0"),
          gui_value("order", GuiItemType::combo, f.msb_first ? "1" : "0")};
}

struct UartCase {
  const char* name;
  UartFormat format;
  double spb;
  std::vector<Frame> frames;
  std::vector<std::string> items;  // first content of each item
  std::vector<uint8_t> bytes;      // hex view
  std::vector<uint8_t> emphasis;
  double gap = 2;  // idle bits after each frame
  double baud_error = 0;  // the line's rate off the form's, as a share
};

TEST(CatalogueUart, SettingsAndErrors) {
  const std::vector<UartCase> cases = {
      {"8N1", {}, 16, {{0x55}, {0x00}, {0xFF}, {0x41}}, {"0x55 'U'", "0x00", "0xFF", "0x41 'A'"}, {0x55, 0x00, 0xFF, 0x41},
       {0, 0, 0, 0}},
      {"7E1", {7, 2, 0}, 10, {{0x41}, {0x7F}, {0x03}}, {"0x41 'A'", "0x7F", "0x03"}, {0x41, 0x7F, 0x03}, {0, 0, 0}},
      {"5O2", {5, 1, 2}, 9, {{0x1F}, {0x0A}}, {"0x1F", "0x0A"}, {0x1F, 0x0A}, {0, 0}},
      {"9 bits mark parity 1.5 stop", {9, 3, 1}, 12, {{0x1A5}, {0x0FF}}, {"0x1A5", "0x0FF"}, {0x01, 0xA5, 0x00, 0xFF}, {0, 0}},
      {"6 bits space parity", {6, 4, 0}, 8, {{0x2A}, {0x15}}, {"0x2A '*'", "0x15"}, {0x2A, 0x15}, {0, 0}},
      {"inverted MSB first", {8, 0, 0, true, true}, 16, {{0x81}, {0x3C}}, {"0x81", "0x3C '<'"}, {0x81, 0x3C}, {0, 0}},
      {"three samples a bit", {}, 3, {{0xA5}, {0x5A}, {0x01}}, {"0xA5", "0x5A 'Z'", "0x01"}, {0xA5, 0x5A, 0x01}, {0, 0, 0}},
      {"framing error, decoding goes on", {}, 16, {{0x41}, {0x42, false, true}, {0x43}},
       {"0x41 'A'", "0x42 framing error", "0x43 'C'"}, {0x41, 0x42, 0x43}, {0, 3, 0}},
      {"parity error, decoding goes on", {8, 2, 0}, 16, {{0x41, true}, {0x42}},
       {"0x41 parity error", "0x42 'B'"}, {0x41, 0x42}, {3, 0}},
      {"8N2 back to back", {8, 0, 2}, 16, {{0x00}, {0xFF}, {0x80}, {0x01}, {0x7F}, {0xFE}},
       {"0x00", "0xFF", "0x80", "0x01", "0x7F", "0xFE"}, {0x00, 0xFF, 0x80, 0x01, 0x7F, 0xFE}, {0, 0, 0, 0, 0, 0}, 0},
      {"8N2 back to back, 4.3 samples a bit", {8, 0, 2}, 4.3, {{0x00}, {0xFF}, {0x80}, {0x01}, {0x7F}, {0xFE}},
       {"0x00", "0xFF", "0x80", "0x01", "0x7F", "0xFE"}, {0x00, 0xFF, 0x80, 0x01, 0x7F, 0xFE}, {0, 0, 0, 0, 0, 0}, 0},
      {"8N2 second stop bit low", {8, 0, 2}, 16, {{0x41}, {0x42, false, false, true}, {0x43}, {0x44, false, true}, {0x45}},
       {"0x41 'A'", "0x42 framing error", "0x43 'C'", "0x44 framing error", "0x45 'E'"}, {0x41, 0x42, 0x43, 0x44, 0x45},
       {0, 3, 0, 3, 0}, 0},
      // A frame right after a low stop bit has no edge before its start bit.
      {"8N1 framing errors, frames back to back", {}, 16,
       {{0x41}, {0x42, false, true}, {0x43}, {0x44, false, true}, {0x45}, {0x46, false, false, true}, {0x47}},
       {"0x41 'A'", "0x42 framing error", "0x43 'C'", "0x44 framing error", "0x45 'E'", "0x46 framing error", "0x47 'G'"},
       {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47}, {0, 3, 0, 3, 0, 3, 0}, 0},
      {"1.5 stop bits, back to back", {8, 0, 1}, 16, {{0x00}, {0xFF}, {0x0F}}, {"0x00", "0xFF", "0x0F"},
       {0x00, 0xFF, 0x0F}, {0, 0, 0}, 0},
      {"1.5 stop bits, low at the stop's middle", {8, 0, 1}, 16, {{0x01}, {0x02, false, false, true}, {0x03}},
       {"0x01", "0x02 framing error", "0x03"}, {0x01, 0x02, 0x03}, {0, 3, 0}, 0},
      {"four samples a bit", {}, 4, {{0xA5}, {0x00}, {0xFF}, {0x3C}}, {"0xA5", "0x00", "0xFF", "0x3C '<'"},
       {0xA5, 0x00, 0xFF, 0x3C}, {0, 0, 0, 0}, 0},
      {"baud 2 % fast, back to back", {}, 16, {{0x00}, {0xFF}, {0x80}, {0x01}}, {"0x00", "0xFF", "0x80", "0x01"},
       {0x00, 0xFF, 0x80, 0x01}, {0, 0, 0, 0}, 0, -0.02},
      {"baud 2 % slow, 8N2", {8, 0, 2}, 16, {{0x00}, {0xFF}, {0x80}, {0x01}}, {"0x00", "0xFF", "0x80", "0x01"},
       {0x00, 0xFF, 0x80, 0x01}, {0, 0, 0, 0}, 0, 0.02},
      {"baud 2 % fast at four samples a bit", {}, 4, {{0x55}, {0xAA}, {0x00}}, {"0x55 'U'", "0xAA", "0x00"},
       {0x55, 0xAA, 0x00}, {0, 0, 0}, 1, -0.02},
  };
  for (const UartCase& c : cases) {
    SCOPED_TRACE(c.name);
    UartLine line(c.format, c.spb);
    line.idle(3);
    for (const Frame& f : c.frames) {
      line.frame(f);
      line.idle(c.gap);
    }
    Harness h;
    h.stores.push_back(store_of(line.edges(), line.now()));
    const int baud = 1'000'000;
    const auto rate = static_cast<uint64_t>(c.spb * (1 + c.baud_error) * baud + 0.5);
    ASSERT_EQ(h.run(catalogue_script("uart.js"), uart_form(c.format, baud), rate), "");
    EXPECT_THAT(first_contents(*h.output), ElementsAreArray(c.items));
    EXPECT_THAT(hex_values(*h.output), ElementsAreArray(c.bytes));
    EXPECT_THAT(emphases(*h.output), ElementsAreArray(c.emphasis));
    EXPECT_EQ(h.output->packet_count(), c.items.size());
  }
}

TEST(CatalogueUart, ErrorsAreCountedInTheLog) {
  UartFormat f;
  f.parity = 2;
  UartLine line(f, 16);
  line.idle(2);
  line.frame({0x10, true});
  line.idle(2);
  line.frame({0x11, false, true});
  line.idle(2);
  line.frame({0x12, true});
  line.idle(2);
  Harness h;
  h.stores.push_back(store_of(line.edges(), line.now()));
  ASSERT_EQ(h.run(catalogue_script("uart.js"), uart_form(f, 1'000'000)), "");
  EXPECT_THAT(h.log, ElementsAreArray({::testing::HasSubstr("parity error at sample 32 (1 so far)"),
                                       ::testing::HasSubstr("framing error at sample 240 (1 so far)"),
                                       ::testing::HasSubstr("(2 so far)")}));
}

// The capture ends inside frames: a frame whose stop bit's middle was
// captured is a byte, one cut before it is none.
TEST(CatalogueUart, FramesCutByTheCaptureEnd) {
  struct Cut {
    const char* name;
    double end_in_bits;  // capture end after the last frame's start
    std::vector<std::string> items;
  };
  const Cut cuts[] = {{"after the stop bit's middle", 9.75, {"0x41 'A'", "0x42 'B'"}},
                      {"before the stop bit's middle", 9.25, {"0x41 'A'"}},
                      {"inside the data bits", 4, {"0x41 'A'"}}};
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.name);
    UartLine line({}, 16);
    line.idle(2);
    line.frame({0x41});
    line.idle(2);
    const uint64_t last = line.now();
    line.frame({0x42});
    Harness h;
    const uint64_t end = last + static_cast<uint64_t>(c.end_in_bits * 16);
    Edges e;
    for (auto& x : line.edges())
      if (x.first < end) e.push_back(x);
    h.stores.push_back(store_of(e, end));
    ASSERT_EQ(h.run(catalogue_script("uart.js"), uart_form({}, 1'000'000)), "");
    EXPECT_THAT(first_contents(*h.output), ElementsAreArray(c.items));
    const auto items = h.output->items_from(0, INT64_MAX, 0);
    for (const auto& it : items) EXPECT_LT(it.end, static_cast<int64_t>(end));
  }
}

// One-sample and shorter-than-half-a-bit pulses of the start level are
// glitches; noise between frames does not hide the frames after it.
TEST(CatalogueUart, GlitchesAndNoiseAreNoFrames) {
  UartLine line({}, 16);
  line.idle(2);
  line.glitch(1);
  line.idle(2);
  line.glitch(7);
  line.idle(2);
  line.frame({0x61});
  line.idle(1);
  line.glitch(1);
  line.idle(1.5);
  line.frame({0x62});
  line.idle(2);
  Harness h;
  h.stores.push_back(store_of(line.edges(), line.now()));
  ASSERT_EQ(h.run(catalogue_script("uart.js"), uart_form({}, 1'000'000)), "");
  EXPECT_THAT(first_contents(*h.output), ElementsAreArray({"0x61 'a'", "0x62 'b'"}));
}

// A line held at the start level for many frames is a break: one framing
// error, and the frame after it.
TEST(CatalogueUart, BreakIsOneFramingError) {
  for (const int stop_index : {0, 1, 2}) {
    SCOPED_TRACE(stop_index);
    UartFormat f;
    f.stop_index = stop_index;
    UartLine line(f, 16);
    line.idle(2);
    line.frame({0x41});
    line.glitch(40 * 16);
    line.idle(2);
    line.frame({0x42});
    line.idle(2);
    Harness h;
    h.stores.push_back(store_of(line.edges(), line.now()));
    ASSERT_EQ(h.run(catalogue_script("uart.js"), uart_form(f, 1'000'000)), "");
    EXPECT_THAT(first_contents(*h.output), ElementsAreArray({"0x41 'A'", "0x00 framing error", "0x42 'B'"}));
  }
}

// A capture that begins inside a frame of frames sent back to back: the
// first frames may be read out of step, the decoder gets in step again.
TEST(CatalogueUart, CaptureBegunInsideAFrame) {
  const std::vector<uint32_t> sent = {0x53, 0x0F, 0xA0, 0x21, 0x7E, 0x00, 0xC4, 0x11, 0x48, 0x69, 0x21, 0x0D, 0x0A};
  for (const int stop_index : {0, 2}) {
    for (const uint64_t cut : {37u, 101u, 150u}) {
      SCOPED_TRACE(std::to_string(stop_index) + " " + std::to_string(cut));
      UartFormat f;
      f.stop_index = stop_index;
      UartLine line(f, 16);
      line.idle(2);
      for (uint32_t v : sent) line.frame({v});
      line.idle(2);
      Edges e{{0, true}};
      for (const auto& x : line.edges()) {
        if (x.first <= cut) e[0].second = x.second;
        else e.emplace_back(x.first - cut, x.second);
      }
      Harness h;
      h.stores.push_back(store_of(e, line.now() - cut));
      ASSERT_EQ(h.run(catalogue_script("uart.js"), uart_form(f, 1'000'000)), "");
      const auto got = hex_values(*h.output);
      ASSERT_GE(got.size(), 5u);
      EXPECT_THAT(std::vector<uint8_t>(got.end() - 5, got.end()),
                  ElementsAreArray(std::vector<uint8_t>(sent.end() - 5, sent.end())));
    }
  }
}

// The line turned to the other level for `samples` from `at`.
Edges with_pulse(const Edges& edges, uint64_t at, uint64_t samples) {
  Edges out{edges[0]};
  bool level = edges[0].second;
  size_t i = 1;
  for (; i < edges.size() && edges[i].first <= at; ++i) out.push_back(edges[i]), level = edges[i].second;
  out.emplace_back(at, !level);
  for (; i < edges.size() && edges[i].first <= at + samples; ++i) level = edges[i].second;
  if (out.back().second != level) out.emplace_back(at + samples, level);
  for (; i < edges.size(); ++i) out.push_back(edges[i]);
  return out;
}

// Short glitches inside frames: a start bit turned at its middle is still a
// frame's (marked, and the frames after it are read in step), a stop bit
// turned at its middle is a framing error, a glitch between the sampled
// middles changes nothing.
TEST(CatalogueUart, GlitchesInsideFrames) {
  struct Case {
    const char* name;
    UartFormat format;
    double at_bits;    // the glitch's start after the second frame's start
    uint64_t samples;  // its length
    std::vector<std::string> items;
    std::vector<uint8_t> emphasis;
  };
  const Case cases[] = {
      {"start bit turned at its middle", {}, 0.4, 3, {"0x31 '1'", "0x32 framing error", "0x33 '3'"}, {0, 3, 0}},
      {"start bit turned at its middle, one sample", {}, 0.5, 1, {"0x31 '1'", "0x32 framing error", "0x33 '3'"},
       {0, 3, 0}},
      {"start bit turned at its middle, 1.5 stop bits", {8, 0, 1}, 0.4, 3,
       {"0x31 '1'", "0x32 framing error", "0x33 '3'"}, {0, 3, 0}},
      {"start bit turned at its middle, 8N2", {8, 0, 2}, 0.4, 3, {"0x31 '1'", "0x32 framing error", "0x33 '3'"},
       {0, 3, 0}},
      {"start bit turned early: its middle is right", {}, 0.1, 3, {"0x31 '1'", "0x32 '2'", "0x33 '3'"}, {0, 0, 0}},
      {"stop bit turned at its middle", {}, 9.4, 3, {"0x31 '1'", "0x32 framing error", "0x33 '3'"}, {0, 3, 0}},
      {"second stop bit turned at its middle", {8, 0, 2}, 10.4, 3, {"0x31 '1'", "0x32 framing error", "0x33 '3'"},
       {0, 3, 0}},
      {"a data bit's edge", {}, 2.9, 2, {"0x31 '1'", "0x32 '2'", "0x33 '3'"}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UartLine line(c.format, 16);
    line.idle(2);
    line.frame({0x31});
    line.idle(1.5);
    const uint64_t second = line.now();
    line.frame({0x32});
    line.idle(1.5);
    line.frame({0x33});
    line.idle(2);
    const Edges edges = with_pulse(line.edges(), second + static_cast<uint64_t>(c.at_bits * 16), c.samples);
    Harness h;
    h.stores.push_back(store_of(edges, line.now()));
    ASSERT_EQ(h.run(catalogue_script("uart.js"), uart_form(c.format, 1'000'000)), "");
    EXPECT_THAT(first_contents(*h.output), ElementsAreArray(c.items));
    EXPECT_THAT(emphases(*h.output), ElementsAreArray(c.emphasis));
    const auto items = h.output->items_from(0, INT64_MAX, 0);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].start, static_cast<int64_t>(second));
  }
}

// Frames of more data bits than a byte: the item and the packet show the
// whole value, the hex view its two bytes, the high one first.
TEST(CatalogueUart, NineDataBits) {
  for (const UartFormat f : {UartFormat{9, 0, 0}, UartFormat{9, 2, 2}, UartFormat{9, 0, 1}}) {
    SCOPED_TRACE(std::to_string(f.parity) + " " + std::to_string(f.stop_index));
    UartLine line(f, 16);
    line.idle(2);
    for (uint32_t v : {0x1F4u, 0x0FFu, 0x100u}) {
      line.frame({v});
      line.idle(1);
    }
    line.frame({0x1A5, false, true});
    line.idle(2);
    Harness h;
    h.stores.push_back(store_of(line.edges(), line.now()));
    ASSERT_EQ(h.run(catalogue_script("uart.js"), uart_form(f, 1'000'000)), "");
    EXPECT_THAT(first_contents(*h.output), ElementsAreArray({"0x1F4", "0x0FF", "0x100", "0x1A5 framing error"}));
    EXPECT_THAT(hex_values(*h.output), ElementsAreArray({0x01, 0xF4, 0x00, 0xFF, 0x01, 0x00, 0x01, 0xA5}));
    std::vector<std::string> texts;
    for (const Packet& p : packets(*h.output)) texts.push_back(p.content);
    EXPECT_THAT(texts, ElementsAreArray({"0x1F4", "0x0FF", "0x100", "0x1A5 framing error"}));
  }
}

// At the end of the capture (a call that brings nothing new) the log gets
// the totals, however many errors were logged one by one.
TEST(CatalogueUart, TotalsAreLoggedAtTheEnd) {
  UartFormat f;
  f.parity = 2;
  UartLine line(f, 16);
  line.idle(2);
  for (int i = 0; i < 30; ++i) {
    line.frame({static_cast<uint32_t>(i), i % 2 == 0, i % 3 == 0});
    line.idle(2);
  }
  line.frame({0x41});
  line.idle(2);
  Harness h;
  h.stores.push_back(store_of(line.edges(), line.now()));
  auto run = run_decoder(h.inputs(catalogue_script("uart.js"), uart_form(f, 1'000'000)));
  ASSERT_TRUE(run) << run.error();
  for (bool resume : {false, true, true}) {
    ASSERT_TRUE(run->resume(resume, snapshot_all(h.stores)));
    for (auto& l : run->take_log()) h.log.push_back(std::move(l));
  }
  const auto totals = std::count_if(h.log.begin(), h.log.end(), [](const std::string& l) {
    return l == "[info] UART: 31 frame(s), 10 framing error(s), 15 parity error(s)";
  });
  EXPECT_EQ(totals, 1) << ::testing::PrintToString(h.log);
}

// A capture that grows: the frame cut by the data's end is decoded once the
// rest arrives, never twice.
TEST(CatalogueUart, ResumesAcrossGrowingData) {
  UartLine line({}, 16);
  line.idle(2);
  for (uint32_t v : {1u, 2u, 3u, 4u, 5u}) {
    line.frame({v});
    line.idle(1);
  }
  const Edges edges = line.edges();
  Harness h;
  std::vector<std::string> items = run_growing(h, catalogue_script("uart.js"), uart_form({}, 1'000'000), edges,
                                               {230, 470, 700, line.now()});
  EXPECT_THAT(items, ElementsAreArray({"0x01", "0x02", "0x03", "0x04", "0x05"}));
}

// The same with low stop bits and frames back to back after them, the data
// cut inside the frames that follow them, for each number of stop bits.
TEST(CatalogueUart, ResumesAcrossGrowingDataAfterFramingErrors) {
  for (const int stop_index : {0, 1, 2}) {
    SCOPED_TRACE(stop_index);
    UartFormat f;
    f.stop_index = stop_index;
    UartLine line(f, 16);
    line.idle(2);
    line.frame({0x11});
    line.frame({0x12, false, true});
    const uint64_t cut = line.now() + 40;
    line.frame({0x13});
    line.frame({0x14, false, false, true});
    const uint64_t cut2 = line.now() + 100;
    line.frame({0x15});
    line.idle(2);
    Harness h;
    std::vector<std::string> items = run_growing(h, catalogue_script("uart.js"), uart_form(f, 1'000'000),
                                                 line.edges(), {cut, cut + 60, cut2, line.now()});
    EXPECT_THAT(items, ElementsAreArray({"0x11", "0x12 framing error", "0x13", "0x14 framing error", "0x15"}));
  }
}

// Settings no decoding can follow are refused by the form's check.
TEST(CatalogueUart, RateBelowTwoSamplesABitIsRefused) {
  UartLine line({}, 16);
  line.idle(4);
  Harness h;
  h.stores.push_back(store_of(line.edges(), line.now()));
  EXPECT_EQ(h.run(catalogue_script("uart.js"), uart_form({}, 1'000'000), 1'500'000),
            "init: configuration refused by the script: The sample rate must be at least twice the baud rate.");
}

}  // namespace
}  // namespace quarvel::script
