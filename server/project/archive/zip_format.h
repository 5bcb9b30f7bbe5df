// The zip container as the archives use it: signatures, methods and the
// per-entry options. Every entry carries the same fixed time (1980-01-01
// 00:00:00) and a regular-file mode 0644, so the bytes of an archive depend
// only on what it holds.
#pragma once

#include <cstdint>

namespace quarvel::zip {

enum class Method : uint16_t { stored = 0, deflate = 8, zstd = 93 };

struct EntryOptions {
  Method method = Method::deflate;
  int level = 6;
  // A zip64 extended-information field in the local header, so the entry
  // may exceed 4 GiB (version needed 4.5).
  bool zip64 = false;
};

inline constexpr EntryOptions kJsonEntryOptions{Method::deflate, 6, false};
inline constexpr EntryOptions kDumpEntryOptions{Method::zstd, 3, true};

inline constexpr uint32_t kLocalHeaderSig = 0x04034b50;
inline constexpr uint32_t kCentralHeaderSig = 0x02014b50;
inline constexpr uint32_t kEndOfCentralSig = 0x06054b50;
inline constexpr uint32_t kZip64EndSig = 0x06064b50;
inline constexpr uint32_t kZip64LocatorSig = 0x07064b50;
inline constexpr uint16_t kZip64ExtraId = 0x0001;

inline constexpr uint16_t kDosDate1980 = 0x0021;  // 1980-01-01
inline constexpr uint16_t kDosTimeMidnight = 0x0000;
inline constexpr uint32_t kExternalAttrs0644 = 0100644u << 16;
inline constexpr uint16_t kMadeByUnix = 3 << 8 | 63;
inline constexpr uint16_t kLocalHeaderBytes = 30;
inline constexpr uint16_t kCentralHeaderBytes = 46;
inline constexpr uint16_t kEndOfCentralBytes = 22;

}  // namespace quarvel::zip
