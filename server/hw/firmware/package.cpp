/*
 * Turns a family's manifest.json and the image files it names into a package in memory, and hands
 * that package to the drivers for a status check or an update. status and update share one path:
 * load_package, then the refusal for families without updates, then the driver. load_package gets
 * its folder from dir and its bytes from read_file, and vets each file name before opening the
 * file. Failures travel up as FirmwareError values, with driver failures translated by
 * from_driver.
 */
#include "hw/firmware/package.h"

#include <cstring>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "json/fields.h"
#include "json/reader.h"
#include "platform/process.h"

namespace quarvel::hw::firmware {
namespace {

namespace fs = std::filesystem;

// One image as the manifest writes it. The file name lives only here: load_package swaps it for
// the file's bytes when it builds the FirmwareImage.
struct ManifestImage {
  ImageKind kind = ImageKind::fpga;
  std::string file;
  std::string device_file;
  std::string label;
  // Absent means the image makes no claim about its version, and firmware_status_rows then counts
  // it as up to date.
  std::optional<uint8_t> version;
};

struct Manifest {
  std::string release;
  std::vector<ManifestImage> images;
};

// The position of the matching name becomes the enum value, so "mcu" at index 1 gives
// ImageKind::mcu. On an unknown name out stays as it was and e lists the accepted ones.
bool read_kind(json::Value&& v, ImageKind& out, json::Error& e) {
  std::string s;
  if (!json::read_string(std::move(v), s, e)) return false;
  // Must keep the order of ImageKind in the header. A new kind needs a name here and a higher
  // count in both the loop and unknown_variant.
  static constexpr std::string_view names[] = {"fpga", "mcu", "recovery"};
  for (size_t i = 0; i < 3; ++i)
    if (s == names[i]) {
      out = static_cast<ImageKind>(i);
      return true;
    }
  e = json::unknown_variant(s, names, 3);
  return false;
}

// The order of the entries matters: an image may also be written as a JSON array, whose values are
// taken by position as kind, file, device_file, label, version.
const json::FieldTable<ManifestImage>& image_table() {
  using json::Presence;
  using M = ManifestImage;
  static const json::FieldTable<M> t{"struct ManifestImage",
                                     {
                                         json::field_with<Presence::required, read_kind, &M::kind>("kind"),
                                         json::field<Presence::required, &M::file>("file"),
                                         json::field<Presence::defaulted, &M::device_file>("device_file"),
                                         json::field<Presence::required, &M::label>("label"),
                                         json::field<Presence::default_none, &M::version>("version"),
                                     }};
  return t;
}

}  // namespace
}  // namespace quarvel::hw::firmware

namespace quarvel::json {
// Has to stand before manifest_table, which reads a vector of these records: a specialization must
// be declared before its first use.
template <>
struct ValueReader<hw::firmware::ManifestImage> {
  static bool read(Value&& v, hw::firmware::ManifestImage& out, Error& e) {
    return read_record(hw::firmware::image_table(), std::move(v), out, e);
  }
};
}  // namespace quarvel::json

