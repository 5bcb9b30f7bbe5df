// A zip reader over one file: the central directory is read once into an
// index by name; an entry is read through a decompressing stream (stored,
// deflate, Zstandard) whose end checks the CRC-32 and the size. Every size
// and count read from the file is checked against the file before it is
// used, and names that could mean a path outside a folder are never
// indexed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/io_error.h"
#include "core/result.h"
#include "project/archive/byte_stream.h"
#include "project/archive/zip_format.h"

namespace quarvel::zip {

struct EntryInfo {
  std::string name;
  uint16_t method = 0;
  uint16_t flags = 0;
  uint32_t crc = 0;
  uint64_t compressed_size = 0;
  uint64_t uncompressed_size = 0;
  uint64_t local_header_offset = 0;
};

// A name an archive may carry: relative, forward slashes, no empty, "." or
// ".." component, no backslash, drive letter or control character.
bool is_safe_entry_name(std::string_view name);

class File;
class Decompressor;

// The decompressed content of one entry. Reading past the declared size, a
// size that falls short of it, or a CRC-32 that differs is an error of kind
// invalid data.
class EntryReader : public ByteSource {
 public:
  ~EntryReader() override;
  EntryReader(EntryReader&&) noexcept;
  EntryReader& operator=(EntryReader&&) noexcept;

  Result<size_t, IoError> read(std::span<uint8_t> out) override;
  // Reads that would take the entry beyond `max` bytes fail: a bound on how
  // far a small hostile entry may expand, whatever it declares.
  void limit_output(uint64_t max) { output_limit_ = max; }
  // The whole rest of the entry as text; refuses more than `limit` bytes.
  Result<std::string, IoError> read_all(size_t limit);
  const EntryInfo& info() const { return info_; }

 private:
  friend class Reader;
  EntryReader(std::shared_ptr<File> file, EntryInfo info, uint64_t data_offset,
              std::unique_ptr<Decompressor> d);
  Result<size_t, IoError> fill(std::span<uint8_t> out);

  std::shared_ptr<File> file_;
  EntryInfo info_;
  uint64_t in_at_;       // next compressed byte in the file
  uint64_t in_left_;     // compressed bytes not yet read from the file
  uint64_t produced_ = 0;
  uint64_t output_limit_ = UINT64_MAX;
  uint32_t crc_ = 0;
  bool done_ = false;
  bool stream_ended_ = false;
  std::unique_ptr<Decompressor> d_;
  std::vector<uint8_t> in_;
  size_t in_pos_ = 0, in_len_ = 0;
};

class Reader {
 public:
  // Reads the end records and the central directory of an open file; the
  // descriptor is taken over, also on failure.
  static Result<Reader, IoError> open(int fd);
  static Result<Reader, IoError> open(const std::filesystem::path& path);

  Reader(Reader&&) noexcept;
  Reader& operator=(Reader&&) noexcept;
  ~Reader();

  // In central-directory order.
  const std::vector<EntryInfo>& entries() const { return entries_; }
  const EntryInfo* find(std::string_view name) const;
  // Checks the local header and the method; an error means the entry
  // cannot be handed out.
  Result<EntryReader, IoError> open_entry(const EntryInfo& entry) const;

 private:
  Reader() = default;
  std::shared_ptr<File> file_;
  std::vector<EntryInfo> entries_;
  std::vector<uint32_t> by_name_;  // indexes into entries_, sorted by name
  uint64_t cd_offset_ = 0;         // every entry's data lies before it
};

}  // namespace quarvel::zip
