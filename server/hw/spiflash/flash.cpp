/*
 * Identifies, erases, programs and reads back an SPI flash over a device link. probe comes first:
 * the SpiFlashChip it returns gives the other calls their opcodes, address width and sizes. An
 * image is then erased, programmed and verified, in that order, and must end below the sector of
 * the recovery record, which write_image handles apart. Nearly all traffic runs through
 * transaction, which frames one command between select and deselect; read does its own framing.
 * The calls block and stop at the first error.
 */
#include "hw/spiflash/flash.h"

#include <fmt/format.h>

namespace quarvel::hw::spiflash {
namespace {

using namespace std::chrono_literals;

struct Part {
  uint8_t manufacturer, capacity_code;
  uint64_t capacity;
  uint8_t address_bytes;
};
constexpr Part kParts[] = {
    {0xEF, 0x15, 0x200000, 3}, {0xEF, 0x16, 0x800000, 3}, {0xEF, 0x17, 0x800000, 3},
    {0x01, 0x17, 0x800000, 3}, {0x62, 0x12, 0x40000, 3},  {0x9D, 0x15, 0x400000, 3},
    {0x9D, 0x18, 0x2000000, 4}, {0xC2, 0x16, 0x800000, 3}, {0xC2, 0x17, 0x1000000, 3},
};
// With the bus's default settle of 2 ms an attempt sleeps 2 + 2 + 1 ms, so 300 of them take at
// least 1.5 s before probe gives up.
constexpr int kProbeAttempts = 300;
constexpr auto kReadyTimeout = 5s;
constexpr int kReadyTimeoutSeconds = 5;

Err<SpiFlashError> link_error(const std::string& text) { return err(SpiFlashError::link(text)); }

// Highest byte first: with 3 address bytes, 0x012345 goes out as 01 23 45. Bits above the chip's
// address width are dropped.
void address_into(std::vector<uint8_t>& out, const SpiFlashChip& chip, uint32_t address) {
  for (int i = chip.address_bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(address >> (8 * i)));
}

std::vector<uint8_t> command(const SpiFlashChip& chip, uint8_t opcode, uint32_t address) {
  std::vector<uint8_t> c{opcode};
  address_into(c, chip, address);
  return c;
}

// select, settle, body, settle, deselect; the deselect's failure wins.
template <class T, class Body>
Result<T, SpiFlashError> transaction(SpiFlashBus& bus, Body body) {
  // A failed select returns at once, with neither body nor deselect.
  if (auto s = bus.select(); !s) return link_error(s.error());
  if (bus.settle().count()) bus.clock().sleep_for(bus.settle());
  // The body's error is held, not returned here, so that the flash is deselected after a failure
  // too.
  Result<T, SpiFlashError> r = body();
  if (bus.settle().count()) bus.clock().sleep_for(bus.settle());
  if (auto d = bus.deselect(); !d) return link_error(d.error());
  return r;
}

// Images live below the recovery record's sector (or the end of a smaller part).
uint64_t image_room(const SpiFlashChip& chip) {
  // Rounds the record's address down to the start of its sector. An erase clears whole sectors, so
  // an image reaching into this one could not be erased without losing the record.
  uint64_t record_sector = kRecoveryAddress - kRecoveryAddress % chip.sector_size;
  return chip.capacity > kRecoveryAddress ? record_sector : chip.capacity;
}

Result<void, SpiFlashError> check_fits(const SpiFlashChip& chip, uint64_t end) {
  uint64_t room = image_room(chip);
  if (end > room) return err(SpiFlashError::too_large(end, room));
  return {};
}

// Sends the data in chunks of at most one page, each with its own write enable and wait. Chunks
// are counted from `address`, not from page borders, so `address` must start a page: a flash wraps
// within the page when a program command runs past its end. It does not check the room; program
// does that first.
Result<void, SpiFlashError> program_pages(const SpiFlashChip& chip, SpiFlashBus& bus, uint32_t address,
                                          const std::vector<uint8_t>& data, bool poll_status,
                                          const FlashProgress* progress) {
  for (size_t off = 0; off < data.size(); off += chip.page_size) {
    uint32_t at = address + static_cast<uint32_t>(off);
    if (progress) {
      // Asked before each page, so a cancel leaves the earlier pages programmed and no page half
      // sent.
      if (progress->cancelled && progress->cancelled()) return err(SpiFlashError::of(SpiFlashError::Kind::Cancelled));
      uint64_t done = 265;
      if (progress->total) {
        // Programming takes the part of the 0 to 1000 scale above 265, after erase's share. `at`
        // is a flash address, so total counts from address 0: halfway, 0.5 * 0.735 + 0.265 gives
        // 632.
        float f = (static_cast<float>(at) / static_cast<float>(progress->total) * 0.735f + 0.265f) * 1000.0f;
        done = f > 0 ? static_cast<uint64_t>(f) : 0;
      }
      if (progress->sink) progress->sink({progress->label, done, 1000});
    }
    // Write enable, in a transaction of its own: the flash accepts it when deselected and clears
    // it after each program or erase, so it is repeated for every page.
    if (auto w = write(bus, {0x06}); !w) return w;
    size_t n = std::min<size_t>(chip.page_size, data.size() - off);
    std::vector<uint8_t> head = command(chip, chip.program_opcode, at);
    std::vector<uint8_t> chunk(data.begin() + off, data.begin() + off + n);
    auto t = transaction<void>(bus, [&]() -> Result<void, SpiFlashError> {
      if (auto s = bus.send(head); !s) return link_error(s.error());
      if (auto s = bus.send(chunk); !s) return link_error(s.error());
      return {};
    });
    if (!t) return t;
    // Polling ends as soon as the flash is ready and can report Busy; the other branch asks
    // nothing and sleeps a fixed 5 ms per page.
    if (poll_status) {
      if (auto r = wait_ready(bus); !r) return r;
    } else {
      bus.clock().sleep_for(5ms);
    }
  }
  return {};
}

}  // namespace

// Default for links without a faster way: one exchange per byte, stopping at the first failure.
Result<void, std::string> SpiFlashBus::exchange_dropped(const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes)
    if (auto r = exchange(b); !r) return err(r.error());
  return {};
}