namespace quarvel::hw::firmware {
namespace {

const json::FieldTable<Manifest>& manifest_table() {
  using json::Presence;
  static const json::FieldTable<Manifest> t{"struct Manifest",
                                            {
                                                json::field<Presence::required, &Manifest::release>("release"),
                                                json::field<Presence::required, &Manifest::images>("images"),
                                            }};
  return t;
}

// Heron and Curlew have folder names too, because load_package runs before their refusal.
std::string_view package_name(DeviceFamily f) {
  switch (f) {
    case DeviceFamily::egret: return "egret";
    case DeviceFamily::heron: return "heron";
    case DeviceFamily::osprey: return "osprey";
    case DeviceFamily::plover: return "plover";
    case DeviceFamily::curlew: return "curlew";
  }
  return "";
}

// A manifest names files inside its own folder: a bare name, nothing else.
bool is_bare_file_name(const std::string& name) {
  // ".." holds no separator, so it needs its own test, while "../egret/x.bin" already fails on the
  // slash. The backslash and the colon are refused on every platform, which also stops drive forms
  // such as "C:x".
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos &&
         name.find(':') == std::string::npos;
}

Err<FirmwareError> bad_manifest(const fs::path& p, std::string text) {
  return err(FirmwareError::make(FirmwareError::Kind::BadManifest, p.string(), std::move(text)));
}

// The whole sentence goes into the path field, and message() returns it unchanged for NoPackage.
Err<FirmwareError> no_package(std::string text) { return err(FirmwareError::make(FirmwareError::Kind::NoPackage, std::move(text))); }

// The families this build does not update refuse with their own sentence.
std::optional<std::string> refusal(DeviceFamily f) {
  if (f == DeviceFamily::heron) return "the Heron is not updated from Quarvel";
  if (f == DeviceFamily::curlew) return "the Curlew is not updated from Quarvel";
  return std::nullopt;
}

}  // namespace

std::string FirmwareError::message() const {
  switch (kind) {
    case Kind::NoDirectory: return "no firmware directory: set QUARVEL_FIRMWARE_DIR, or reinstall the application";
    case Kind::NoPackage: return path;
    case Kind::BadManifest: return fmt::format("firmware manifest {}: {}", path, text);
    case Kind::CannotRead: return fmt::format("cannot read {}: {}", path, text);
    case Kind::Cancelled: return "firmware update cancelled";
    case Kind::Device: return text;
  }
  return {};
}

// The cancelled flag wins, and the driver's message is then dropped in favour of the fixed
// cancellation text.
FirmwareError from_driver(const DriverFailure& f) {
  if (f.cancelled) return FirmwareError::make(FirmwareError::Kind::Cancelled);
  return FirmwareError::make(FirmwareError::Kind::Device, {}, f.message);
}

// The environment variable takes precedence over the folder beside the executable. Neither is
// checked for existence here; load_package notices when the manifest is missing.
Result<fs::path, FirmwareError> dir() {
  if (const char* d = std::getenv("QUARVEL_FIRMWARE_DIR")) return fs::path(d);
  auto exe = platform::executable_path();
  if (!exe) return err(FirmwareError::make(FirmwareError::Kind::CannotRead, "the server executable", std::strerror(errno)));
  if (!exe->has_parent_path()) return err(FirmwareError::make(FirmwareError::Kind::NoDirectory));
  return exe->parent_path() / "firmware";
}

// Returns the whole file or a CannotRead error with the path and the reason. An empty file is a
// success with no bytes, so callers that need content must check.
Result<std::vector<uint8_t>, FirmwareError> read_file(const fs::path& path, uint64_t limit) {
  auto fail = [&](const std::string& why) { return err(FirmwareError::make(FirmwareError::Kind::CannotRead, path.string(), why)); };
  std::error_code ec;
  // On Linux a stream may open a directory and fail only later, so this is asked first to give a
  // clear reason.
  if (fs::is_directory(path, ec)) return fail(std::make_error_code(std::errc::is_a_directory).message());
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::error_code(errno, std::generic_category()).message());
  in.seekg(0, std::ios::end);
  // A failed tellg gives -1, which the cast turns into the largest uint64_t, so the limit below
  // refuses it. The limit itself is allowed: 4 bytes pass a limit of 4.
  auto size = static_cast<uint64_t>(in.tellg());
  // Sizes from outside are bounded before anything is allocated.
  if (size > limit) return fail(fmt::format("larger than {} bytes", limit));
  in.seekg(0);
  std::vector<uint8_t> data(size);
  // A short read also fails the stream, and may leave errno at 0; EIO then stands in, so that the
  // error never reads as success.
  if (size && !in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size)))
    return fail(std::error_code(errno ? errno : EIO, std::generic_category()).message());
  return data;
}

