/*
 * Checks a package's images against the controller's stored files and replaces the stale ones.
 * compare_images asks just for the checksum of each companion file, so no image is read back to
 * tell whether it is current. update_firmware takes its list from that result, or all images when
 * forced, and for each writes and verifies the image before its companion. When every selected
 * image is through, it requests a restart, drops the link and polls until the device is back; an
 * earlier error returns with no restart requested.
 */
#include "hw/osprey/firmware.h"

#include <openssl/evp.h>

#include <fmt/format.h>

#include "core/log.h"
#include "hw/osprey/file_ops.h"
#include "hw/osprey/status_frame.h"

namespace quarvel::hw::osprey {
namespace {

using firmware::ImageKind;

std::string companion(const std::string& device_file) { return device_file + ".hash"; }

// The companion holds the 32 digest bytes raw, so its stored checksum is compared with the CRC of
// the digest, not of the image.
uint32_t expected_hash_crc(std::span<const uint8_t> image) { return crc32_of(sha256_of(image)); }

bool bare_name(const std::string& n) {
  if (n.empty() || n == "." || n == ".." || n.size() > 200) return false;
  // The loop variable is unsigned so that bytes from 0x80 up, as in UTF-8 names, do not turn
  // negative and fail the control character test.
  for (unsigned char c : n)
    if (c == '/' || c == '\\' || c == ':' || c < 0x20) return false;
  return true;
}

// Writes one file: the old one removed, created, written, closed, verified.
Result<void, OspreyError> write_and_verify(OspreyLink& link, const std::string& name, std::span<const uint8_t> data,
                                           const std::function<void(uint64_t)>& written,
                                           const firmware::CancelCheckFn& cancelled) {
  // The caller removes the old file beforehand and verifies afterwards; an error or a cancel
  // returns before the close.
  if (auto r = create_file(link, name); !r) return r;
  if (auto r = write_file(link, data, written, cancelled); !r) return r;
  return close_file(link, name);
}

}  // namespace

std::array<uint8_t, 32> sha256_of(std::span<const uint8_t> bytes) {
  std::array<uint8_t, 32> out{};
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), out.data(), &n, EVP_sha256(), nullptr);
  return out;
}

Result<void, OspreyError> check_device_files(const firmware::FirmwarePackage& package) {
  for (const auto& image : package.images)
    if (!bare_name(image.device_file))
      return err(OspreyError::message(fmt::format(
          "the firmware package names the device file \"{}\" for {}, which is not a plain file name", image.device_file,
          image.label)));
  return {};
}

Result<firmware::FirmwareStatus, OspreyError> compare_images(OspreyLink& link,
                                                             const firmware::FirmwarePackage& package) {
  if (auto ok = check_device_files(package); !ok) return err(ok.error());
  firmware::FirmwareStatus status{package.release, {}};
  for (const auto& image : package.images) {
    auto crc = file_crc(link, companion(image.device_file));
    if (!crc) return err(crc.error());
    // Rows keep the package's order, which update_firmware relies on when it pairs them by index.
    // An absent companion makes the row out of date.
    status.images.push_back({image.label, *crc && **crc == expected_hash_crc(image.data), image.kind});
  }
  return status;
}

Result<void, OspreyError> update_firmware(UsbHost& host, const std::string& serial,
                                          const firmware::FirmwarePackage& package, bool force,
                                          const UpdateCalls& calls, Clock& clock) {
  if (auto ok = check_device_files(package); !ok) return err(ok.error());
  auto opened = OspreyLink::open_retrying(host, serial, clock);
  if (!opened) return err(OspreyError::of(opened.error()));
  OspreyLinkRef link = std::move(*opened);
  auto status = compare_images(*link, package);
  if (!status) return err(status.error());

  std::vector<const firmware::FirmwareImage*> selected;
  for (size_t i = 0; i < package.images.size(); ++i)
    if (force || !status->images[i].up_to_date) selected.push_back(&package.images[i]);
  if (selected.empty()) return {};

  const auto progress = [&](const std::string& step, uint64_t done, uint64_t total) {
    if (calls.progress) calls.progress(step, done, total);
  };
  // Progress counts image bytes plus 32 for each digest: a 260-byte image alone gives 292.
  uint64_t total = 0;
  for (const auto* image : selected) total += image->data.size() + 32;
  uint64_t done = 0;
  bool wrote_mcu = false;
  for (const auto* image : selected) {
    const std::string hash_name = companion(image->device_file);
    const auto digest = sha256_of(image->data);
    const std::string writing = "Writing " + image->label;
    progress(writing, done, total);
    // Once the companion is gone, an update that breaks off leaves the image reading as out of
    // date.
    for (const std::string& name : {hash_name, image->device_file})
      if (auto r = remove_if_present(*link, name); !r) return r;
    // Only an FPGA image may be abandoned half-way; the others always end.
    const firmware::CancelCheckFn cancel =
        image->kind == ImageKind::fpga ? calls.cancelled : firmware::CancelCheckFn{};
    const uint64_t base = done;
    if (auto r = write_and_verify(*link, image->device_file, image->data,
                                  [&](uint64_t n) { progress(writing, base + n, total); }, cancel);
        !r)
      return r;
    progress("Verifying " + image->label, done + image->data.size(), total);
    if (auto r = verify_file(*link, image->device_file, crc32_of(image->data)); !r) return r;
    // The companion is written only after the image has passed its checksum, so it vouches just
    // for a complete image.
    if (auto r = write_and_verify(*link, hash_name, digest, {}, cancel); !r) return r;
    if (auto r = verify_file(*link, hash_name, crc32_of(digest)); !r) return r;
    done += image->data.size() + 32;
    if (image->kind != ImageKind::fpga) wrote_mcu = true;
  }
  progress("Restarting the device", total, total);
  // A missing acknowledgement is not fatal, since the reopening below shows whether the device
  // came back.
  if (auto r = link->request_restart(wrote_mcu); !r)
    log_info("osprey: reboot request unacknowledged ({}), waiting for the device anyway", r.error().text());
  link.reset();
  // Gives the device time to leave the bus; otherwise the first open could reach it before it
  // restarts.
  clock.sleep_for(milliseconds(200));
  const auto deadline = clock.now() + std::chrono::seconds(9);
  while (true) {
    auto back = OspreyLink::open(host, serial, clock);
    if (back) {
      // The 9 s bound covers finding the device alone; once it opens, the cores get a single wait
      // of up to 60 s.
      auto started = (*back)->wait_cores_started(std::chrono::seconds(60));
      if (!started) return err(OspreyError::of(started.error()));
      if (cores_started(*started)) return {};
      return err(OspreyError::message(
          "the device restarted but its cores did not start. Unplug it and plug it in again."));
    }
    if (clock.now() >= deadline)
      return err(OspreyError::message(fmt::format(
          "the device did not come back after the update ({}). Unplug it and plug it in again.",
          back.error().text())));
    clock.sleep_for(milliseconds(250));
  }
}

}  // namespace quarvel::hw::osprey
