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
    hold(!fr.bad_stop, stops);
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
};

TEST(CatalogueUart, SettingsAndErrors) {
  const std::vector<UartCase> cases = {
      {"8N1", {}, 16, {{0x55}, {0x00}, {0xFF}, {0x41}}, {"0x55 'U'", "0x00", "0xFF", "0x41 'A'"}, {0x55, 0x00, 0xFF, 0x41},
       {0, 0, 0, 0}},
      {"7E1", {7, 2, 0}, 10, {{0x41}, {0x7F}, {0x03}}, {"0x41 'A'", "0x7F", "0x03"}, {0x41, 0x7F, 0x03}, {0, 0, 0}},
      {"5O2", {5, 1, 2}, 9, {{0x1F}, {0x0A}}, {"0x1F", "0x0A"}, {0x1F, 0x0A}, {0, 0}},
      {"9 bits mark parity 1.5 stop", {9, 3, 1}, 12, {{0x1A5}, {0x0FF}}, {"0x1A5", "0x0FF"}, {0xA5, 0xFF}, {0, 0}},
      {"6 bits space parity", {6, 4, 0}, 8, {{0x2A}, {0x15}}, {"0x2A '*'", "0x15"}, {0x2A, 0x15}, {0, 0}},
      {"inverted MSB first", {8, 0, 0, true, true}, 16, {{0x81}, {0x3C}}, {"0x81", "0x3C '<'"}, {0x81, 0x3C}, {0, 0}},
      {"three samples a bit", {}, 3, {{0xA5}, {0x5A}, {0x01}}, {"0xA5", "0x5A 'Z'", "0x01"}, {0xA5, 0x5A, 0x01}, {0, 0, 0}},
      {"framing error, decoding goes on", {}, 16, {{0x41}, {0x42, false, true}, {0x43}},
       {"0x41 'A'", "0x42 framing error", "0x43 'C'"}, {0x41, 0x42, 0x43}, {0, 3, 0}},
      {"parity error, decoding goes on", {8, 2, 0}, 16, {{0x41, true}, {0x42}},
       {"0x41 parity error", "0x42 'B'"}, {0x41, 0x42}, {3, 0}},
  };
  for (const UartCase& c : cases) {
    SCOPED_TRACE(c.name);
    UartLine line(c.format, c.spb);
    line.idle(3);
    for (const Frame& f : c.frames) {
      line.frame(f);
      line.idle(2);
    }
    Harness h;
    h.stores.push_back(store_of(line.edges(), line.now()));
    const int baud = 1'000'000;
    ASSERT_EQ(h.run(catalogue_script("uart.js"), uart_form(c.format, baud), static_cast<uint64_t>(c.spb * baud)), "");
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
