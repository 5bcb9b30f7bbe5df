/*
 * Turns a numeric FTDI status into a name by indexing fixed tables, without calling either
 * library. Both lookups share one table for codes 0 to 17 and part ways from 18 on, so a code must
 * go to the lookup of the library that returned it.
 */
#include "hw/transports/ftdi/ft_status.h"

#include <array>

namespace quarvel::hw {
namespace {

// The codes both libraries share.
constexpr std::array<std::string_view, 18> kCommon = {
    "OK", "INVALID_HANDLE", "DEVICE_NOT_FOUND", "DEVICE_NOT_OPENED", "IO_ERROR", "INSUFFICIENT_RESOURCES",
    "INVALID_PARAMETER", "INVALID_BAUD_RATE", "DEVICE_NOT_OPENED_FOR_ERASE", "DEVICE_NOT_OPENED_FOR_WRITE",
    "FAILED_TO_WRITE_DEVICE", "EEPROM_READ_FAILED", "EEPROM_WRITE_FAILED", "EEPROM_ERASE_FAILED",
    "EEPROM_NOT_PRESENT", "EEPROM_NOT_PROGRAMMED", "INVALID_ARGS", "NOT_SUPPORTED"};

// The D3XX codes from 18 up, by position: an entry inserted in the middle would rename every code
// after it.
constexpr std::array<std::string_view, 15> kD3xxRest = {
    "NO_MORE_ITEMS", "TIMEOUT", "OPERATION_ABORTED", "RESERVED_PIPE", "INVALID_CONTROL_REQUEST_DIRECTION",
    "INVALID_CONTROL_REQUEST_TYPE", "IO_PENDING", "IO_INCOMPLETE", "HANDLE_EOF", "BUSY", "NO_SYSTEM_RESOURCES",
    "DEVICE_LIST_NOT_READY", "DEVICE_NOT_CONNECTED", "INCORRECT_DEVICE_PATH", "OTHER_ERROR"};

}  // namespace

std::string_view d2xx_status_name(FtStatus status) {
  if (status < kCommon.size()) return kCommon[status];
  if (status == 18) return "OTHER_ERROR";
  if (status == 19) return "DEVICE_LIST_NOT_READY";
  return "?";
}

std::string_view d3xx_status_name(FtStatus status) {
  if (status < kCommon.size()) return kCommon[status];
  // Smaller codes have returned above, so the unsigned subtraction cannot wrap: 19 gives index 1,
  // "TIMEOUT".
  if (status - kCommon.size() < kD3xxRest.size()) return kD3xxRest[status - kCommon.size()];
  return "UNKNOWN";
}

}  // namespace quarvel::hw