std::string SpiFlashError::message() const {
  switch (kind) {
    case Kind::NoFlash: return "no SPI flash answered on the device's configuration bus";
    case Kind::UnknownPart:
      return fmt::format("SPI flash {:#04x}/{:#04x} is not one this build knows", manufacturer, capacity_code);
    case Kind::Busy: return fmt::format("the SPI flash stayed busy for more than {}s", kReadyTimeoutSeconds);
    case Kind::Link: return fmt::format("device link: {}", text);
    case Kind::Cancelled: return "firmware update cancelled";
    case Kind::TooLarge:
      return fmt::format("the firmware image does not fit the SPI flash: it ends at byte {} of the {} it may use", a, b);
    case Kind::Mismatch: return fmt::format("the SPI flash does not read back the image written (byte {:#x})", a);
  }
  return {};
}

std::vector<uint8_t> recovery_record() {
  static constexpr uint8_t kRecord[kRecoverySize] = {
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
      0xFF, 0xFF, 0xBD, 0xB3, 0xFF, 0xFF, 0xFF, 0xFF, 0x7E, 0x00, 0x00, 0x00, 0x03, 0x0B, 0x00, 0x00};
  return std::vector<uint8_t>(std::begin(kRecord), std::end(kRecord));
}

// Returns one answer per byte sent, in the same order. The first was clocked in while the opcode
// went out, so a command's reply starts at index 1.
Result<std::vector<uint8_t>, SpiFlashError> transfer(SpiFlashBus& bus, const std::vector<uint8_t>& bytes) {
  return transaction<std::vector<uint8_t>>(bus, [&]() -> Result<std::vector<uint8_t>, SpiFlashError> {
    std::vector<uint8_t> answers;
    for (uint8_t b : bytes) {
      auto r = bus.exchange(b);
      if (!r) return link_error(r.error());
      answers.push_back(*r);
    }
    return answers;
  });
}

Result<void, SpiFlashError> write(SpiFlashBus& bus, const std::vector<uint8_t>& bytes) {
  return transaction<void>(bus, [&]() -> Result<void, SpiFlashError> {
    if (auto s = bus.send(bytes); !s) return link_error(s.error());
    return {};
  });
}

