// A serial NOR flash as the devices carry it on their configuration bus:
// identification, status with a busy bit, write enable, read, page program
// and 4 KiB sector erase, with 3- or 4-byte addresses. Erased bytes are 0xFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace quarvel::sim {

struct SpiFlashConfig {
  uint8_t manufacturer = 0xEF;
  uint8_t capacity_code = 0x16;
  uint32_t capacity = 0x800000;
  // Status reads that still see the busy bit after a program or an erase.
  uint32_t busy_polls = 0;
  bool stuck_busy = false;
  // A worn cell: programming leaves the byte at this address erased (-1: none).
  int64_t stuck_byte = -1;
  // No flash on the bus: every answer is `absent_answer`.
  bool absent = false;
  uint8_t absent_answer = 0xFF;
};

class SpiFlashModel {
 public:
  SpiFlashModel() = default;
  explicit SpiFlashModel(SpiFlashConfig config) : config_(config) {}

  void select();
  void deselect();
  uint8_t exchange(uint8_t out);

  std::vector<uint8_t> peek(uint32_t address, uint32_t length) const;
  void poke(uint32_t address, const std::vector<uint8_t>& data);
  uint32_t erase_count() const { return erases_; }
  uint32_t program_count() const { return programs_; }

 private:
  static constexpr uint32_t kSector = 4096;
  static constexpr uint32_t kPage = 256;
  int address_bytes_for(uint8_t opcode) const;
  uint32_t command_address() const;
  uint8_t byte_at(uint32_t address) const;
  void set_byte(uint32_t address, uint8_t value);
  bool busy() const { return config_.stuck_busy || busy_left_ > 0; }

  SpiFlashConfig config_;
  bool selected_ = false;
  std::vector<uint8_t> command_;
  bool write_enabled_ = false;
  uint32_t busy_left_ = 0;
  uint32_t erases_ = 0;
  uint32_t programs_ = 0;
  std::unordered_map<uint32_t, std::vector<uint8_t>> sectors_;
};

}  // namespace quarvel::sim