// All or nothing: the first image that fails ends the load. Images keep the manifest's order, on
// which the drivers' rows depend.
Result<FirmwarePackage, FirmwareError> load_package(DeviceFamily family) {
  auto root = dir();
  if (!root) return err(root.error());
  fs::path folder = *root / std::string(package_name(family));
  fs::path manifest_path = folder / "manifest.json";
  std::error_code ec;
  if (!fs::exists(manifest_path, ec) || ec) return no_package(fmt::format("no firmware package in {}", folder.string()));
  auto text = read_file(manifest_path, kMaxManifestBytes);
  if (!text) return err(text.error());
  auto doc = json::read_document(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
  if (!doc) return bad_manifest(manifest_path, doc.error().display());
  Manifest m;
  json::Error e;
  if (!json::read_record(manifest_table(), std::move(*doc), m, e)) return bad_manifest(manifest_path, e.display());
  if (m.images.empty()) return bad_manifest(manifest_path, "it lists no image");
  FirmwarePackage pkg{m.release, {}};
  for (auto& image : m.images) {
    if (!is_bare_file_name(image.file))
      return bad_manifest(manifest_path, fmt::format("{} is not a file name inside the package", image.file));
    // A link inside the package may not lead out of it.
    std::error_code lc;
    // Both sides are resolved, so a firmware folder that is itself reached through a link still
    // matches. A link osprey/link.bin to egret/real.bin resolves to the parent egret, which
    // differs from osprey, and is refused.
    fs::path real = fs::weakly_canonical(folder / image.file, lc);
    if (!lc && fs::weakly_canonical(folder, lc).compare(real.parent_path()) != 0)
      return bad_manifest(manifest_path, fmt::format("{} is not a file name inside the package", image.file));
    auto data = read_file(folder / image.file);
    if (!data) return err(data.error());
    // Keeps the rule that FirmwareImage::data is never empty.
    if (data->empty()) return bad_manifest(manifest_path, fmt::format("{} is empty", image.file));
    pkg.images.push_back({image.kind, image.label, image.device_file, image.version, std::move(*data)});
  }
  return pkg;
}

// With device version 3, images of versions 2 and 3 are up to date and one of version 4 is not. A
// device newer than the package therefore counts as up to date.
std::vector<FirmwareImageRow> firmware_status_rows(const std::vector<FirmwareImage>& images, uint8_t device_version) {
  std::vector<FirmwareImageRow> rows;
  for (const auto& i : images) rows.push_back({i.label, !i.version || device_version >= *i.version, i.kind});
  return rows;
}

Result<FirmwareStatus, FirmwareError> status(DeviceFamily family, const std::string& serial, FirmwareDrivers& drivers) {
  auto pkg = load_package(family);
  if (!pkg) return err(pkg.error());
  // Comes after the load, so a refused family without a package reports the missing folder
  // instead.
  if (auto r = refusal(family)) return no_package(*r);
  auto rows = drivers.check(family, serial, *pkg);
  if (!rows) return err(from_driver(rows.error()));
  return FirmwareStatus{pkg->release, std::move(*rows)};
}

Result<void, FirmwareError> update(DeviceFamily family, const std::string& serial, bool force,
                                   const FirmwareProgressFn& progress, const CancelCheckFn& cancelled,
                                   FirmwareDrivers& drivers) {
  auto pkg = load_package(family);
  if (!pkg) return err(pkg.error());
  if (auto r = refusal(family)) return no_package(*r);
  // An update that succeeded stays a success even if the user cancelled late, since the cancel
  // check is consulted only on failure.
  auto r = drivers.update(family, serial, *pkg, force, progress, cancelled);
  // Once the user cancelled, whatever stopped the driver is the cancellation.
  if (!r && cancelled && cancelled()) return err(FirmwareError::make(FirmwareError::Kind::Cancelled));
  // Reached when there is no cancel check or it says false; the driver's own cancelled flag can
  // still make this a cancellation.
  if (!r) return err(from_driver(r.error()));
  return {};
}

}  // namespace quarvel::hw::firmware
