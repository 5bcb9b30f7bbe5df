// The catalogue's decoders on the demo signals they build themselves: each
// decoder added to a demo workspace, its demo-builder job run by a demo
// capture, and the capture decoded. The items and bytes must be exactly the
// traffic the builder sends, without a warning or an error, up to the
// capture's end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "capture/demo_builders.h"
#include "device/demo.h"
#include "script/builder/builder_engine.h"
#include "script/catalogue_tests/catalogue_support.h"
#include "workspace/test_doubles.h"

namespace quarvel {
namespace {

using namespace std::chrono_literals;
using script::catalogue_test::ItemView;
using script::catalogue_test::Value;
using ::testing::ElementsAreArray;

// What one decode gives, copied out of the harness, which ends with demo_decode.
struct Decoded {
  std::vector<ItemView> items;
  std::vector<int> bytes;
  uint64_t packets = 0;
  std::vector<std::string> log;
};

// The decoder of `file` with the form `values` in a demo workspace on the
// heron model: its demo signals captured (`samples` at `rate`) and decoded.
Decoded demo_decode(const std::string& file, uint64_t rate, int64_t samples, const std::vector<Value>& values) {
  const auto& model = *DemoModel::from_id("heron");
  const std::string source = script::catalogue_test::script(file);
  ScriptContext ctx;
  ctx.channel_count = model.channel_count();
  ctx.sample_rate = rate;
  // The same filled form goes to the builder and later to the decoder, so both work from one set
  // of settings. The tests' expected traffic must be derived from the same values.
  auto form = script::catalogue_test::fill(source, script::GuiKind::decoder, ctx, values);
  EXPECT_EQ(form.refusal, "");

  DemoBuilderJob job;
  auto env = testing_doubles::test_environment();
  env->builder_engine = std::make_shared<script::ScriptBuilderEngine>();
  job.env = env;
  job.instances.push_back({file, file, source, form.items, false});
  job.device_name = std::string(model.display_name);
  job.channel_count = model.channel_count();
  job.sample_rate = rate;
  job.samples = samples;
  auto session = demo::start_capture(model, 11, samples, demo_signal_source(std::move(job)), demo::Pacing{0ms});
  // Polls about once a millisecond, 600000 times at most, so a capture that never ends fails the
  // check below after ten minutes or more instead of hanging the test.
  for (int i = 0; i < 600000 && session.status->state_byte() != 5; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(session.status->state_byte(), 5);

  script::test_support::Harness h;
  // The decoder reads the stores that the capture filled, so this must come after the wait above.
  h.stores = session.stores;
  const std::string failed = script::catalogue_test::decode_finished(h, source, form.items, rate);
  EXPECT_EQ(failed, "");
  Decoded d;
  d.items = script::catalogue_test::items_of(*h.output);
  d.bytes = script::catalogue_test::bytes_of(*h.output);
  d.packets = h.output->packets_snapshot().size();
  d.log = h.log;
  return d;
}

std::vector<std::string> texts(const Decoded& d) {
  std::vector<std::string> v;
  for (const auto& i : d.items) v.push_back(i.text);
  return v;
}

// No item warns or marks an error, and the traffic goes on into the last
// fifth of the capture (`to_end`: unless it is too short for more).
void expect_clean(const Decoded& d, int64_t samples, bool to_end = true) {
  for (const auto& i : d.items) EXPECT_LT(i.emphasis, 2) << i.text << " at " << i.start;
  // back() below needs at least one item. A failed assertion leaves only this helper and the
  // calling test goes on; its loops then add nothing and its minimum counts fail.
  ASSERT_FALSE(d.items.empty());
  if (to_end) {
    // With 400000 samples the last item must end after sample 320000, so a builder that stops
    // early is noticed.
    EXPECT_GT(d.items.back().end, samples * 4 / 5);
  }
  EXPECT_LT(d.items.back().end, samples);
}

// `digits` is a minimum width, filled with zeros: hex(0x1A, 3) gives "0x01A", and a wider value is
// not cut.
std::string hex(int v, int digits) {
  std::string s = fmt::format("{:0{}X}", v, digits);
  return "0x" + s;
}

// --- UART -------------------------------------------------------------------

struct UartCase {
  const char* name;
  uint64_t rate;
  int64_t samples;
  std::vector<Value> values;
  // Must agree with the width that `values` selects, since the expected characters are masked to
  // this many bits.
  int bits;
};

TEST(DemoDecoders, UartDecodesItsDemoLines) {
  // The form's data_bits value is a choice, not a width: "0" goes with 5 bits, "2" with 7 and "4"
  // with 9. In the 5-bit case 1100000 / 200000 gives the 5.5 samples a bit, so bit edges cannot
  // all fall on whole samples.
  const UartCase cases[] = {
      {"8N1 at 115200 (the form's defaults)", 10'000'000, 400'000, {}, 8},
      {"7E1 at 9600, inverted, MSB first", 1'000'000, 400'000,
       {{"baud", "9600"}, {"data_bits", "2"}, {"parity", "2"}, {"idle", "1"}, {"order", "1"}}, 7},
      {"8N2 at 57600 on channel 3", 2'000'000, 300'000, {{"ch", "3"}, {"baud", "57600"}, {"stop_bits", "2"}}, 8},
      {"5 bits, odd parity, 1.5 stop bits, 5.5 samples a bit", 1'100'000, 100'000,
       {{"baud", "200000"}, {"data_bits", "0"}, {"parity", "1"}, {"stop_bits", "1"}}, 5},
      {"8 bits, mark parity", 4'000'000, 200'000, {{"baud", "250000"}, {"parity", "3"}}, 8},
      {"9 bits, space parity", 8'000'000, 200'000, {{"baud", "230400"}, {"data_bits", "4"}, {"parity", "4"}}, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = demo_decode("uart.js", c.rate, c.samples, c.values);
    expect_clean(d, c.samples);
    // The lines the builder sends, whole: "Quarvel demo 0000" and a line end, counting up.
    std::vector<std::string> want;
    std::vector<int> bytes;
    // Lines are added whole until they cover the decoded items. If the capture held a partial line
    // at its end, `want` would be longer than the items and the match would fail.
    for (int k = 0; want.size() < d.items.size(); ++k) {
      const std::string line = fmt::format("Quarvel demo {:04}\r\n", k);
      for (size_t i = 0; i < line.size(); ++i) {
        int v = static_cast<unsigned char>(line[i]);
        // With 9 bits the first character of each line carries the ninth bit: 'Q' is 0x51 and
        // becomes 0x151, shown without a character because it is outside the printable range.
        if (c.bits == 9 && i == 0) v |= 0x100;
        // Narrow words lose the upper bits: at 5 bits 'Q' (0x51) becomes 0x11, which is not
        // printable and so gets no quoted character.
        v &= (1 << c.bits) - 1;
        want.push_back(hex(v, c.bits > 8 ? 3 : 2) +
                       (v >= 0x20 && v < 0x7F ? std::string(" '") + static_cast<char>(v) + "'" : ""));
        bytes.push_back(v & 0xFF);
      }
    }
    // A line has 19 characters: 13 for the text with its space, 4 digits and the line end. At
    // least three whole lines are asked for.
    EXPECT_GE(want.size(), 3 * 19u);
    EXPECT_THAT(texts(d), ElementsAreArray(want));
    if (c.bits <= 8) {
      EXPECT_THAT(d.bytes, ElementsAreArray(bytes));
    }
  }
}

// --- I2C --------------------------------------------------------------------

struct I2cPart {
  // One addressed part of a transaction. A second part in the same transaction begins with a
  // repeated START, with no STOP before it.
  int addr;
  bool read;
  std::vector<int> bytes;
};

// Round r's transactions, as the builder sends them.
std::vector<std::vector<I2cPart>> i2c_round(int r) {
  // Only the round number changes the data: at r = 9 the second transaction reads 0x17 and 0x80,
  // and the third writes 0x10, 0x09 and 0x5A. The mask keeps r within a byte after round 255.
  return {{{0x48, false, {0x01, 0x60}}},
          {{0x48, false, {0x00}}, {0x48, true, {0x16 + r % 8, 0x80}}},
          {{0x50, false, {0x10, r & 0xFF, 0x5A}}},
          {{0x50, false, {0x00}}, {0x50, true, {0x51, 0x56, 0x4C, r & 0xFF}}}};
}

TEST(DemoDecoders, I2cDecodesItsDemoTransactions) {
  struct Case {
    const char* name;
    uint64_t rate;
    int64_t samples;
    std::vector<Value> values;
  };
  // In the second case 4 samples a half clock at 800 kHz make a 100 kHz bus clock.
  const Case cases[] = {
      {"SCL 0, SDA 1 (the form's defaults)", 10'000'000, 400'000, {}},
      {"on the demo's I2C channels, 4 samples a half clock", 800'000, 60'000, {{"scl", "5"}, {"sda", "6"}}},
      {"SDA below SCL", 25'000'000, 1'000'000, {{"scl", "4"}, {"sda", "2"}}},
      {"on the demo's I2C channels at 250 MHz", 250'000'000, 5'000'000, {{"scl", "5"}, {"sda", "6"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = demo_decode("i2c.js", c.rate, c.samples, c.values);
    expect_clean(d, c.samples);
    std::vector<std::string> want;
    std::vector<int> bytes;
    uint64_t transactions = 0;
    // Each pass adds a round of four transactions, so the lists match only if the capture ends
    // with a whole round.
    for (int r = 0; want.size() < d.items.size(); ++r)
      for (const auto& parts : i2c_round(r)) {
        ++transactions;
        want.push_back("START");
        for (size_t p = 0; p < parts.size(); ++p) {
          const auto& part = parts[p];
          if (p > 0) want.push_back("Repeated START");
          want.push_back((part.read ? "Read " : "Write ") + hex(part.addr, 2) + " ACK");
          for (size_t i = 0; i < part.bytes.size(); ++i) {
            // Written bytes are all acknowledged, but the last byte of a read is not, which is how
            // the master ends a read: in round 0, 0x16 gets ACK and 0x80 gets NAK.
            const bool ack = !part.read || i + 1 < part.bytes.size();
            want.push_back(hex(part.bytes[i], 2) + (ack ? " ACK" : " NAK"));
            bytes.push_back(part.bytes[i]);
          }
        }
        want.push_back("STOP");
      }
    EXPECT_GE(transactions, 8u);
    EXPECT_THAT(texts(d), ElementsAreArray(want));
    EXPECT_THAT(d.bytes, ElementsAreArray(bytes));
    // A packet spans START to STOP, so a write followed by a repeated START and a read counts
    // once.
    EXPECT_EQ(d.packets, transactions);
  }
}

// --- SPI --------------------------------------------------------------------

uint64_t spi_word(uint32_t k, int bits) {
  // The product wraps at 32 bits before it is widened; the modulus then keeps the low bits. For k
  // = 0 and 8 bits the word is 0xB1, for k = 1 it is 0x62. The 64-bit shift keeps a width of 32
  // valid.
  return static_cast<uint64_t>((k + 1) * 0x9E3779B1u) % (uint64_t{1} << bits);
}

struct SpiFrame {
  std::vector<uint64_t> mosi, miso;
};

// Round r's frames: a register write, a register read and a burst read.
std::vector<SpiFrame> spi_round(uint32_t r, int bits) {
  // The top bit of a frame's first word marks a read. At 8 bits `top` is 0x80, so a read of
  // register 0x0F sends 0x8F, while a write of 0x01 sends 0x01. The remainder by `top` keeps a
  // register number out of that bit.
  const uint64_t top = uint64_t{1} << (bits - 1), ones = (uint64_t{1} << bits) - 1;
  auto write = [&](uint64_t reg, std::vector<uint64_t> values) {
    SpiFrame f{{reg % top}, {ones}};
    // Both lines grow together, here and in `read`, because the test walks the two lists with one
    // index. MISO stays all ones while the master writes.
    for (auto v : values) f.mosi.push_back(v), f.miso.push_back(ones);
    return f;
  };
  auto read = [&](uint64_t reg, std::vector<uint64_t> values) {
    SpiFrame f{{top + reg % top}, {ones}};
    for (auto v : values) f.mosi.push_back(0), f.miso.push_back(v);
    return f;
  };
  return {write(0x01, {spi_word(r, bits)}), read(0x0F, {spi_word(1000 + r, bits)}),
          read(0x10, {spi_word(2000 + r, bits), spi_word(3000 + r, bits), spi_word(4000 + r, bits),
                      spi_word(5000 + r, bits)})};
}

TEST(DemoDecoders, SpiDecodesItsDemoRegisterAccesses) {
  struct Case {
    const char* name;
    uint64_t rate;
    int64_t samples;
    std::vector<Value> values;
    int bits;
    bool mosi, miso, cs;
  };
  // The form's bits value is the width less 4: "8" goes with 12 bits, "12" with 16 and "28" with
  // 32. The `bits` field must follow it, and the three flags must follow the use_ settings.
  const Case cases[] = {
      {"mode 0, 8 bits, chip select low (the form's defaults)", 20'000'000, 300'000, {}, 8, true, true, true},
      {"mode 3, LSB first, 16 bits, chip select high, on the demo's SPI channels", 8'000'000, 300'000,
       {{"clk", "3"}, {"mosi", "4"}, {"miso", "1"}, {"cs", "2"}, {"cs_active", "1"}, {"mode", "3"}, {"order", "1"},
        {"bits", "12"}},
       16, true, true, true},
      {"mode 1, 12 bits, no chip select", 10'000'000, 200'000, {{"mode", "1"}, {"bits", "8"}, {"use_cs", "false"}}, 12,
       true, true, false},
      {"mode 2, MOSI only, 32 bits, 4 samples a half clock", 1'000'000, 200'000,
       {{"mode", "2"}, {"use_miso", "false"}, {"bits", "28"}}, 32, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = demo_decode("spi.js", c.rate, c.samples, c.values);
    expect_clean(d, c.samples);
    std::vector<std::string> want;
    std::vector<int> bytes;
    uint64_t frames = 0;
    // Both round up: 12 bits take 3 hex digits and 2 bytes.
    const int digits = (c.bits + 3) / 4, nbytes = (c.bits + 7) / 8;
    auto put = [&](uint64_t v) {
      want.push_back("0x" + fmt::format("{:0{}X}", v, digits));
      // The most significant byte comes first, also in the LSB-first case: the 12-bit word 0x9B1
      // gives 0x09 and 0xB1.
      for (int b = nbytes - 1; b >= 0; --b) bytes.push_back(static_cast<int>((v >> (8 * b)) & 0xFF));
    };
    for (uint32_t r = 0; want.size() < d.items.size(); ++r)
      for (const auto& f : spi_round(r, c.bits)) {
        ++frames;
        for (size_t w = 0; w < f.mosi.size(); ++w) {
          if (c.mosi) put(f.mosi[w]);
          if (c.miso) put(f.miso[w]);
        }
      }
    EXPECT_GE(frames, 9u);
    EXPECT_THAT(texts(d), ElementsAreArray(want));
    EXPECT_THAT(d.bytes, ElementsAreArray(bytes));
    // A packet for each frame's head and one for each line.
    if (c.cs) {
      // Three packets a frame with both data lines, two with MOSI alone.
      EXPECT_EQ(d.packets, frames * (1 + c.mosi + c.miso));
    }
  }
}

// --- 1-Wire -----------------------------------------------------------------

int crc8(const std::vector<int>& bytes) {
  // CRC-8 as 1-Wire uses it, taking each byte's lowest bit first, with 0x8C as the reflected
  // polynomial. The single byte 0x01 gives 0x5E.
  int crc = 0;
  for (int b : bytes)
    for (int k = 0; k < 8; ++k) {
      const int mix = (crc ^ b) & 1;
      crc >>= 1;
      if (mix) crc ^= 0x8C;
      b >>= 1;
    }
  return crc;
}

TEST(DemoDecoders, OneWireDecodesItsDemoSearchesAndReads) {
  struct Case {
    const char* name;
    uint64_t rate;
    int64_t samples;
    std::vector<Value> values;
    const char* reset;
    int exchanges;  // at least
  };
  // The second case covers only 20 ms (5000000 samples at 250 MHz) against 200 ms in the other
  // standard-speed cases. That is why it asks for one exchange and skips the check on the
  // capture's end.
  const Case cases[] = {
      {"standard speed at 1 MHz (the form's defaults but the rate)", 1'000'000, 200'000, {}, "Reset", 8},
      {"standard speed, a capture too short for a whole round", 250'000'000, 5'000'000, {}, "Reset", 1},
      {"standard speed on channel 7 at 16 MHz", 16'000'000, 3'200'000, {{"ch", "7"}}, "Reset", 8},
      {"overdrive at 5 MHz", 5'000'000, 200'000, {{"speed", "1"}}, "Reset (overdrive)", 8},
  };
  std::vector<int> rom = {0x28, 0x3A, 0x7C, 0x15, 0x0B, 0x00, 0x00};
  rom.push_back(crc8(rom));
  // The text shows the family byte first and the six serial bytes in reverse, last sent first. The
  // CRC loses its "0x" here because the texts below add their own.
  const std::string rom_text = "28-00000B157C3A", rom_crc = hex(rom[7], 2).substr(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = demo_decode("one_wire.js", c.rate, c.samples, c.values);
    expect_clean(d, c.samples, c.exchanges > 1);
    std::vector<std::string> want;
    std::vector<int> bytes;
    auto data = [&](int v) {
      want.push_back("Data " + hex(v, 2));
      bytes.push_back(v);
    };
    auto command = [&](int v, const std::string& name) {
      // Three items but one byte: the reset and the presence pulse carry no data.
      want.insert(want.end(), {c.reset, "Presence pulse", "ROM command: " + name + " (" + hex(v, 2) + ")"});
      bytes.push_back(v);
    };
    auto rom_code = [&] {
      want.push_back("ROM code " + rom_text + ", CRC 0x" + rom_crc + " ok");
      bytes.insert(bytes.end(), rom.begin(), rom.end());
    };
    // Whole exchanges, rounds of four.
    int exchanges = 0;
    // Grows by one exchange at a time, so the capture may end after any of the four kinds, but not
    // inside an exchange. Exchange 7, for example, has r = 1 and k = 3.
    for (; want.size() < d.items.size(); ++exchanges) {
      const int r = exchanges / 4, k = exchanges % 4;
      if (k == 0) {
        command(0x33, "Read ROM");
        rom_code();
      } else if (k == 1) {
        command(0xF0, "Search ROM");
        // The code found by a search is expected as an item only; unlike Read ROM, it adds no
        // bytes.
        want.push_back("Search ROM found " + rom_text + ", CRC 0x" + rom_crc + " ok");
      } else if (k == 2) {
        command(0x55, "Match ROM");
        rom_code();
        data(0x44);
      } else {
        command(0x55, "Match ROM");
        rom_code();
        data(0xBE);
        // The low byte goes first: in round 1 `raw` is 0x0171, sent as 0x71 and 0x01. The CRC over
        // these eight bytes follows as the ninth.
        const int raw = 0x0170 + r % 16;
        std::vector<int> pad = {raw & 0xFF, raw >> 8, 0x4B, 0x46, 0x7F, 0xFF, 0x0C, 0x10};
        pad.push_back(crc8(pad));
        for (int v : pad) data(v);
      }
    }
    EXPECT_GE(exchanges, c.exchanges);
    EXPECT_THAT(texts(d), ElementsAreArray(want));
    EXPECT_THAT(d.bytes, ElementsAreArray(bytes));
  }
}

// --- CAN --------------------------------------------------------------------

TEST(DemoDecoders, CanDecodesItsDemoFrames) {
  struct Case {
    const char* name;
    uint64_t rate;
    int64_t samples;
    std::vector<Value> values;
  };
  // The last case has 3300000 / 125000 = 26.4 samples a bit, so bit boundaries drift against the
  // samples.
  const Case cases[] = {
      {"500 kbit/s at 75 % (the form's defaults)", 10'000'000, 400'000, {}},
      {"1 Mbit/s on channel 2, 4 samples a bit", 4'000'000, 100'000, {{"ch", "2"}, {"bitrate", "1000000"}}},
      {"125 kbit/s, 87.5 %, a fractional bit", 3'300'000, 400'000, {{"bitrate", "125000"}, {"sp", "6"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = demo_decode("can.js", c.rate, c.samples, c.values);
    expect_clean(d, c.samples);
    // The identifiers and data bytes of the frames the builder sends, in turn.
    std::vector<std::string> ids, got_ids;
    std::vector<int> bytes;
    size_t acks = 0;
    for (const auto& i : d.items) {
      // rfind with position 0 matches only at the start of the text. The other items of a frame
      // are not compared one by one.
      if (i.text.rfind("Identifier: ", 0) == 0 || i.text.rfind("Extended identifier: ", 0) == 0)
        got_ids.push_back(i.text);
      if (i.text == "Acknowledged") ++acks;
    }
    for (int r = 0; ids.size() < got_ids.size(); ++r) {
      // Runs from 800 to 1775 in steps of 25 and starts over after 40 rounds. Round 0 sends 800 as
      // 0x03 and 0x20, high byte first.
      const int rpm = 800 + 25 * (r % 40);
      ids.insert(ids.end(),
                 {"Identifier: 0x0F0", "Identifier: 0x123", "Identifier: 0x7DF", "Extended identifier: 0x18DAF110"});
      // Thirteen bytes for the round's four frames in one flat list, as the decoder's bytes carry
      // no frame borders.
      bytes.insert(bytes.end(), {rpm >> 8, rpm & 0xFF, r & 0xFF, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x02,
                                 0x10, 0x03});
    }
    EXPECT_GE(ids.size(), 8u);
    EXPECT_THAT(got_ids, ElementsAreArray(ids));
    EXPECT_THAT(d.bytes, ElementsAreArray(bytes));
    EXPECT_EQ(acks, ids.size());
    EXPECT_EQ(d.packets, ids.size());
  }
}

}  // namespace
}  // namespace quarvel
