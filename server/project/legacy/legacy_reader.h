// The reader of an older workspace file: a forward reader behind an 8192-byte
// buffer over a source of known size, with the file's big-endian primitives.
// Every length is checked against the bytes left in the source before
// anything is allocated for it, so a file that lies about its sizes fails
// with the end-of-file error instead of asking for memory it does not hold.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "project/legacy/byte_source.h"
#include "project/legacy/legacy_error.h"

// Propagates a failed Result out of the calling function, else binds its value.
#define LEGACY_TRY(name, expr)                                  \
  auto name##_result = (expr);                                  \
  if (!name##_result) return ::quarvel::err(std::move(name##_result.error())); \
  auto name = std::move(*name##_result)
#define LEGACY_CHECK(expr)                                      \
  do {                                                          \
    auto check_result_ = (expr);                                \
    if (!check_result_) return ::quarvel::err(std::move(check_result_.error())); \
  } while (0)

namespace quarvel::legacy {

template <class T>
using LResult = Result<T, LegacyError>;
using LStatus = Result<void, LegacyError>;

// Counts and lengths above this are refused as implausible.
inline constexpr uint64_t kMaxCount = 100000000;

enum class SizeWidth : uint8_t { narrow = 4, wide = 8 };

std::string hex_word(uint64_t v);

class LegacyReader {
 public:
  static constexpr size_t kBufferBytes = 8192;

  explicit LegacyReader(ByteSource& source) : src_(source), size_(source.size()) {}

  uint64_t position() const { return buf_start_ + buf_pos_; }
  uint64_t size() const { return size_; }
  uint64_t remaining() const { return position() >= size_ ? 0 : size_ - position(); }
  LStatus seek(uint64_t pos);
  // Passes over n bytes; they need not exist.
  LStatus skip(uint64_t n);

  SizeWidth size_width() const { return width_; }
  void set_size_width(SizeWidth w) { width_ = w; }

  LStatus read_exact(std::span<uint8_t> out);
  LResult<uint8_t> byte() {
    if (buf_pos_ < buf_len_) [[likely]]
      return buf_[buf_pos_++];
    uint8_t b = 0;
    LEGACY_CHECK(read_exact({&b, 1}));
    return b;
  }
  LResult<bool> flag();
  LResult<uint16_t> u16();
  LResult<uint32_t> u32();
  LResult<uint64_t> u64();
  LResult<int64_t> i64();
  LResult<double> f64();
  LResult<uint64_t> sized();
  LResult<uint64_t> count();
  LResult<uint32_t> count32();
  LResult<std::string> utf8_text();
  LResult<std::string> utf16_text();
  LResult<std::vector<uint8_t>> byte_string();
  LResult<std::vector<uint8_t>> byte_array();
  LResult<std::vector<bool>> read_bytes(uint64_t n);

  LResult<uint8_t> version_byte(std::initializer_list<uint8_t> accepted, std::string_view block);
  LResult<uint32_t> version_word(std::initializer_list<uint32_t> accepted, std::string_view block);
  LStatus expect_marker(uint64_t expected, std::string_view block);
  LStatus expect_section(uint32_t expected, std::string_view block);
  LStatus expect_text_marker(std::string_view expected);

  // Hands the next n bytes to `f` as spans of the buffer, in order.
  template <class F>
  LStatus stream(uint64_t n, F&& f) {
    if (n > remaining()) return err(end_of_file());
    while (n > 0) {
      if (buf_pos_ == buf_len_) LEGACY_CHECK(fill());
      const size_t take = static_cast<size_t>(std::min<uint64_t>(n, buf_len_ - buf_pos_));
      f(std::span<const uint8_t>(buf_.data() + buf_pos_, take));
      buf_pos_ += take;
      n -= take;
    }
    return {};
  }

 private:
  LStatus fill();
  template <class T, size_t N>
  LResult<T> big_endian();

  ByteSource& src_;
  uint64_t size_;
  std::array<uint8_t, kBufferBytes> buf_{};
  uint64_t buf_start_ = 0;  // file position of buf_[0]
  size_t buf_pos_ = 0;
  size_t buf_len_ = 0;
  SizeWidth width_ = SizeWidth::wide;
};

LStatus check_version(uint64_t value, std::initializer_list<uint64_t> accepted, std::string_view block);
std::string implausible_count(uint64_t n);

}  // namespace quarvel::legacy
