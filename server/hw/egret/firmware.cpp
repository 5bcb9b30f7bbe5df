/*
 * Compares the device's firmware version with a package and replaces the FPGA image in flash. An
 * update picks an image, enters flash access, checks the recovery firmware, erases, programs,
 * leaves flash access and restarts the device. The order protects the device: refusals come before
 * the erase, and the reboot follows only a complete write. Progress and cancellation callbacks are
 * passed down to the flash steps.
 */
#include "hw/egret/firmware.h"

#include <fmt/format.h>

#include <thread>

#include "core/log.h"
#include "hw/egret/flash_bus.h"
#include "hw/spiflash/recovery_check.h"

namespace quarvel::hw::egret {
namespace {

using namespace std::chrono_literals;

EgretError flash_error(const spiflash::SpiFlashError& e) { return {EgretError::Kind::Flash, e.message()}; }

// Picks the first image newer than the device, not the newest: with version 3 installed and images
// 4 and 6, it returns 4. An image without a version is skipped unless forced, and force takes the
// first image whatever its version. Null means there is nothing to do.
const firmware::FirmwareImage* chosen_image(const firmware::FirmwarePackage& package, bool force, uint8_t version) {
  if (package.images.empty()) return nullptr;
  if (force) return &package.images.front();
  for (const auto& image : package.images)
    if (image.version && *image.version > version) return &image;
  return nullptr;
}

// The flash work between entering and leaving flash access.
Result<void, EgretError> write_flash(EgretDevice& d, const firmware::FirmwareImage& image,
                                     const firmware::FirmwareProgressFn& progress,
                                     const firmware::CancelCheckFn& cancelled) {
  EgretFlashBus bus(d.status_link());
  auto chip = probe_d3xx(bus);
  if (!chip) return err(flash_error(chip.error()));
  log_info("egret: configuration flash {:#04x}/{:#04x}, {} KB, {} B pages", chip->manufacturer, chip->capacity_code,
           chip->capacity / 1024, chip->page_size);
  // The image must end before the recovery record it would otherwise erase.
  const std::vector<uint8_t> padded = spiflash::pad_image(image.data, chip->sector_size);
  // Erasing works in whole sectors, so the limit is the start of the sector holding the recovery
  // record. With 4096-byte sectors and a record at 10000, the room would be 8192.
  const uint64_t room = spiflash::kRecoveryAddress - spiflash::kRecoveryAddress % chip->sector_size;
  if (image.data.empty() || padded.size() > room || padded.size() > chip->capacity)
    return err(flash_error(spiflash::SpiFlashError::too_large(padded.size(), room)));

  if (progress) progress("Checking the recovery firmware", 0, 1000);
  // Comes before the erase: once the old image is gone, the recovery firmware is what the device
  // falls back on.
  if (auto r = check_recovery(*chip, bus); !r) return err(flash_error(r.error()));
  d.clock.sleep_for(1s);

  // Builds the progress settings for one flash phase. The sink holds its own copy of the callback,
  // which may be empty and is therefore tested before each call.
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
  // The padded length is used for the erase and the program alike, so both cover the same sectors.
  if (auto r = erase_d3xx(*chip, bus, 0, static_cast<uint32_t>(padded.size()), erasing); !r)
    return err(flash_error(r.error()));
  const auto writing = report(fmt::format("Writing the new {}", image.label));
  if (progress) progress(writing.label, 0, 1000);
  // No read-back: each byte read costs a status readout (25 ms apart), hours
  // for a real image; every page's program is confirmed by the busy poll.
  if (auto r = program_d3xx(*chip, bus, 0, padded, true, writing); !r) return err(flash_error(r.error()));
  return {};
}

}  // namespace

Result<firmware::FirmwareStatus, EgretError> check_firmware(const std::string& serial,
                                                            const firmware::FirmwarePackage& package, Clock& clock) {
  // Opens the device itself, so the caller must not hold it open; opening a serial twice is
  // refused.
  auto d = open(serial, clock);
  if (!d) return err(d.error());
  auto status = read_status_until(**d, 2s);
  if (!status) return err(status.error());
  return firmware::FirmwareStatus{package.release, firmware::firmware_status_rows(package.images, status->firmware_version)};
}

Result<void, EgretError> update_firmware(const std::string& serial, const firmware::FirmwarePackage& package,
                                         bool force, const firmware::FirmwareProgressFn& progress,
                                         const firmware::CancelCheckFn& cancelled, Clock& clock) {
  auto opened = open(serial, clock);
  if (!opened) return err(opened.error());
  std::unique_ptr<EgretDevice> d = std::move(*opened);
  auto status = read_status_until(*d, 2s);
  if (!status) return err(status.error());
  // Tested before flash access is entered, so a refusal leaves the flash as it was.
  if (!status->clock_locked)
    return err(EgretError::message(
        "The device's clock is not locked, so its firmware cannot be replaced safely. Unplug it, plug it in again, "
        "and retry."));
  const firmware::FirmwareImage* image = chosen_image(package, force, status->firmware_version);
  // Already up to date: success, with no flash access and no restart.
  if (!image) return {};
  if (auto r = write_register(*d, kRegFlashAccess, kFlashEnter); !r) return r;
  const Result<void, EgretError> flashed = write_flash(*d, *image, progress, cancelled);
  // Flash access always ends, whatever the flash work did.
  const auto left = write_register(*d, kRegFlashAccess, kFlashLeave);
  d->clock.sleep_for(10ms);
  // The flash error is reported ahead of a failure to leave flash access, since it came first.
  // Either one returns before the restart, so a half-written image is not booted by this code.
  if (!flashed) return flashed;
  if (!left) return left;
  if (progress) progress("Restarting the device", 1, 1);
  // Ownership moves along because the device must be closed before it can be opened again.
  return restart_after_update(std::move(d), serial);
}

Result<void, EgretError> restart_after_update(std::unique_ptr<EgretDevice> device, const std::string& serial) {
  if (auto r = write_register(*device, kRegReboot, 0); !r) return r;
  // The clock lives outside the device, so this reference stays valid after the reset below.
  Clock& clock = device->clock;
  // Closed before the loop, since open refuses a serial that is still open.
  device.reset();
  clock.sleep_for(1s);
  const auto deadline = clock.now() + 15s;
  std::unique_ptr<EgretDevice> back;
  for (;;) {
    auto d = open(serial, clock);
    if (d) {
      back = std::move(*d);
      break;
    }
    // Tested after a failed open, so the device gets at least one try. If opening took no time, 15
    // seconds at 250 ms would allow 61 tries.
    if (clock.now() >= deadline)
      return err(EgretError::message(fmt::format(
          "The device did not come back after the update ({}). Unplug it and plug it in again; it falls back on its "
          "recovery firmware.",
          d.error().message())));
    clock.sleep_for(250ms);
  }
  auto status = read_status_until(*back, 30s);
  if (!status) return err(status.error());
  // Answering is not enough: a locked clock is taken as the sign that the new image runs. The
  // version is logged but not compared with the package.
  if (!status->clock_locked)
    return err(EgretError::message(
        "The device did not restart after the update. Unplug it and plug it in again; it falls back on its recovery "
        "firmware."));
  log_info("egret: restarted on firmware version {}", status->firmware_version);
  return {};
}

}  // namespace quarvel::hw::egret