// Repeats the identification until the answer matches a row of kParts, since a flash may not
// answer at first. A link error ends it at once; an unknown answer is retried.
Result<SpiFlashChip, SpiFlashError> probe(SpiFlashBus& bus) {
  uint8_t manufacturer = 0, capacity_code = 0;
  for (int attempt = 0; attempt < kProbeAttempts; ++attempt) {
    auto r = transfer(bus, {0x9F, 0, 0, 0, 0, 0});
    if (!r) return err(r.error());
    manufacturer = (*r)[1];
    capacity_code = (*r)[3];
    for (const auto& p : kParts) {
      if (p.manufacturer != manufacturer || p.capacity_code != capacity_code) continue;
      SpiFlashChip c;
      c.capacity = p.capacity;
      c.manufacturer = manufacturer;
      c.capacity_code = capacity_code;
      c.address_bytes = p.address_bytes;
      // Parts with 4 address bytes need the opcodes that take the longer address; for the others
      // the defaults of SpiFlashChip stay.
      if (p.address_bytes == 4) {
        c.read_opcode = 0x13;
        c.program_opcode = 0x12;
        c.erase_opcode = 0x21;
      }
      return c;
    }
    bus.clock().sleep_for(1ms);
  }
  // Judged on the last attempt's bytes. All zeros or all ones is what a bus line reads when
  // nothing drives it, so other values count as a part that answered but is not in the table.
  if ((manufacturer == 0 && capacity_code == 0) || (manufacturer == 0xFF && capacity_code == 0xFF))
    return err(SpiFlashError::of(SpiFlashError::Kind::NoFlash));
  return err(SpiFlashError::unknown_part(manufacturer, capacity_code));
}

// Polls the status until bit 0, the busy bit, clears. Each round reads it twice, 1 ms apart, and
// just the second answer counts. The deadline is looked at after a busy answer, so a flash that is
// ready on the last read still succeeds.
Result<void, SpiFlashError> wait_ready(SpiFlashBus& bus) {
  auto deadline = bus.clock().now() + kReadyTimeout;
  for (;;) {
    if (auto r = transfer(bus, {0x05, 0xFF}); !r) return err(r.error());
    bus.clock().sleep_for(1ms);
    auto r = transfer(bus, {0x05, 0xFF});
    if (!r) return err(r.error());
    if (((*r)[1] & 1) == 0) return {};
    if (bus.clock().now() >= deadline) return err(SpiFlashError::of(SpiFlashError::Kind::Busy));
  }
}

Result<void, SpiFlashError> erase(const SpiFlashChip& chip, SpiFlashBus& bus, uint32_t start, uint32_t length,
                                  const FlashProgress& progress) {
  // An empty range erases nothing (not the sector below its start).
  if (length == 0) return {};
  // Widened to 64 bits first: 0xFFFFF000 + 0x2000 would wrap to 0x1000 in 32 bits and pass the
  // room check.
  uint64_t end = uint64_t{start} + length;
  uint64_t a = start - start % chip.sector_size;
  // The room check uses the end of the last sector touched, not the end of the range. With
  // 4096-byte sectors, start 5000 and length 4000 give a = 4096 and erased_end = 12288, so the
  // sectors at 4096 and 8192 are erased.
  uint64_t erased_end = (end + chip.sector_size - 1) / chip.sector_size * chip.sector_size;
  if (auto f = check_fits(chip, erased_end); !f) return f;
  for (; a < end; a += chip.sector_size) {
    // Checked between sectors; an erase that has been sent is waited for.
    if (progress.cancelled && progress.cancelled()) return err(SpiFlashError::of(SpiFlashError::Kind::Cancelled));
    uint64_t done = 0;
    if (progress.total) {
      // Erasing covers the first 265 of 1000: an address halfway through total reports 132.
      float f = static_cast<float>(a) / static_cast<float>(progress.total) * 0.265f * 1000.0f;
      done = f > 0 ? static_cast<uint64_t>(f) : 0;
    }
    if (progress.sink) progress.sink({progress.label, done, 1000});
    if (auto w = write(bus, {0x06}); !w) return w;
    if (auto w = write(bus, command(chip, chip.erase_opcode, static_cast<uint32_t>(a))); !w) return w;
    if (auto r = wait_ready(bus); !r) return r;
  }
  return {};
}

// Programming can turn ones into zeros but not back, so the range must have been erased before.
// The room check comes ahead of the first page, so an image that is too large changes nothing.
Result<void, SpiFlashError> program(const SpiFlashChip& chip, SpiFlashBus& bus, uint32_t address,
                                    const std::vector<uint8_t>& data, bool poll_status, const FlashProgress& progress) {
  if (auto f = check_fits(chip, uint64_t{address} + data.size()); !f) return f;
  return program_pages(chip, bus, address, data, poll_status, &progress);
}

