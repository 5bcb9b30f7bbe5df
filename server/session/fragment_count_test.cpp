/*
 * Builds masked client frames as raw bytes and feeds them to FragmentCount in chunks of a chosen
 * size. The chunk size decides where frame heads and payloads are cut, so the same message is
 * tried whole and byte by byte. Every case has a bound of 8 fragments and a fresh counter.
 */
#include "session/fragment_count.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarvel::session {
namespace {

using Bytes = std::vector<uint8_t>;

// A client frame: masked, with a payload of `len` bytes (their values do not matter).
Bytes frame(uint8_t opcode, bool fin, size_t len) {
  Bytes out{static_cast<uint8_t>((fin ? 0x80 : 0) | opcode)};
  if (len < 126) {
    out.push_back(static_cast<uint8_t>(0x80 | len));
  } else if (len <= 0xFFFF) {
    // Both lengths go out high byte first; 300 becomes 0x01, 0x2C.
    out.insert(out.end(), {0x80 | 126, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)});
  } else {
    out.push_back(0x80 | 127);
    for (int k = 7; k >= 0; --k) out.push_back(static_cast<uint8_t>(uint64_t{len} >> (8 * k)));
  }
  out.insert(out.end(), {1, 2, 3, 4});
  out.insert(out.end(), len, 0x81);  // looks like a frame head: it must be skipped as payload
  return out;
}

Bytes message(size_t fragments, size_t len) {
  Bytes out;
  for (size_t i = 0; i < fragments; ++i) {
    // The first frame has opcode 1 and later ones 0, the continuation. Just the last sets fin,
    // which is what resets the count; a message of one frame has both.
    auto f = frame(i == 0 ? 1 : 0, i + 1 == fragments, len);
    out.insert(out.end(), f.begin(), f.end());
    if (i == 1) {  // a ping between fragments is no fragment
      auto ping = frame(9, true, 3);
      out.insert(out.end(), ping.begin(), ping.end());
    }
  }
  return out;
}

TEST(FragmentCount, CountsTheDataFramesOfEachMessage) {
  struct Case {
    const char* what;
    Bytes bytes;
    size_t step;  // bytes handed over at a time
    bool ok;
  };
  const auto twice = [](Bytes a) {
    // The copy comes first because a vector must not insert a range of its own elements.
    Bytes b = a;
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<Case> cases = {
      {"one frame", message(1, 10), 1000, true},
      {"at the bound", message(8, 0), 1000, true},
      {"at the bound, byte by byte", message(8, 0), 1, true},
      {"one past the bound", message(9, 0), 1000, false},
      {"one past the bound, byte by byte", message(9, 0), 1, false},
      {"the bound counts per message", twice(message(8, 5)), 7, true},
      {"16-bit lengths", message(8, 300), 64, true},
      {"64-bit lengths", message(2, 70000), 4096, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FragmentCount count(8);
    bool ok = true;
    // take() stands before `&& ok`, so it is called for the remaining chunks even after it has
    // answered false, and a later true cannot hide that.
    for (size_t i = 0; i < c.bytes.size(); i += c.step)
      ok = count.take({c.bytes.data() + i, std::min(c.step, c.bytes.size() - i)}) && ok;
    EXPECT_EQ(ok, c.ok);
  }
}

}  // namespace
}  // namespace quarvel::session
