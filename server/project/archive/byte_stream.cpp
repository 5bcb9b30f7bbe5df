/*
 * Turns partial reads into exact ones, and serves reads and in-place rewrites from memory, keeping
 * each copy within the bytes held.
 */
#include "project/archive/byte_stream.h"

#include <algorithm>
#include <cstring>

namespace quarvel {

Result<void, IoError> ByteSource::read_exact(std::span<uint8_t> out) {
  while (!out.empty()) {
    auto n = read(out);
    if (!n) return err(n.error());
    if (*n == 0) return err(IoError{IoErrorKind::other, kEndOfDataText});
    out = out.subspan(*n);
  }
  return {};
}

Result<size_t, IoError> MemorySource::read(std::span<uint8_t> out) {
  size_t n = std::min(out.size(), bytes_.size() - at_);
  if (n) std::memcpy(out.data(), bytes_.data() + at_, n);
  at_ += n;
  return n;
}

Result<void, IoError> MemorySink::rewrite(uint64_t offset, std::span<const uint8_t> bytes) {
  // The subtraction cannot wrap once offset is known to fit: with 10 bytes held, offset 8 and 3
  // bytes fail because 3 > 2.
  if (offset > data.size() || bytes.size() > data.size() - offset)
    return err(invalid_data_error("rewrite beyond the written bytes"));
  std::memcpy(data.data() + offset, bytes.data(), bytes.size());
  return {};
}

}  // namespace quarvel
