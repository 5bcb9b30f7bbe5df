// The output file of a save: a descriptor with a small write buffer (large
// blocks go straight through), the position written so far, rewriting of
// bytes already written (a zip local header once its sizes are known) and
// the flush to disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "core/io_error.h"
#include "core/result.h"
#include "project/archive/byte_stream.h"

namespace quarvel {

class FileSink : public RewritableSink {
 public:
  static constexpr size_t kBufferBytes = 8192;

  // Creates `path` afresh: fails when something is there already, and never
  // follows a symbolic link.
  static Result<FileSink, IoError> create_new(const std::filesystem::path& path);
  // Creates `path` or truncates the file that is there.
  static Result<FileSink, IoError> create_or_truncate(const std::filesystem::path& path);

  // Takes over an open descriptor.
  static FileSink adopt(int fd);

  FileSink(FileSink&& o) noexcept;
  FileSink& operator=(FileSink&& o) noexcept;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  ~FileSink();

  Result<void, IoError> write(std::span<const uint8_t> bytes) override;
  // Overwrites bytes already written at `offset` (buffered or on disk).
  Result<void, IoError> rewrite(uint64_t offset, std::span<const uint8_t> bytes) override;
  uint64_t position() const override { return position_; }
  Result<void, IoError> flush();
  // Flushes the buffer and the file's data to the disk.
  Result<void, IoError> sync();
  Result<void, IoError> close();

 private:
  explicit FileSink(int fd);
  Result<void, IoError> write_all(const uint8_t* p, size_t n);

  int fd_ = -1;
  uint64_t position_ = 0;   // bytes written, buffered ones included
  uint64_t flushed_ = 0;    // bytes handed to the file
  std::vector<uint8_t> buffer_;
};

// Flushes a folder's entries (a rename into it) to the disk.
Result<void, IoError> sync_folder(const std::filesystem::path& folder);

}  // namespace quarvel
