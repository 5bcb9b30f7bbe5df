// The recovery-image check every firmware update runs before it erases
// anything, with its two log lines.
#pragma once

#include "core/log.h"
#include "core/result.h"
#include "hw/spiflash/flash.h"

namespace quarvel::hw {

// Makes sure the recovery image is in the flash, restoring it when missing.
inline Result<void, spiflash::SpiFlashError> check_recovery(const spiflash::SpiFlashChip& chip,
                                                           spiflash::SpiFlashBus& bus) {
  auto restored = spiflash::write_image(chip, bus, true);
  if (!restored) {
    log_info("recovery firmware could not be restored ({}), update abandoned", restored.error().message());
    return err(restored.error());
  }
  if (*restored) log_info("recovery firmware was missing and has been restored");
  return {};
}

}  // namespace quarvel::hw
