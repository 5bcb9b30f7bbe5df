// The catalogue's CAN decoder against generated bus traffic of known
// content: standard, extended and remote frames at several bit rates,
// sample points and clock offsets, and the faults of real captures (a CRC
// error, a stuff error with its error frame, a missing ACK, glitches, noise
// and a capture cut inside a frame).
#include <cmath>
#include <functional>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "script/catalogue_tests/catalogue_support.h"

namespace quarvel::script::catalogue_test::can {
namespace {

using ::testing::ElementsAreArray;

struct Frame {
  uint32_t id = 0;
  bool ext = false;
  bool rtr = false;
  std::vector<int> data;
  int dlc = -1;          // -1: the number of data bytes
  bool ack = true;
  int crc_flip = 0;      // bits of the sent CRC turned over
  bool break_stuffing = false;  // the first stuff bit repeats the run instead
  bool error_frame = false;     // receivers answer with an error frame after the ACK delimiter
  int overload = 0;             // an overload flag: 1 in the intermission, 2 at the last bit of EOF
};

int crc15(const std::vector<int>& bits) {
  int crc = 0;
  for (int b : bits) {
    const int next = b ^ ((crc >> 14) & 1);
    crc = (crc << 1) & 0x7FFF;
    if (next) crc ^= 0x4599;
  }
  return crc;
}

void push_bits(std::vector<int>& out, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out.push_back((v >> i) & 1);
}

// The bits before stuffing, SOF to the end of the data field.
std::vector<int> frame_bits(const Frame& f) {
  std::vector<int> b{0};
  const int dlc = f.dlc >= 0 ? f.dlc : static_cast<int>(f.data.size());
  if (!f.ext) {
    push_bits(b, f.id, 11);
    b.push_back(f.rtr);
    b.push_back(0);  // IDE
    b.push_back(0);  // r0
  } else {
    push_bits(b, f.id >> 18, 11);
    b.push_back(1);  // SRR
    b.push_back(1);  // IDE
    push_bits(b, f.id & 0x3FFFF, 18);
    b.push_back(f.rtr);
    b.push_back(0);  // r1
    b.push_back(0);  // r0
  }
  push_bits(b, dlc, 4);
  if (!f.rtr)
    for (int d : f.data) push_bits(b, d, 8);
  return b;
}

// The bits on the bus from SOF to the end of the intermission.
std::vector<int> bus_bits(const Frame& f) {
  auto bits = frame_bits(f);
  const int crc = crc15(bits) ^ f.crc_flip;
  push_bits(bits, crc, 15);
  std::vector<int> out;
  int run_v = -1, run_n = 0;
  bool broken = false;
  for (int b : bits) {
    out.push_back(b);
    if (b == run_v) ++run_n;
    else run_v = b, run_n = 1;
    if (run_n == 5) {
      if (f.break_stuffing && !broken) {
        // A sixth equal bit, then the error flag and its delimiter.
        out.push_back(run_v);
        for (int i = 0; i < 6; ++i) out.push_back(0);
        for (int i = 0; i < 11; ++i) out.push_back(1);
        return out;
      }
      out.push_back(!run_v);
      run_v = !run_v;
      run_n = 1;
    }
  }
  out.push_back(1);  // CRC delimiter
  out.push_back(f.ack ? 0 : 1);
  out.push_back(1);  // ACK delimiter
  if (f.error_frame) {
    for (int i = 0; i < 6; ++i) out.push_back(0);   // error flag
    for (int i = 0; i < 8 + 3; ++i) out.push_back(1);  // error delimiter, intermission
    return out;
  }
  if (f.overload) {
    for (int i = 0; i < (f.overload == 1 ? 7 + 1 : 6); ++i) out.push_back(1);
    for (int i = 0; i < 6; ++i) out.push_back(0);      // overload flag
    for (int i = 0; i < 8 + 3; ++i) out.push_back(1);  // its delimiter, intermission
    return out;
  }
  for (int i = 0; i < 7 + 3; ++i) out.push_back(1);  // EOF, intermission
  return out;
}

std::string hx(uint32_t v, int digits) { return fmt::format("0x{:0{}X}", v, digits); }

// What the decoder shows for a frame without stuff error, in order.
std::vector<std::pair<std::string, int>> frame_items(const Frame& f) {
  std::vector<std::pair<std::string, int>> v{{"Start of frame", 0}};
  const int dlc = f.dlc >= 0 ? f.dlc : static_cast<int>(f.data.size());
  if (!f.ext) {
    v.push_back({"Identifier: " + hx(f.id, 3), 0});
    v.push_back({f.rtr ? "Remote frame (RTR = 1)" : "Data frame (RTR = 0)", 0});
    v.push_back({"Standard format (IDE = 0)", 0});
  } else {
    v.push_back({"Base identifier: " + hx(f.id >> 18, 3), 0});
    v.push_back({"Substitute remote request (SRR)", 0});
    v.push_back({"Extended format (IDE = 1)", 0});
    v.push_back({"Extended identifier: " + hx(f.id, 8), 0});
    v.push_back({f.rtr ? "Remote frame (RTR = 1)" : "Data frame (RTR = 0)", 0});
    v.push_back({"Reserved bit r1 = 0", 0});
  }
  v.push_back({"Reserved bit r0 = 0", 0});
  v.push_back({"Data length code: " + std::to_string(dlc) + (dlc > 8 ? " (8 bytes)" : ""), 0});
  if (!f.rtr)
    for (size_t i = 0; i < f.data.size(); ++i) v.push_back({fmt::format("Data byte {}: {}", i + 1, hx(f.data[i], 2)), 0});
  const int crc = crc15(frame_bits(f));
  if (f.crc_flip) v.push_back({"CRC error: received " + hx(crc ^ f.crc_flip, 4) + ", computed " + hx(crc, 4), 3});
  else v.push_back({"CRC " + hx(crc, 4) + " ok", 1});
  v.push_back({"CRC delimiter", 0});
  v.push_back(f.ack ? std::pair<std::string, int>{"Acknowledged", 1}
                    : std::pair<std::string, int>{"No acknowledge: the ACK slot is recessive", 3});
  v.push_back({"ACK delimiter", 0});
  if (f.error_frame) v.push_back({"Form error: dominant bit in the end of frame", 3});
  else v.push_back({"End of frame", 0});
  if (f.overload) v.push_back({"Overload frame", 2});
  return v;
}

// The bus: idle, then the frames' bits at `tx_bit` samples per bit.
struct Bus {
  Line line{true};
  double tx_bit;
  double pos = 0;
  std::vector<uint64_t> sof;  // where each frame starts
  explicit Bus(double bit) : tx_bit(bit) {}
  void bits(const std::vector<int>& b) {
    for (int v : b) {
      const double next = pos + tx_bit;
      line.hold(v, static_cast<uint64_t>(std::llround(next) - std::llround(pos)));
      pos = next;
    }
  }
  void idle(int n) { bits(std::vector<int>(n, 1)); }
  void frame(const Frame& f) {
    sof.push_back(static_cast<uint64_t>(std::llround(pos)));
    bits(bus_bits(f));
  }
};

std::string info(int frames, int good, int crc, int stuff, int ack, int form, int cut, int overload = 0) {
  return fmt::format("[info] CAN: {} frame(s), {} without error, {} CRC error(s), {} stuff error(s), {} missing ACK(s), "
                     "{} form error(s), {} overload frame(s), {} cut by the end of the capture",
                     frames, good, crc, stuff, ack, form, overload, cut);
}

const Frame kStandard{0x123, false, false, {0x11, 0x22}};
const Frame kExtended{0x1ABCDE12, true, false, {0xDE, 0xAD, 0xBE, 0xEF}};
const Frame kRemote{0x7FF, false, true, {}, 4};
const Frame kLong{0x000, false, false, {0, 0, 0, 0, 0, 0, 0, 0}, 12};

std::vector<std::pair<std::string, int>> join(std::initializer_list<std::vector<std::pair<std::string, int>>> parts) {
  std::vector<std::pair<std::string, int>> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct Case {
  const char* name;
  uint64_t rate;
  int bitrate;
  int sample_point;  // form index
  double tx_bit;     // samples per bit the transmitter sends
  std::vector<Frame> frames;
  std::vector<std::pair<std::string, int>> items;
  std::vector<int> bytes;
  std::string log;
};

Frame with(Frame f, std::function<void(Frame&)> change) {
  change(f);
  return f;
}

const std::vector<Case>& cases() {
  static const Frame crc_bad = with(kStandard, [](Frame& f) { f.crc_flip = 0x0100; });
  static const Frame no_ack = with(kStandard, [](Frame& f) { f.ack = false; });
  static const Frame answered = with(kStandard, [](Frame& f) {
    f.crc_flip = 0x4000;
    f.error_frame = true;
  });
  static const Frame overload_ifs = with(kStandard, [](Frame& f) { f.overload = 1; });
  static const Frame overload_eof = with(kExtended, [](Frame& f) { f.overload = 2; });
  static const Frame stuffing = with(Frame{0x000, false, false, {0x55}}, [](Frame& f) { f.break_stuffing = true; });
  static const std::vector<Case> all = {
      {"standard data frame, 500 kbit/s at 8 MHz, 75 %", 8'000'000, 500'000, 4, 16, {kStandard},
       frame_items(kStandard), {0x11, 0x22}, info(1, 1, 0, 0, 0, 0, 0)},
      {"extended data frame, 1 Mbit/s at 10 MHz, 87.5 %", 10'000'000, 1'000'000, 6, 10, {kExtended},
       frame_items(kExtended), {0xDE, 0xAD, 0xBE, 0xEF}, info(1, 1, 0, 0, 0, 0, 0)},
      {"remote frame and a DLC above 8, 125 kbit/s at 1 MHz, 50 %", 1'000'000, 125'000, 0, 8, {kRemote, kLong},
       join({frame_items(kRemote), frame_items(kLong)}), {0, 0, 0, 0, 0, 0, 0, 0}, info(2, 2, 0, 0, 0, 0, 0)},
      {"a transmitter 1.5 % fast", 8'000'000, 500'000, 4, 16 * 0.985, {kExtended, kStandard},
       join({frame_items(kExtended), frame_items(kStandard)}), {0xDE, 0xAD, 0xBE, 0xEF, 0x11, 0x22},
       info(2, 2, 0, 0, 0, 0, 0)},
      {"a transmitter 1.5 % slow, 62.5 %", 8'000'000, 500'000, 2, 16 * 1.015, {kStandard, kExtended},
       join({frame_items(kStandard), frame_items(kExtended)}), {0x11, 0x22, 0xDE, 0xAD, 0xBE, 0xEF},
       info(2, 2, 0, 0, 0, 0, 0)},
      {"a CRC error, then a good frame", 8'000'000, 500'000, 4, 16, {crc_bad, kExtended},
       join({frame_items(crc_bad), frame_items(kExtended)}), {0x11, 0x22, 0xDE, 0xAD, 0xBE, 0xEF},
       info(2, 1, 1, 0, 0, 0, 0)},
      {"a missing ACK, then a good frame", 8'000'000, 500'000, 4, 16, {no_ack, kStandard},
       join({frame_items(no_ack), frame_items(kStandard)}), {0x11, 0x22, 0x11, 0x22}, info(2, 1, 0, 0, 1, 0, 0)},
      {"a CRC error answered by an error frame, then a good frame", 8'000'000, 500'000, 4, 16, {answered, kStandard},
       join({frame_items(answered), frame_items(kStandard)}), {0x11, 0x22, 0x11, 0x22}, info(2, 1, 1, 0, 0, 1, 0)},
      {"an overload frame in the intermission, then a good frame", 8'000'000, 500'000, 4, 16, {overload_ifs, kStandard},
       join({frame_items(overload_ifs), frame_items(kStandard)}), {0x11, 0x22, 0x11, 0x22},
       info(2, 2, 0, 0, 0, 0, 0, 1)},
      {"an overload flag at the last bit of the end of frame", 8'000'000, 500'000, 4, 16, {overload_eof, kStandard},
       join({frame_items(overload_eof), frame_items(kStandard)}), {0xDE, 0xAD, 0xBE, 0xEF, 0x11, 0x22},
       info(2, 2, 0, 0, 0, 0, 0, 1)},
      {"a stuff error with its error frame, then a good frame", 8'000'000, 500'000, 4, 16, {stuffing, kStandard},
       join({{{"Start of frame", 0}, {"Stuff error: six equal bits in a row", 3}}, frame_items(kStandard)}),
       {0x11, 0x22}, info(2, 1, 0, 1, 0, 0, 0)},
  };
  return all;
}

std::vector<GuiItem> form(const Case& c) {
  ScriptContext ctx;
  ctx.channel_count = 2;
  ctx.sample_rate = c.rate;
  auto f = fill(script("can.js"), GuiKind::decoder, ctx,
                {{"ch", "1"}, {"bitrate", std::to_string(c.bitrate)}, {"sp", std::to_string(c.sample_point)}});
  EXPECT_EQ(f.refusal, "");
  return f.items;
}

Bus traffic(const Case& c) {
  Bus b(c.tx_bit);
  b.idle(15);
  for (const auto& f : c.frames) {
    b.frame(f);
    b.idle(4);
  }
  return b;
}

struct Decoded {
  std::vector<std::pair<std::string, int>> items;
  std::vector<int> bytes;
  std::vector<std::string> log;
  std::vector<ItemView> views;
  uint64_t packets = 0;
};

Decoded decode(const Case& c, const Line& line) {
  test_support::Harness h;
  h.stores.push_back(test_support::store_of({{0, false}}, line.at));
  h.stores.push_back(test_support::store_of(line.edges, line.at));
  Decoded d;
  EXPECT_EQ(decode_finished(h, script("can.js"), form(c), c.rate), "");
  d.views = items_of(*h.output);
  for (const auto& it : d.views) d.items.emplace_back(it.text, it.emphasis);
  d.bytes = bytes_of(*h.output);
  d.log = h.log;
  d.packets = h.output->packet_count();
  return d;
}

TEST(CanDecoder, DecodesEachCaseExactly) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    auto d = decode(c, traffic(c).line);
    EXPECT_THAT(d.items, ElementsAreArray(c.items));
    EXPECT_THAT(d.bytes, ElementsAreArray(c.bytes));
    EXPECT_THAT(d.log, ElementsAreArray({c.log}));
    EXPECT_EQ(d.packets, c.frames.size());
  }
}

// Fields lie on their bits: SOF on the first, the identifier on the next
// eleven, the data bytes and the CRC where the stuffed bit stream puts them.
TEST(CanDecoder, FieldsCoverTheirBits) {
  const Case& c = cases()[0];
  Bus b = traffic(c);
  auto d = decode(c, b.line);
  const auto bits = bus_bits(kStandard);
  const uint64_t s = b.sof[0];
  auto at = [&](int bit) { return static_cast<int64_t>(s + 16 * bit); };
  // Raw bit of each bit before stuffing: one stuff bit falls in the DLC.
  std::vector<int> raw;
  {
    int run_v = -1, run_n = 0, r = 0;
    for (int v : frame_bits(kStandard)) {
      raw.push_back(r++);
      if (v == run_v) ++run_n;
      else run_v = v, run_n = 1;
      if (run_n == 5) ++r, run_v = !run_v, run_n = 1;
    }
  }
  ASSERT_EQ(raw[19], 20);
  ASSERT_GE(d.views.size(), 13u);
  EXPECT_EQ(d.views[0], (ItemView{at(0), at(1), "Start of frame", 0}));
  EXPECT_EQ(d.views[1], (ItemView{at(1), at(12), "Identifier: 0x123", 0}));
  EXPECT_EQ(d.views[5], (ItemView{at(15), at(20), "Data length code: 2", 0}));
  EXPECT_EQ(d.views[6], (ItemView{at(raw[19]), at(raw[26] + 1), "Data byte 1: 0x11", 0}));
  EXPECT_EQ(d.views[7], (ItemView{at(raw[27]), at(raw[34] + 1), "Data byte 2: 0x22", 0}));
  // The ACK slot is the tenth bit from the end of the bus bits.
  const int ack = static_cast<int>(bits.size()) - 12;
  EXPECT_EQ(d.views[10], (ItemView{at(ack), at(ack + 1), "Acknowledged", 1}));
  EXPECT_EQ(d.views[12], (ItemView{at(ack + 2), at(ack + 9), "End of frame", 0}));
}

// Pulses of one sample on the idle bus and inside frames, and a dominant
// pulse shorter than the sample point on the idle bus, are not frames.
TEST(CanDecoder, GlitchesAndNoiseAreNotFrames) {
  for (const auto& c : cases()) {
    if (c.tx_bit < 10) continue;  // a sample is then more than a tenth of a bit
    SCOPED_TRACE(c.name);
    Bus b = traffic(c);
    Line noisy = b.line;
    noisy.glitch(3 * static_cast<uint64_t>(c.tx_bit), static_cast<uint64_t>(c.tx_bit / 2));  // idle bus
    uint32_t x = 11;
    for (int n = 0; n < 60; ++n) {
      x = x * 1664525u + 1013904223u;
      const uint64_t where = 4 + (x >> 8) % (noisy.at - 8);
      bool near = false;
      for (const auto& e : noisy.edges)
        if (e.first + 6 > where && e.first < where + 6) near = true;
      if (!near) noisy.glitch(where, 1);
    }
    auto d = decode(c, noisy);
    EXPECT_THAT(d.items, ElementsAreArray(c.items));
    EXPECT_THAT(d.bytes, ElementsAreArray(c.bytes));
    EXPECT_THAT(d.log, ElementsAreArray({c.log}));
  }
}

// A capture that ends inside a frame shows the fields it holds and the rest
// as cut, wherever it ends.
TEST(CanDecoder, CaptureCutInsideAFrame) {
  const Case& c = cases()[0];
  const auto full = frame_items(kStandard);
  struct Cut {
    int bits;  // of the frame captured; from its end when negative
    size_t fields;
  } cuts[] = {{5, 1}, {25, 6}, {40, 8}, {-6, 12}, {-2, 13}};
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.bits);
    auto bits = bus_bits(kStandard);
    bits.resize(cut.bits > 0 ? cut.bits : bits.size() + cut.bits);
    Bus b(16);
    b.idle(15);
    b.bits(bits);
    auto d = decode(c, b.line);
    std::vector<std::pair<std::string, int>> want(full.begin(), full.begin() + static_cast<long>(cut.fields));
    const bool ended = cut.fields == full.size();
    if (!ended) want.push_back({"Frame cut by the end of the capture", 2});
    EXPECT_THAT(d.items, ElementsAreArray(want));
    EXPECT_THAT(d.log, ElementsAreArray({info(1, ended ? 1 : 0, 0, 0, 0, 0, ended ? 0 : 1)}));
    ASSERT_FALSE(d.views.empty());
    if (!ended) {
      EXPECT_EQ(d.views.back().end, static_cast<int64_t>(b.line.at));
    }
  }
}

