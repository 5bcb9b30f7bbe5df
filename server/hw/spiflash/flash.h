// The configuration flash of the Plover, Egret and Heron: identification,
// ready polls, sector erase, page programming with progress and
// cancellation, reads, and the recovery record at the top of the first
// 8 MiB. Written once against SpiFlashBus; the links are in links.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/result.h"
#include "hw/spiflash/bus.h"

namespace quarvel::hw::spiflash {

struct SpiFlashChip {
  uint64_t page_size = 256;
  uint64_t sector_size = 4096;
  uint64_t capacity = 0;
  uint8_t manufacturer = 0;
  uint8_t capacity_code = 0;
  uint8_t address_bytes = 3;
  uint8_t read_opcode = 0x03;
  uint8_t program_opcode = 0x02;
  uint8_t erase_opcode = 0x20;
  bool operator==(const SpiFlashChip&) const = default;
};

struct SpiFlashError {
  enum class Kind : uint8_t { NoFlash, UnknownPart, Busy, Link, Cancelled, TooLarge, Mismatch };
  Kind kind = Kind::NoFlash;
  uint8_t manufacturer = 0, capacity_code = 0;
  std::string text;    // Link
  uint64_t a = 0, b = 0;  // TooLarge: end and room; Mismatch: address

  static SpiFlashError of(Kind k) { return {k, 0, 0, {}, 0, 0}; }
  static SpiFlashError link(std::string t) { return {Kind::Link, 0, 0, std::move(t), 0, 0}; }
  static SpiFlashError unknown_part(uint8_t m, uint8_t c) { return {Kind::UnknownPart, m, c, {}, 0, 0}; }
  static SpiFlashError too_large(uint64_t end, uint64_t room) { return {Kind::TooLarge, 0, 0, {}, end, room}; }
  static SpiFlashError mismatch(uint64_t address) { return {Kind::Mismatch, 0, 0, {}, address, 0}; }
  std::string message() const;
  bool operator==(const SpiFlashError&) const = default;
};

struct ProgressRecord {
  std::string label;
  uint64_t done = 0;
  uint64_t total = 1000;
  bool operator==(const ProgressRecord&) const = default;
};

struct FlashProgress {
  std::function<bool()> cancelled;
  std::function<void(const ProgressRecord&)> sink;
  std::string label;
  uint32_t total = 0;  // bytes of the whole image
};

inline constexpr uint32_t kRecoveryAddress = 0x7FFF00;
inline constexpr uint32_t kRecoverySize = 32;
// Sixteen 0xFF, then FF FF BD B3 FF FF FF FF 7E 00 00 00 03 0B 00 00.
std::vector<uint8_t> recovery_record();

// One transaction: select, settle, each byte exchanged, settle, deselect.
Result<std::vector<uint8_t>, SpiFlashError> transfer(SpiFlashBus& bus, const std::vector<uint8_t>& bytes);
// One transaction sending bytes whose answers do not matter.
Result<void, SpiFlashError> write(SpiFlashBus& bus, const std::vector<uint8_t>& bytes);

Result<SpiFlashChip, SpiFlashError> probe(SpiFlashBus& bus);
Result<void, SpiFlashError> wait_ready(SpiFlashBus& bus);
// Erases every sector that [start, start + length) touches.
Result<void, SpiFlashError> erase(const SpiFlashChip& chip, SpiFlashBus& bus, uint32_t start, uint32_t length,
                                  const FlashProgress& progress);
Result<void, SpiFlashError> program(const SpiFlashChip& chip, SpiFlashBus& bus, uint32_t address,
                                    const std::vector<uint8_t>& data, bool poll_status, const FlashProgress& progress);
// Reads `length` bytes in one transaction (the Heron's read).
Result<std::vector<uint8_t>, SpiFlashError> read(const SpiFlashChip& chip, SpiFlashBus& bus, uint32_t address,
                                                 uint32_t length);
Result<std::vector<uint8_t>, SpiFlashError> read_recovery(const SpiFlashChip& chip, SpiFlashBus& bus);
// Reads a programmed range back in page-sized reads and compares it.
Result<void, SpiFlashError> verify(const SpiFlashChip& chip, SpiFlashBus& bus, uint32_t address,
                                   const std::vector<uint8_t>& data);
// true when the record was written, false when it was already in place.
Result<bool, SpiFlashError> write_image(const SpiFlashChip& chip, SpiFlashBus& bus, bool erase_first);

// A copy padded with zero bytes to the next whole block, always at least
// one byte longer.
std::vector<uint8_t> pad_image(const std::vector<uint8_t>& image, size_t block);

}  // namespace quarvel::hw::spiflash
