/*
 * Plays a serial flash one transaction at a time: select() starts a command, exchange() collects
 * its bytes and answers reads as they arrive, and deselect() carries out what changes state. The
 * first byte is the opcode and decides how the rest is read. Contents live in a sparse map of
 * sectors, where a missing sector reads as erased. Programs and erases need a preceding write
 * enable and an idle flash, while peek() and poke() go straight to the contents.
 */
#include "sim/ftdi/spi_flash_model.h"

namespace quarvel::sim {

int SpiFlashModel::address_bytes_for(uint8_t opcode) const {
  switch (opcode) {
    case 0x03: case 0x02: case 0x20: return 3;
    case 0x13: case 0x12: case 0x21: return 4;
    default: return 0;
  }
}

// The address arrives high byte first: 03 01 02 03 gives 0x010203. Callers must have checked that
// all address bytes are present.
uint32_t SpiFlashModel::command_address() const {
  int n = address_bytes_for(command_[0]);
  uint32_t a = 0;
  for (int i = 0; i < n; ++i) a = a << 8 | command_[1 + i];
  return config_.capacity ? a % config_.capacity : a;
}

uint8_t SpiFlashModel::byte_at(uint32_t address) const {
  auto it = sectors_.find(address / kSector);
  return it == sectors_.end() ? 0xFF : it->second[address % kSector];
}

void SpiFlashModel::set_byte(uint32_t address, uint8_t value) {
  auto& s = sectors_[address / kSector];
  if (s.empty()) s.assign(kSector, 0xFF);
  s[address % kSector] = value;
}

void SpiFlashModel::select() {
  selected_ = true;
  command_.clear();
}

uint8_t SpiFlashModel::exchange(uint8_t out) {
  if (config_.absent) return config_.absent_answer;
  if (!selected_) return 0xFF;
  size_t p = command_.size();
  command_.push_back(out);
  uint8_t op = command_[0];
  // The answer to the opcode byte carries no data, as the flash learns the command only with it.
  if (p == 0) return 0xFF;
  switch (op) {
    case 0x9F:
      return p == 1 ? config_.manufacturer : p == 2 ? 0x40 : p == 3 ? config_.capacity_code : 0x00;
    case 0x05:
      return busy() ? 0x01 : 0x00;
    case 0x03:
    case 0x13: {
      size_t n = address_bytes_for(op);
      if (p <= n) return 0xFF;
      // With a three-byte address, position 4 is the first data byte and has offset 0. Reads run
      // on across sectors and wrap at the capacity.
      return byte_at((command_address() + static_cast<uint32_t>(p - 1 - n)) % config_.capacity);
    }
    default:
      return 0xFF;
  }
}

void SpiFlashModel::deselect() {
  if (!selected_) return;
  selected_ = false;
  if (config_.absent || command_.empty()) return;
  uint8_t op = command_[0];
  size_t n = address_bytes_for(op);
  switch (op) {
    case 0x06:
      write_enabled_ = true;
      break;
    case 0x05:
      // One status transaction uses up one poll, however many bytes it reads. With busy_polls at
      // 2, two transactions see busy and the third sees ready.
      if (busy_left_ > 0 && command_.size() >= 2) --busy_left_;
      break;
    case 0x02:
    case 0x12:
      if (!write_enabled_ || busy() || command_.size() <= n) break;
      {
        uint32_t a = command_address();
        uint32_t page = a - a % kPage;
        // Programming only clears bits and wraps inside the page.
        for (size_t i = 1 + n; i < command_.size(); ++i) {
          // Starting at 0x1FE, the third data byte lands on 0x100, the start of the same page.
          uint32_t at = page + (a + static_cast<uint32_t>(i - 1 - n)) % kPage;
          if (static_cast<int64_t>(at) != config_.stuck_byte) set_byte(at, byte_at(at) & command_[i]);
        }
        ++programs_;
        write_enabled_ = false;
        busy_left_ = config_.busy_polls;
      }
      break;
    case 0x20:
    case 0x21:
      if (!write_enabled_ || busy() || command_.size() < 1 + n) break;
      // Dropping the sector is the erase, as byte_at() answers 0xFF for a sector that is not in
      // the map.
      sectors_.erase(command_address() / kSector);
      ++erases_;
      write_enabled_ = false;
      busy_left_ = config_.busy_polls;
      break;
    default:
      break;
  }
}

std::vector<uint8_t> SpiFlashModel::peek(uint32_t address, uint32_t length) const {
  std::vector<uint8_t> out(length);
  for (uint32_t i = 0; i < length; ++i) out[i] = byte_at((address + i) % config_.capacity);
  return out;
}

void SpiFlashModel::poke(uint32_t address, const std::vector<uint8_t>& data) {
  for (size_t i = 0; i < data.size(); ++i) set_byte((address + static_cast<uint32_t>(i)) % config_.capacity, data[i]);
}

}  // namespace quarvel::sim