// A capture that begins inside a frame, wherever, waits for the bus to go
// idle and decodes the next frame whole.
TEST(CanDecoder, CaptureThatBeginsInsideAFrame) {
  const Case& c = cases()[0];
  const auto bits = bus_bits(kExtended);
  const int ack = static_cast<int>(bits.size()) - 12;
  for (int from : {1, 2, 7, 20, 33, 50, 64, ack - 1, ack + 1, ack + 6}) {
    SCOPED_TRACE(from);
    Bus b(16);
    b.bits(std::vector<int>(bits.begin() + from, bits.end()));
    b.idle(4);
    b.frame(kStandard);
    b.idle(4);
    auto d = decode(c, b.line);
    EXPECT_THAT(d.items, ElementsAreArray(frame_items(kStandard)));
    EXPECT_THAT(d.log, ElementsAreArray({info(1, 1, 0, 0, 0, 0, 0)}));
  }
}

// A growing capture gives the items of the finished one.
TEST(CanDecoder, GrowingCaptureDecodesAsTheFinishedOne) {
  const Case& c = cases()[5];
  Bus b = traffic(c);
  const auto& edges = b.line.edges;
  test_support::Harness h;
  auto store = TrsStore::create();
  auto w = store->writer();
  h.stores.push_back(store);
  h.live = true;
  ScriptContext ctx;
  ctx.channel_count = 1;
  ctx.sample_rate = c.rate;
  auto f = fill(script("can.js"), GuiKind::decoder, ctx, {{"ch", "0"}, {"bitrate", "500000"}});
  auto run = run_decoder(h.inputs(script("can.js"), f.items, c.rate));
  ASSERT_TRUE(run) << run.error();
  size_t i = 1;
  bool first = true;
  for (uint64_t u = 700; ; u += 701) {
    u = std::min<uint64_t>(u, b.line.at);
    for (; i < edges.size() && edges[i].first < u; ++i) w.push(edges[i].first, edges[i].second);
    w.hold_until(u, edges[i - 1].second);
    w.publish();
    ++h.generation;
    ASSERT_TRUE(run->resume(!first, snapshot_all(h.stores)));
    first = false;
    if (u == b.line.at) break;
  }
  h.live = false;
  ASSERT_TRUE(run->resume(true, snapshot_all(h.stores)));
  for (auto& l : run->take_log()) h.log.push_back(std::move(l));
  std::vector<std::pair<std::string, int>> got;
  for (const auto& it : items_of(*h.output)) got.emplace_back(it.text, it.emphasis);
  EXPECT_THAT(got, ElementsAreArray(c.items));
  EXPECT_THAT(bytes_of(*h.output), ElementsAreArray(c.bytes));
  EXPECT_THAT(h.log, ElementsAreArray({c.log}));
}

TEST(CanDecoder, FormRefusesASampleRateBelowFourTimesTheBitRate) {
  ScriptContext ctx;
  ctx.channel_count = 1;
  ctx.sample_rate = 1'000'000;
  EXPECT_EQ(fill(script("can.js"), GuiKind::decoder, ctx, {{"bitrate", "500000"}}).refusal,
            "The sample rate must be at least four times the bit rate (2.00 MHz for 500 kbit/s).");
  EXPECT_EQ(fill(script("can.js"), GuiKind::decoder, ctx, {{"bitrate", "250000"}}).refusal, "");
}

}  // namespace
}  // namespace quarvel::script::catalogue_test::can
