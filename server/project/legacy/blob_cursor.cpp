/*
 * Decodes fixed-size values from the front of a byte span. The reads go through take, which alone
 * checks the bounds and moves the position, so a truncated read leaves the cursor where it was.
 */
#include "project/legacy/blob_cursor.h"

#include <cstring>

#include <fmt/format.h>

namespace quarvel::legacy {

LResult<std::span<const uint8_t>> BlobCursor::take(size_t n) {
  // Compared with what is left, because pos_ + n could overflow for a huge n.
  if (n > left()) return err(format_error(kTruncatedBlobText));
  auto s = bytes_.subspan(pos_, n);
  pos_ += n;
  return s;
}

template <size_t N>
LResult<uint64_t> BlobCursor::little_endian() {
  LEGACY_TRY(s, take(N));
  uint64_t v = 0;
  // Runs from the last byte to the first: 34 12 gives 0x12, then 0x1234.
  for (size_t i = N; i-- > 0;) v = v << 8 | s[i];
  return v;
}

LResult<uint8_t> BlobCursor::byte() {
  LEGACY_TRY(v, little_endian<1>());
  return static_cast<uint8_t>(v);
}
LResult<uint16_t> BlobCursor::u16() {
  LEGACY_TRY(v, little_endian<2>());
  return static_cast<uint16_t>(v);
}
LResult<uint32_t> BlobCursor::u32() {
  LEGACY_TRY(v, little_endian<4>());
  return static_cast<uint32_t>(v);
}
LResult<uint64_t> BlobCursor::u64() { return little_endian<8>(); }
LResult<int64_t> BlobCursor::i64() {
  LEGACY_TRY(v, u64());
  return static_cast<int64_t>(v);
}
LResult<double> BlobCursor::f64() {
  LEGACY_TRY(v, u64());
  double d;
  // Copies the bit pattern; a cast would convert the integer's value instead.
  std::memcpy(&d, &v, sizeof d);
  return d;
}

LResult<uint8_t> BlobCursor::version(std::initializer_list<uint8_t> accepted, std::string_view name) {
  // The byte is consumed even when its version is refused.
  LEGACY_TRY(v, byte());
  for (uint8_t a : accepted)
    if (a == v) return v;
  return err(format_error(fmt::format("{}: unsupported blob version {}", name, v)));
}

LStatus BlobCursor::magic(std::string_view name) {
  LEGACY_TRY(v, u32());
  if (v != kBlobMagic) return err(format_error(fmt::format("{}: configuration blob does not end with its magic word", name)));
  return {};
}

LResult<std::vector<float>> read_volts(BlobCursor& c, size_t n) {
  // Not reserved for n, so a large count in a short blob fails on truncation without a large
  // allocation.
  std::vector<float> out;
  for (size_t i = 0; i < n; ++i) {
    LEGACY_TRY(mv, c.u16());
    // Stored in thousandths: 3300 becomes 3.3.
    out.push_back(static_cast<float>(mv) / 1000.0f);
  }
  return out;
}

}  // namespace quarvel::legacy
