/*
 * Checks the reader and the blob cursor against bytes built in memory by the fixture writer. A
 * test usually chains values into one Source and then reads them back in the same order, so each
 * assertion depends on the cursor left by the one before. Failures are compared by their full text
 * or by their kind, which pins the wording as well as the outcome.
 */
#include "project/legacy/legacy_reader.h"

#include <gtest/gtest.h>

#include "project/legacy/blob_cursor.h"
#include "project/legacy/legacy_writer.h"

namespace quarvel::legacy {
namespace {

using fixture::Bytes;
using fixture::Source;

// Gives success a text of its own, so one comparison covers both outcomes; this plain overload
// wins over the template for LStatus.
std::string error_of(const LStatus& s) { return s ? "ok" : s.error().text; }
template <class T>
std::string error_of(const LResult<T>& s) {
  return s ? "ok" : s.error().text;
}

TEST(LegacyReader, CountsAndLengthsAreBounded) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::string expected;
  };
  // The chained setters return a reference to the temporary Bytes; the move takes its content into
  // the Case before that temporary is destroyed.
  const std::vector<Case> cases = {
      {"count at the bound", std::move(Bytes().u64(100000000)), "ok"},
      {"count above the bound", std::move(Bytes().u64(100000001)), "implausible element count 100000001"},
  };
  for (const Case& c : cases) {
    Source s(c.bytes);
    EXPECT_EQ(error_of(s.reader.count()), c.expected) << c.what;
  }
  {
    Source s(Bytes().u32(100000001));
    EXPECT_EQ(error_of(s.reader.count32()), "implausible element count 100000001");
  }
  {
    Source s(Bytes().u32(100000001));
    EXPECT_EQ(error_of(s.reader.utf16_text()), "implausible string length 100000001");
  }
  {
    // A length the file cannot hold fails at once, before any allocation.
    Source s(Bytes().u64(99999999).raw("abc"));
    // 99999999 is below the count bound, so it passes count() and is refused only because three
    // bytes are left.
    auto r = s.reader.byte_string();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, LegacyErrorKind::end_of_file);
  }
  {
    // This length lies just below 0xFFFFFFFF, the value that stands for no array, so it is treated
    // as a real length.
    Source s(Bytes().u32(0xFFFFFFF0).raw("abc"));
    auto r = s.reader.byte_array();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, LegacyErrorKind::end_of_file);
  }
}

TEST(LegacyReader, Texts) {
  {
    Source s(Bytes().u32(0xFFFFFFFF).u32(3).u16('A').u8(0x42).utf16("\xE2\x82\xAC"));
    EXPECT_EQ(*s.reader.utf16_text(), "");
    EXPECT_EQ(*s.reader.utf16_text(), "A");  // the odd last byte is ignored
    EXPECT_EQ(*s.reader.utf16_text(), "\xE2\x82\xAC");
  }
  {
    Source s(Bytes().u64(3).raw("a\xFFz").u64(0));
    EXPECT_EQ(*s.reader.utf8_text(), "a\xEF\xBF\xBDz");
    EXPECT_EQ(*s.reader.utf8_text(), "");
  }
  {
    // Narrow sizes.
    Source s(Bytes(SizeWidth::narrow).utf8("hi"));
    EXPECT_EQ(*s.reader.utf8_text(), "hi");
  }
}

TEST(LegacyReader, ChecksNameTheBlock) {
  // A refused value is still consumed, so the six values must stay in the order of the six checks
  // below.
  Source s(Bytes().u8(5).u32(9).u64(0x1234).u32(0xABCD).utf16("zvkdevice-start").utf16("a\"b\\c\n"));
  EXPECT_EQ(error_of(s.reader.version_byte({1, 2}, "chunk")), "chunk: unsupported version 5");
  EXPECT_EQ(error_of(s.reader.version_word({0}, "scripts")), "scripts: unsupported version 9");
  EXPECT_EQ(error_of(s.reader.expect_marker(0x53637201, "scripts")), "scripts: expected marker 0x53637201, found 0x1234");
  EXPECT_EQ(error_of(s.reader.expect_section(0x12345678, "buses")), "buses: expected 0x12345678, found 0xabcd");
  EXPECT_EQ(error_of(s.reader.expect_text_marker("ZVKDEVICE-START")),
            "expected the marker ZVKDEVICE-START, found \"zvkdevice-start\"");
  EXPECT_EQ(error_of(s.reader.expect_text_marker("X")), "expected the marker X, found \"a\\\"b\\\\c\\n\"");
}

TEST(LegacyReader, SkipsMayPassTheEnd) {
  // At 20000 bytes the data is larger than two full buffers. Each byte is its index modulo 256, so
  // index 9000 holds 40 and index 12002 holds 226.
  std::vector<uint8_t> big(20000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i);
  Source s(big);
  ASSERT_TRUE(s.reader.skip(9000));
  EXPECT_EQ(*s.reader.byte(), static_cast<uint8_t>(9000));
  // The target is before the buffered range, which starts at 9000, so the buffer is dropped and
  // the 12000-byte read goes straight into the vector.
  ASSERT_TRUE(s.reader.seek(3));
  std::vector<uint8_t> out(12000);
  ASSERT_TRUE(s.reader.read_exact(out));
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[11999], static_cast<uint8_t>(12002));
  ASSERT_TRUE(s.reader.skip(UINT64_MAX));  // no failure by itself
  auto b = s.reader.byte();
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().kind, LegacyErrorKind::end_of_file);
}

TEST(BlobCursor, LittleEndianAndChecks) {
  // After the version byte, 0x34 0x12 reads as 0x1234, the next four bytes match the magic word,
  // and the single byte left is too short for a u16.
  const uint8_t blob[] = {0x01, 0x34, 0x12, 0xDD, 0xCC, 0xBB, 0xAA, 0x07};
  BlobCursor c(blob);
  EXPECT_EQ(error_of(c.version({0}, "heron configuration")), "heron configuration: unsupported blob version 1");
  EXPECT_EQ(*c.u16(), 0x1234);
  EXPECT_TRUE(c.magic("x"));
  EXPECT_EQ(error_of(c.u16()), "truncated configuration blob");
  const uint8_t three[] = {0xDD, 0xCC, 0xBB};
  BlobCursor t(three);
  EXPECT_EQ(error_of(t.magic("x")), "truncated configuration blob");
  const uint8_t wrong[] = {0xAA, 0xBB, 0xCC, 0xDD};
  BlobCursor w(wrong);
  EXPECT_EQ(error_of(w.magic("curlew configuration")),
            "curlew configuration: configuration blob does not end with its magic word");
  // Little-endian millivolts: 0x0CE4 is 3300 and 0x0708 is 1800, giving 3.3 and 1.8 volts.
  const uint8_t mv[] = {0xE4, 0x0C, 0x08, 0x07};
  BlobCursor v(mv);
  EXPECT_EQ(*read_volts(v, 2), (std::vector<float>{3.3f, 1.8f}));
}

}  // namespace
}  // namespace quarvel::legacy
