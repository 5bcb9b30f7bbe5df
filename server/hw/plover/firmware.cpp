/*
 * Compares a Plover's reported firmware version with a package and replaces the image in its
 * configuration flash. Both entry points open their own link by serial and read the status first.
 * An update then picks an image, enters flash access, hands the link to the flash work, leaves
 * flash access and, if both succeeded, restarts the device and waits for it to reopen with its
 * clock locked. Within the flash work the order is size check, recovery check, erase, program,
 * verify, so a failed early check stops before the erase.
 */
#include "hw/plover/firmware.h"

#include <fmt/format.h>

#include <optional>

#include "core/log.h"
#include "hw/spiflash/recovery_check.h"

namespace quarvel::hw::plover {
namespace {

using namespace std::chrono_literals;

// With force the first image is taken whatever its version; otherwise the first in package order
// that carries a version above the device's, so for version 11 a package of 11, 12 and 13 gives
// 12. Null means there is nothing to write. The pointer refers into the package, which must
// outlive its use.
const firmware::FirmwareImage* chosen_image(const firmware::FirmwarePackage& package, bool force, uint8_t version) {
  if (package.images.empty()) return nullptr;
  if (force) return &package.images.front();
  for (const auto& image : package.images)
    if (image.version && *image.version > version) return &image;
  return nullptr;
}

// The flash work between entering and leaving flash access.
Result<void, PloverError> write_flash(PloverLink& link, const firmware::FirmwareImage& image,
                                      const firmware::FirmwareProgressFn& progress,
                                      const firmware::CancelCheckFn& cancelled) {
  LinkPort port(link);
  PloverFlashBus bus(port, link.clock());
  auto chip = spiflash::probe(bus);
  if (!chip) return err(PloverError::flash(chip.error()));
  log_info("plover: configuration flash {:#04x}/{:#04x}, {} KB, {} B pages", chip->manufacturer, chip->capacity_code,
           chip->capacity / 1024, chip->page_size);
  // The image must end before the recovery record it would otherwise erase.
  const std::vector<uint8_t> padded = spiflash::pad_image(image.data, chip->sector_size);
  // The recovery address is rounded down to its sector's start, because erasing works on whole
  // sectors: with 0x1000-byte sectors an address of 0x12345 would leave 0x12000 bytes of room.
  const uint64_t room = spiflash::kRecoveryAddress - spiflash::kRecoveryAddress % chip->sector_size;
  if (image.data.empty() || padded.size() > room || padded.size() > chip->capacity)
    return err(PloverError::flash(spiflash::SpiFlashError::too_large(padded.size(), room)));

  if (progress) progress("Checking the recovery firmware", 0, 1000);
  if (auto r = check_recovery(*chip, bus); !r) return err(PloverError::flash(r.error()));
  link.clock().sleep_for(100ms);

  // Each stage gets its own record with its own label. The sink holds a copy of the progress
  // callback, and the total is the padded size because that is what gets erased and written.
  auto report = [&](std::string label) {
    spiflash::FlashProgress p;
    p.cancelled = cancelled;
    p.label = std::move(label);
    p.total = static_cast<uint32_t>(padded.size());
    p.sink = [progress](const spiflash::ProgressRecord& r) {
      if (progress) progress(r.label, r.done, r.total);
    };
    return p;
  };
  const auto erasing = report(fmt::format("Erasing the old {}", image.label));
  if (progress) progress(erasing.label, 0, 1000);
  if (auto r = spiflash::erase(*chip, bus, 0, static_cast<uint32_t>(padded.size()), erasing); !r)
    return err(PloverError::flash(r.error()));
  const auto writing = report(fmt::format("Writing the new {}", image.label));
  if (progress) progress(writing.label, 0, 1000);
  if (auto r = spiflash::program(*chip, bus, 0, padded, true, writing); !r) return err(PloverError::flash(r.error()));
  // A restart onto an image the flash does not hold would leave the device on its recovery firmware.
  if (auto r = spiflash::verify(*chip, bus, 0, padded); !r) return err(PloverError::flash(r.error()));
  return {};
}

}  // namespace

Result<firmware::FirmwareStatus, PloverError> check_firmware(const Transports& t, const std::string& serial,
                                                             const firmware::FirmwarePackage& package, Clock& clock) {
  auto link = open_link(t, serial, kPrefix, clock);
  if (!link) return err(PloverError::link(link.error()));
  // A device that never answers has no version to compare: reading it as
  // version 0 would offer an update to a device that cannot be reached.
  if (auto first = link->read_status(); !first) return err(PloverError::link(first.error()));
  // The wait returns a status even when the clock does not lock, so a missing lock does not by
  // itself stop the comparison.
  const PloverStatus status = link->wait_for_lock(2s);
  return firmware::FirmwareStatus{package.release,
                                  firmware::firmware_status_rows(package.images, status.firmware_version)};
}

Result<void, PloverError> update_firmware(const Transports& t, const std::string& serial,
                                          const firmware::FirmwarePackage& package, bool force,
                                          const firmware::FirmwareProgressFn& progress,
                                          const firmware::CancelCheckFn& cancelled, Clock& clock) {
  auto opened = open_link(t, serial, kPrefix, clock);
  if (!opened) return err(PloverError::link(opened.error()));
  PloverLink link = std::move(*opened);
  // A device that never answers yields a default status here, whose lock flag is false, so the
  // check below refuses it too.
  const PloverStatus status = link.wait_for_lock(2s);
  if (!status.pll_locked)
    return err(PloverError::message(
        "The device's clock is not locked, so its firmware cannot be replaced safely. Unplug it, plug it in again, "
        "and retry."));
  const firmware::FirmwareImage* image = chosen_image(package, force, status.firmware_version);
  if (!image) return {};
  if (auto r = link.send_command(kCmdFlashAccess, kFlashEnter); !r) return err(PloverError::link(r.error()));
  const Result<void, PloverError> flashed = write_flash(link, *image, progress, cancelled);
  // Flash access always ends, whatever the flash work did.
  const auto left = link.send_command(kCmdFlashAccess, kFlashLeave);
  clock.sleep_for(10ms);
  // A flash error is reported ahead of a failure to leave flash access, and either one prevents
  // the restart.
  if (!flashed) return flashed;
  if (!left) return err(PloverError::link(left.error()));
  if (progress) progress("Restarting the device", 1, 1);
  return restart_after_update(t, std::move(link), serial);
}

Result<void, PloverError> restart_after_update(const Transports& t, PloverLink link, const std::string& serial) {
  if (auto r = link.send_command(kCmdRestart, 0); !r) return err(PloverError::link(r.error()));
  // The clock is fetched before the link is moved from, since the waits below still need it.
  Clock& clock = link.clock();
  { PloverLink closed = std::move(link); }
  clock.sleep_for(1s);
  const auto deadline = clock.now() + 15s;
  for (;;) {
    auto back = open_link(t, serial, kPrefix, clock);
    if (back) {
      const PloverStatus status = back->wait_for_lock(30s);
      if (!status.pll_locked)
        return err(PloverError::message(
            "The device did not restart after the update. Unplug it and plug it in again; it falls back on its "
            "recovery firmware."));
      log_info("plover: restarted on firmware version {}", status.firmware_version);
      return {};
    }
    // The deadline is checked after a failed open, so at least one attempt is made and the message
    // can carry the latest error.
    if (clock.now() >= deadline)
      return err(PloverError::message(fmt::format(
          "The device did not come back after the update ({}). Unplug it and plug it in again; it falls back on its "
          "recovery firmware.",
          back.error().message())));
    clock.sleep_for(250ms);
  }
}

}  // namespace quarvel::hw::plover
