// The byte streams a transition dump is written to and read from: an open
// archive entry, or memory in tests and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/io_error.h"
#include "core/result.h"

namespace quarvel {

// The text of every read that ends before the bytes it needs.
inline constexpr const char* kEndOfDataText = "unexpected end of file";

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual Result<void, IoError> write(std::span<const uint8_t> bytes) = 0;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to out.size() bytes; 0 only at the end of the stream.
  virtual Result<size_t, IoError> read(std::span<uint8_t> out) = 0;

  // Exactly out.size() bytes, or the end-of-data error.
  Result<void, IoError> read_exact(std::span<uint8_t> out);
};

// A sink that knows how much it took and can overwrite what it took (the
// zip writer completes each local header that way).
class RewritableSink : public ByteSink {
 public:
  virtual uint64_t position() const = 0;
  virtual Result<void, IoError> rewrite(uint64_t offset, std::span<const uint8_t> bytes) = 0;
};

// A sink into a growable buffer.
class MemorySink : public RewritableSink {
 public:
  Result<void, IoError> write(std::span<const uint8_t> bytes) override {
    data.insert(data.end(), bytes.begin(), bytes.end());
    return {};
  }
  uint64_t position() const override { return data.size(); }
  Result<void, IoError> rewrite(uint64_t offset, std::span<const uint8_t> bytes) override;
  std::vector<uint8_t> data;
};

// A source over bytes it does not own.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  Result<size_t, IoError> read(std::span<uint8_t> out) override;

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

}  // namespace quarvel
