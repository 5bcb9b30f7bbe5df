// A streaming zip writer: each entry is compressed as it is written, its
// local header rewritten with the CRC-32 and sizes once it ends, and the
// central directory (with zip64 records where sizes or offsets need them)
// written at the end. One entry is open at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/io_error.h"
#include "core/result.h"
#include "project/archive/byte_stream.h"
#include "project/archive/zip_format.h"

namespace quarvel::zip {

class Compressor;

class Writer : public ByteSink {
 public:
  // Zstandard worker threads per entry (0: compress on the calling thread).
  struct Tuning {
    int zstd_workers = 0;
  };

  explicit Writer(RewritableSink& out, Tuning tuning);
  explicit Writer(RewritableSink& out) : Writer(out, Tuning{}) {}
  ~Writer() override;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  Result<void, IoError> begin_entry(std::string_view name, const EntryOptions& options);
  // Into the open entry.
  Result<void, IoError> write(std::span<const uint8_t> bytes) override;
  Result<void, IoError> end_entry();
  // An entry in one call.
  Result<void, IoError> add_entry(std::string_view name, const EntryOptions& options,
                                  std::span<const uint8_t> bytes);
  // The central directory and the end records; nothing can be added after.
  Result<void, IoError> finish();

  struct Written {
    std::string name;
    EntryOptions options;
    uint32_t crc = 0;
    uint64_t compressed = 0;
    uint64_t uncompressed = 0;
    uint64_t offset = 0;
  };
  const std::vector<Written>& entries() const { return entries_; }

 private:
  Result<void, IoError> emit(std::span<const uint8_t> bytes);

  RewritableSink& out_;
  Tuning tuning_;
  std::unique_ptr<Compressor> compressor_;
  std::vector<Written> entries_;
  bool open_ = false;
  bool finished_ = false;
};

}  // namespace quarvel::zip