Result<std::vector<uint8_t>, SpiFlashError> read(const SpiFlashChip& chip, SpiFlashBus& bus, uint32_t address,
                                                 uint32_t length) {
  if (auto s = bus.select(); !s) return link_error(s.error());
  // Run as a lambda so that an error inside it still reaches the deselect below. Unlike
  // transaction, no settle time is slept here.
  Result<std::vector<uint8_t>, SpiFlashError> r = [&]() -> Result<std::vector<uint8_t>, SpiFlashError> {
    if (auto h = bus.exchange_dropped(command(chip, chip.read_opcode, address)); !h) return link_error(h.error());
    std::vector<uint8_t> out;
    out.reserve(length);
    for (uint32_t i = 0; i < length; ++i) {
      // The byte sent is a filler; the exchange is what clocks the next data byte out of the
      // flash.
      auto b = bus.exchange(0xFF);
      if (!b) return link_error(b.error());
      out.push_back(*b);
    }
    return out;
  }();
  if (auto d = bus.deselect(); !d) return link_error(d.error());
  return r;
}

Result<std::vector<uint8_t>, SpiFlashError> read_recovery(const SpiFlashChip& chip, SpiFlashBus& bus) {
  return transaction<std::vector<uint8_t>>(bus, [&]() -> Result<std::vector<uint8_t>, SpiFlashError> {
    if (auto s = bus.send(command(chip, chip.read_opcode, kRecoveryAddress)); !s) return link_error(s.error());
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < kRecoverySize; ++i) {
      auto b = bus.exchange(0xFF);
      if (!b) return link_error(b.error());
      out.push_back(*b);
    }
    return out;
  });
}

// Reads back one page at a time and stops at the first difference, reporting its flash address:
// for address 0x1000, off 0x100 and i 5 that is 0x1105.
Result<void, SpiFlashError> verify(const SpiFlashChip& chip, SpiFlashBus& bus, uint32_t address,
                                   const std::vector<uint8_t>& data) {
  for (size_t off = 0; off < data.size(); off += chip.page_size) {
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(chip.page_size, data.size() - off));
    auto got = read(chip, bus, address + static_cast<uint32_t>(off), n);
    if (!got) return err(got.error());
    for (uint32_t i = 0; i < n; ++i)
      if ((*got)[i] != data[off + i])
        return err(SpiFlashError::mismatch(address + off + i));
  }
  return {};
}

// Puts the recovery record in place, not an image. Returns false when the record was there already
// and true when it was written and read back equal.
Result<bool, SpiFlashError> write_image(const SpiFlashChip& chip, SpiFlashBus& bus, bool erase_first) {
  const auto record = recovery_record();
  auto now = read_recovery(chip, bus);
  if (!now) return err(now.error());
  if (*now == record) return false;
  if (erase_first) {
    // Clears every sector the record touches, along with whatever else is in them; image_room
    // keeps images out of that area.
    for (uint64_t a = kRecoveryAddress - kRecoveryAddress % chip.sector_size; a < kRecoveryAddress + kRecoverySize;
         a += chip.sector_size) {
      if (auto w = write(bus, {0x06}); !w) return err(w.error());
      if (auto w = write(bus, command(chip, chip.erase_opcode, static_cast<uint32_t>(a))); !w) return err(w.error());
      if (auto r = wait_ready(bus); !r) return err(r.error());
    }
  }
  // Goes to program_pages directly, because program's room check refuses the record's own address.
  // With no progress object this step can neither be cancelled nor report.
  if (auto p = program_pages(chip, bus, kRecoveryAddress, record, true, nullptr); !p) return err(p.error());
  auto back = read_recovery(chip, bus);
  if (!back) return err(back.error());
  if (*back != record) return err(SpiFlashError::of(SpiFlashError::Kind::Busy));
  return true;
}

std::vector<uint8_t> pad_image(const std::vector<uint8_t>& image, size_t block) {
  std::vector<uint8_t> out(image);
  // Adds at least one byte, even to an image that already fills its blocks: with block 256, 300
  // bytes become 512, 256 also become 512, and an empty image becomes 256. block must not be zero.
  out.resize(block * (image.size() / block + 1), 0x00);
  return out;
}

}  // namespace quarvel::hw::spiflash
