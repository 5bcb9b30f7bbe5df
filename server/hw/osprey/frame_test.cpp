/*
 * The receiver is fed frames made by the encoder, so the known CRC check value is what anchors
 * both to the standard. A helper collects the delivered frames as comparable values. The cases
 * cover split reads, damaged frames and the bound on buffered bytes.
 */
#include "hw/osprey/frame.h"
#include "hw/osprey/protocol.h"
#include "hw/osprey/test_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace quarvel::hw::osprey {
namespace {

using Bytes = std::vector<uint8_t>;

struct Got {
  uint8_t code;
  Bytes payload;
  bool operator==(const Got&) const = default;
};

// Uses one receiver for the whole list, so a frame split between reads is joined; payloads are
// copied because a span does not own its bytes.
std::vector<Got> feed_all(FrameReceiver& r, const std::vector<Bytes>& reads) {
  std::vector<Got> got;
  for (const auto& b : reads)
    r.feed(b, [&](uint8_t code, std::span<const uint8_t> p) { got.push_back({code, Bytes(p.begin(), p.end())}); });
  return got;
}

TEST(OspreyFrame, CrcIsCcittFalse) {
  const std::string check = "123456789";
  EXPECT_EQ(crc16_ccitt_false({reinterpret_cast<const uint8_t*>(check.data()), check.size()}), 0x29B1);
}

TEST(OspreyFrame, EncodesStartLengthCodePayloadTerminatorAndCrc) {
  const Bytes empty = encode_frame(8, {});
  const uint8_t body[] = {8, 0};
  const uint16_t crc = crc16_ccitt_false(body);
  EXPECT_EQ(empty, (Bytes{0x55, 0xAA, 0x00, 0x04, 8, 0x00, static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)}));
  const Bytes payload(300, 0xAB);
  // A frame adds 8 bytes to its payload: start word, length, code, terminator and CRC. The length
  // leaves out the first four bytes, so it is 304, or 0x0130.
  const Bytes f = encode_frame(2, payload);
  ASSERT_EQ(f.size(), 308u);
  EXPECT_EQ(f[2], 0x01);
  EXPECT_EQ(f[3], 0x30);  // 304 bytes follow the length
}

TEST(OspreyFrame, ReceiverDeliversEachGoodFrameOnceAcrossReads) {
  const Bytes a = encode_frame(7, Bytes{1, 2, 3});
  const Bytes b = encode_frame(71, Bytes{5});
  Bytes bad = encode_frame(12, Bytes{9});
  bad.back() ^= 1;
  struct Case {
    const char* name;
    std::vector<Bytes> reads;
    std::vector<Got> want;
  };
  // The short length is 3, below the 4 bytes that code, terminator and CRC need. The last case
  // announces 32 bytes but only 11 follow, so nothing is delivered yet.
  const Case cases[] = {
      {"two in one read", {cat({a, b})}, {{7, {1, 2, 3}}, {71, {5}}}},
      {"split over reads", {Bytes(a.begin(), a.begin() + 3), Bytes(a.begin() + 3, a.end() - 1), Bytes{a.back()}},
       {{7, {1, 2, 3}}}},
      {"split start word", {Bytes{0x55}, Bytes(a.begin() + 1, a.end())}, {{7, {1, 2, 3}}}},
      {"bad crc then good", {cat({bad, b})}, {{71, {5}}}},
      {"garbage and a short length first", {cat({Bytes{1, 0x55, 0x55, 0xAA, 0x00, 0x03, 0xAA}, a})}, {{7, {1, 2, 3}}}},
      {"a frame inside a bad one's body", {cat({Bytes{0x55, 0xAA, 0x00, 0x20}, a})}, {}},
  };
  for (const auto& c : cases) {
    FrameReceiver r;
    EXPECT_EQ(feed_all(r, c.reads), c.want) << c.name;
  }
}

TEST(OspreyFrame, AFrameHiddenBehindAFalseLengthIsFoundOnceTheLengthFails) {
  // A false start word claims more bytes than follow; once enough arrived
  // and its CRC fails, the scan resumes one byte later and finds the frame.
  const Bytes a = encode_frame(7, Bytes{4});
  FrameReceiver r;
  Bytes stream = cat({Bytes{0x55, 0xAA, 0x00, 0x0C}, a});
  // The real frame has 9 bytes and the false length asks for 12; the padding lets the false frame
  // complete and fail.
  stream.resize(stream.size() + 8, 0);
  EXPECT_EQ(feed_all(r, {stream}), (std::vector<Got>{{7, {4}}}));
}

TEST(OspreyFrame, RunawayStreamIsBounded) {
  FrameReceiver r;
  const Bytes noise(200000, 0x11);
  feed_all(r, {noise});
  // One byte may stay, because a lone 0x55 can be the first half of a start word.
  EXPECT_LE(r.buffered(), 1u);
  // A start word announcing the longest frame keeps at most the bound.
  Bytes open{0x55, 0xAA, 0xFF, 0xFF};
  open.resize(100000, 0x22);
  feed_all(r, {open});
  EXPECT_LE(r.buffered(), kMaxReceiveBuffer);
  // The stream recovers on the next good frame.
  Bytes tail(70000, 0x33);
  const Bytes a = encode_frame(7, Bytes{1});
  tail.insert(tail.end(), a.begin(), a.end());
  EXPECT_EQ(feed_all(r, {tail}), (std::vector<Got>{{7, {1}}}));
}

}  // namespace
}  // namespace quarvel::hw::osprey
