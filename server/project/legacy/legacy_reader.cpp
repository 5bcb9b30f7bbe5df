/*
 * Decodes big-endian numbers, texts and byte runs from a source of known size and reports failures
 * as LegacyError values. The decoders share one cursor, the buffer's file position plus an offset
 * into it, and take bytes either straight from the buffer or through read_exact, which refills it.
 * The reader's version and marker checks use the same decoders, so a value is consumed even when
 * the check refuses it. The size width has to be set before a width-dependent count is read, since
 * it decides whether that count takes four or eight bytes.
 */
#include "project/legacy/legacy_reader.h"

#include <cstring>

#include <fmt/format.h>

#include "core/utf8_lossy.h"
#include "project/legacy/legacy_codes.h"

namespace quarvel::legacy {

std::string hex_word(uint64_t v) { return fmt::format("0x{:x}", v); }
std::string implausible_count(uint64_t n) { return fmt::format("implausible element count {}", n); }

LStatus check_version(uint64_t value, std::initializer_list<uint64_t> accepted, std::string_view block) {
  for (uint64_t a : accepted)
    if (a == value) return {};
  return err(format_error(fmt::format("{}: unsupported version {}", block, value)));
}

// Within the buffered bytes only the cursor moves; the inclusive upper bound allows a stop right
// at their end. Another target empties the buffer without touching the source, so a position past
// the end succeeds here and fails when a byte is next read.
LStatus LegacyReader::seek(uint64_t pos) {
  if (pos >= buf_start_ && pos <= buf_start_ + buf_len_) {
    buf_pos_ = static_cast<size_t>(pos - buf_start_);
  } else {
    buf_start_ = pos;
    buf_pos_ = buf_len_ = 0;
  }
  return {};
}

LStatus LegacyReader::skip(uint64_t n) {
  const uint64_t here = position();
  // Saturates instead of wrapping: from position 10, a skip of UINT64_MAX would otherwise land at
  // 9, back inside the file.
  return seek(n > UINT64_MAX - here ? UINT64_MAX : here + n);
}

// Must be called with the buffer used up, because the start jumps past all buffered bytes and
// unread ones would be lost. A short read is fine, as buf_len_ takes the number delivered; on
// failure the buffer is empty and the position unchanged.
LStatus LegacyReader::fill() {
  buf_start_ += buf_len_;
  buf_pos_ = buf_len_ = 0;
  if (buf_start_ >= size_) return err(end_of_file());
  auto n = src_.read_at(buf_start_, buf_);
  if (!n) return err(LegacyError{LegacyErrorKind::io, std::move(n.error())});
  if (*n == 0) return err(end_of_file());
  buf_len_ = *n;
  return {};
}

LStatus LegacyReader::read_exact(std::span<uint8_t> out) {
  // Testing the whole size first means that a request past the end consumes nothing.
  if (out.size() > remaining()) return err(end_of_file());
  size_t done = 0;
  while (done < out.size()) {
    if (buf_pos_ == buf_len_) {
      // A large read goes straight to its destination.
      if (out.size() - done >= kBufferBytes) {
        // The buffer is used up here, so position() is the next unread byte. After a short read
        // the loop goes on, and a rest below 8192 bytes comes through fill().
        const uint64_t at = position();
        auto n = src_.read_at(at, out.subspan(done));
        if (!n) return err(LegacyError{LegacyErrorKind::io, std::move(n.error())});
        if (*n == 0) return err(end_of_file());
        done += *n;
        buf_start_ = at + *n;
        buf_pos_ = buf_len_ = 0;
        continue;
      }
      LEGACY_CHECK(fill());
    }
    const size_t take = std::min(out.size() - done, buf_len_ - buf_pos_);
    std::memcpy(out.data() + done, buf_.data() + buf_pos_, take);
    buf_pos_ += take;
    done += take;
  }
  return {};
}

template <class T, size_t N>
LResult<T> LegacyReader::big_endian() {
  uint8_t b[N];
  // A value that lies wholly in the buffer is copied directly; one split across two buffer loads
  // needs read_exact to join it.
  if (buf_len_ - buf_pos_ >= N) {
    std::memcpy(b, buf_.data() + buf_pos_, N);
    buf_pos_ += N;
  } else {
    LEGACY_CHECK(read_exact(b));
  }
  uint64_t v = 0;
  // The first byte ends up highest: 0x12, 0x34 gives 0x12 << 8 | 0x34 = 0x1234.
  for (size_t i = 0; i < N; ++i) v = v << 8 | b[i];
  return static_cast<T>(v);
}

LResult<bool> LegacyReader::flag() {
  LEGACY_TRY(b, byte());
  return b != 0;
}
LResult<uint16_t> LegacyReader::u16() { return big_endian<uint16_t, 2>(); }
LResult<uint32_t> LegacyReader::u32() { return big_endian<uint32_t, 4>(); }
LResult<uint64_t> LegacyReader::u64() { return big_endian<uint64_t, 8>(); }
LResult<int64_t> LegacyReader::i64() {
  LEGACY_TRY(v, u64());
  return static_cast<int64_t>(v);
}
LResult<double> LegacyReader::f64() {
  LEGACY_TRY(v, u64());
  double d;
  std::memcpy(&d, &v, sizeof d);
  return d;
}

LResult<uint64_t> LegacyReader::sized() {
  if (width_ == SizeWidth::wide) return u64();
  LEGACY_TRY(v, u32());
  return uint64_t{v};
}

LResult<uint64_t> LegacyReader::count() {
  LEGACY_TRY(n, sized());
  if (n > kMaxCount) return err(format_error(implausible_count(n)));
  return n;
}

LResult<uint32_t> LegacyReader::count32() {
  LEGACY_TRY(n, u32());
  if (n > kMaxCount) return err(format_error(implausible_count(n)));
  return n;
}

LResult<std::vector<uint8_t>> LegacyReader::byte_string() {
  LEGACY_TRY(n, count());
  if (n > remaining()) return err(end_of_file());
  std::vector<uint8_t> out(static_cast<size_t>(n));
  LEGACY_CHECK(read_exact(out));
  return out;
}

LResult<std::string> LegacyReader::utf8_text() {
  LEGACY_TRY(bytes, byte_string());
  return utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

LResult<std::string> LegacyReader::utf16_text() {
  // The length counts bytes, not UTF-16 units, and takes four bytes whatever the size width is.
  LEGACY_TRY(n, u32());
  // Tested before the bound, which this value would fail. The caller cannot tell it from a text of
  // length 0.
  if (n == 0xFFFFFFFFu) return std::string();
  if (n > kMaxCount) return err(format_error(fmt::format("implausible string length {}", n)));
  if (n > remaining()) return err(end_of_file());
  std::vector<uint8_t> bytes(n);
  LEGACY_CHECK(read_exact(bytes));
  // Halving drops an odd last byte that has already been read: length 3 gives one unit, with the
  // cursor after all three bytes.
  std::vector<uint16_t> units(n / 2);
  for (size_t i = 0; i < units.size(); ++i) units[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  std::string out;
  utf16_to_string(units, out);
  return out;
}

// No kMaxCount bound applies here, unlike in byte_string; the bytes left in the source are the
// only limit.
LResult<std::vector<uint8_t>> LegacyReader::byte_array() {
  LEGACY_TRY(n, u32());
  if (n == 0xFFFFFFFFu) return std::vector<uint8_t>{};
  if (n > remaining()) return err(end_of_file());
  std::vector<uint8_t> out(n);
  LEGACY_CHECK(read_exact(out));
  return out;
}

LResult<std::vector<bool>> LegacyReader::read_bytes(uint64_t n) {
  if (n > remaining()) return err(end_of_file());
  std::vector<bool> out;
  out.reserve(static_cast<size_t>(n));
  for (uint64_t i = 0; i < n; ++i) {
    LEGACY_TRY(b, byte());
    out.push_back(b != 0);
  }
  return out;
}

LResult<uint8_t> LegacyReader::version_byte(std::initializer_list<uint8_t> accepted, std::string_view block) {
  LEGACY_TRY(v, byte());
  for (uint8_t a : accepted)
    if (a == v) return v;
  return err(format_error(fmt::format("{}: unsupported version {}", block, v)));
}

LResult<uint32_t> LegacyReader::version_word(std::initializer_list<uint32_t> accepted, std::string_view block) {
  LEGACY_TRY(v, u32());
  for (uint32_t a : accepted)
    if (a == v) return v;
  return err(format_error(fmt::format("{}: unsupported version {}", block, v)));
}

LStatus LegacyReader::expect_marker(uint64_t expected, std::string_view block) {
  LEGACY_TRY(v, u64());
  if (v != expected)
    return err(format_error(fmt::format("{}: expected marker {}, found {}", block, hex_word(expected), hex_word(v))));
  return {};
}

LStatus LegacyReader::expect_section(uint32_t expected, std::string_view block) {
  LEGACY_TRY(v, u32());
  if (v != expected)
    return err(format_error(fmt::format("{}: expected {}, found {}", block, hex_word(expected), hex_word(v))));
  return {};
}

namespace {
std::string quote_text(std::string_view s) {
  std::string out = "\"";
  // The unsigned type keeps bytes from 0x80 up out of the control-character branch, so UTF-8
  // sequences pass through whole.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}
}  // namespace

LStatus LegacyReader::expect_text_marker(std::string_view expected) {
  LEGACY_TRY(text, utf16_text());
  if (text != expected)
    return err(format_error(fmt::format("expected the marker {}, found {}", expected, quote_text(text))));
  return {};
}

}  // namespace quarvel::legacy
