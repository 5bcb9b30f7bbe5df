// Firmware packages: one folder per device family in the firmware folder,
// with a manifest.json naming the release and listing the images. Status
// and update are dispatched by family to the drivers, which do the device
// work; the package is loaded afresh for every call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "hw/model_table/device_family.h"

namespace quarvel::hw::firmware {

enum class ImageKind : uint8_t { fpga, mcu, recovery };

struct FirmwareImage {
  ImageKind kind = ImageKind::fpga;
  std::string label;
  std::string device_file;
  std::optional<uint8_t> version;
  std::vector<uint8_t> data;  // never empty
};

struct FirmwarePackage {
  std::string release;
  std::vector<FirmwareImage> images;
};

struct FirmwareImageRow {
  std::string label;
  bool up_to_date = false;
  ImageKind kind = ImageKind::fpga;
  bool operator==(const FirmwareImageRow&) const = default;
};

struct FirmwareStatus {
  std::string release;
  std::vector<FirmwareImageRow> images;
};

struct FirmwareError {
  enum class Kind : uint8_t { NoDirectory, NoPackage, BadManifest, CannotRead, Cancelled, Device };
  Kind kind = Kind::NoDirectory;
  std::string path;  // NoPackage (or the refusal), BadManifest, CannotRead
  std::string text;  // BadManifest, CannotRead, Device

  static FirmwareError make(Kind k, std::string path = {}, std::string text = {}) {
    return {k, std::move(path), std::move(text)};
  }
  std::string message() const;
  bool operator==(const FirmwareError&) const = default;
};

// A driver's failure as the dispatch sees it: its cancelled error, or any
// other with its message.
struct DriverFailure {
  bool cancelled = false;
  std::string message;
};
FirmwareError from_driver(const DriverFailure& f);

using FirmwareProgressFn = std::function<void(const std::string& step, uint64_t done, uint64_t total)>;
using CancelCheckFn = std::function<bool()>;

// What the dispatch needs of the Egret, Osprey and Plover drivers.
class FirmwareDrivers {
 public:
  virtual ~FirmwareDrivers() = default;
  // One row per package image, in package order.
  virtual Result<std::vector<FirmwareImageRow>, DriverFailure> check(DeviceFamily family, const std::string& serial,
                                                                     const FirmwarePackage& package) = 0;
  virtual Result<void, DriverFailure> update(DeviceFamily family, const std::string& serial,
                                             const FirmwarePackage& package, bool force,
                                             const FirmwareProgressFn& progress, const CancelCheckFn& cancelled) = 0;
};

// Files larger than this are not firmware of these devices.
inline constexpr uint64_t kMaxImageBytes = uint64_t{64} << 20;
inline constexpr uint64_t kMaxManifestBytes = uint64_t{1} << 20;

Result<std::filesystem::path, FirmwareError> dir();
Result<FirmwarePackage, FirmwareError> load_package(DeviceFamily family);
Result<std::vector<uint8_t>, FirmwareError> read_file(const std::filesystem::path& path, uint64_t limit = kMaxImageBytes);
Result<FirmwareStatus, FirmwareError> status(DeviceFamily family, const std::string& serial, FirmwareDrivers& drivers);
Result<void, FirmwareError> update(DeviceFamily family, const std::string& serial, bool force,
                                   const FirmwareProgressFn& progress, const CancelCheckFn& cancelled,
                                   FirmwareDrivers& drivers);
std::vector<FirmwareImageRow> firmware_status_rows(const std::vector<FirmwareImage>& images, uint8_t device_version);

}  // namespace quarvel::hw::firmware
