// Where the older-file reader gets its bytes: a positioned read over a
// source of known size (a file opened read-only, or bytes in memory).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "core/result.h"

namespace quarvel::legacy {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  // Reads up to out.size() bytes at `pos`; the count read (0 at the end) or
  // the I/O error's text.
  virtual Result<size_t, std::string> read_at(uint64_t pos, std::span<uint8_t> out) = 0;
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  Result<size_t, std::string> read_at(uint64_t pos, std::span<uint8_t> out) override;

 private:
  std::span<const uint8_t> bytes_;
};

// A regular file opened read-only; closed when the source goes.
class FileSource : public ByteSource {
 public:
  static Result<std::unique_ptr<FileSource>, std::string> open(const std::filesystem::path& path);
  // Takes over a descriptor that is already open for reading.
  static Result<std::unique_ptr<FileSource>, std::string> adopt(int fd);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  uint64_t size() const override { return size_; }
  Result<size_t, std::string> read_at(uint64_t pos, std::span<uint8_t> out) override;

 private:
  FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  uint64_t size_;
};

}  // namespace quarvel::legacy
