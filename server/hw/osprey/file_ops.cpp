/*
 * Works on named files in the controller's storage by sending one request at a time and waiting
 * for its reply. run_file_op carries the short operations; checksums and block writes have loops
 * of their own because their replies and waits differ. A new file needs create_file, write_file
 * and close_file in that order, then verify_file, as a write request names no file. Each request
 * first drops any earlier reply under the shared file code, so a leftover is not taken for the new
 * answer.
 */
#include "hw/osprey/file_ops.h"

#include <algorithm>

#include <boost/crc.hpp>
#include <fmt/format.h>

#include "core/log.h"
#include "hw/osprey/protocol.h"

namespace quarvel::hw::osprey {
namespace {

constexpr auto kBusyFor = std::chrono::seconds(20);
constexpr milliseconds kAnswerWait{5000};
constexpr milliseconds kBlockWait{1500};
constexpr milliseconds kChecksumWait{20000};

// The name follows the operation byte with no length or terminator: "x" makes a payload of two
// bytes.
Bytes payload_of(uint8_t op, const std::string& name) {
  // Sized once: growing a one-byte vector makes g++ 12 see a write past it.
  Bytes p(1 + name.size());
  p[0] = op;
  std::copy(name.begin(), name.end(), p.begin() + 1);
  return p;
}

}  // namespace

uint32_t crc32_of(std::span<const uint8_t> bytes) {
  boost::crc_32_type crc;
  crc.process_bytes(bytes.data(), bytes.size());
  return crc.checksum();
}

// Status 2 means busy and is the one answer that leads to another try; silence ends at once with
// the caller's default. The deadline is looked at after a busy answer, so the call can outlast 20
// s by a sleep and a wait.
Result<uint8_t, OspreyError> run_file_op(OspreyLink& link, uint8_t op, const std::string& name, uint8_t unanswered) {
  const Bytes payload = payload_of(op, name);
  const auto deadline = link.clock().now() + kBusyFor;
  while (true) {
    link.drop_reply(code::file);
    if (auto sent = link.send(code::file, payload); !sent) return err(OspreyError::of(sent.error()));
    auto answer = link.wait_reply(code::file, kAnswerWait);
    if (!answer) return unanswered;
    if (answer->size() != 2) return uint8_t{0};
    if ((*answer)[1] != 2) return (*answer)[1];
    if (link.clock().now() >= deadline)
      return err(OspreyError::message(
          fmt::format("the controller stayed busy for {} s and never took \"{}\"", 20, name)));
    link.clock().sleep_for(milliseconds(200));
  }
}

Result<void, OspreyError> create_file(OspreyLink& link, const std::string& name) {
  // Silence counts as success here; a file that was not created shows up later in verify_file.
  auto s = run_file_op(link, file_op::create, name, 1);
  if (!s) return err(s.error());
  if (*s != 1) return err(OspreyError::message(fmt::format("the device refused to {}", "create " + name)));
  return {};
}

Result<void, OspreyError> close_file(OspreyLink& link, const std::string& name) {
  auto s = run_file_op(link, file_op::close, name, 1);
  if (!s) return err(s.error());
  if (*s != 1) return err(OspreyError::message(fmt::format("the device refused to {}", "close " + name)));
  return {};
}

Result<void, OspreyError> remove_if_present(OspreyLink& link, const std::string& name) {
  // Silence to the query reads as absent, so nothing is removed.
  auto present = run_file_op(link, file_op::query, name, 0);
  if (!present) return err(present.error());
  if (*present != 1) return {};
  auto removed = run_file_op(link, file_op::remove, name, 1);
  if (!removed) return err(removed.error());
  if (*removed != 1) log_info("osprey: the device would not remove {}, overwriting it instead", name);
  return {};
}

Result<std::optional<uint32_t>, OspreyError> file_crc(OspreyLink& link, const std::string& name) {
  auto present = run_file_op(link, file_op::query, name, 0);
  if (!present) return err(present.error());
  if (*present != 1) return std::optional<uint32_t>{};
  const Bytes payload = payload_of(file_op::checksum, name);
  // Only silence earns the second try: two waits of 20 s make the 40 s in the error. A malformed
  // answer returns none at once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    link.drop_reply(code::file);
    if (auto sent = link.send(code::file, payload); !sent) return err(OspreyError::of(sent.error()));
    if (auto answer = link.wait_reply(code::file, kChecksumWait)) {
      const Bytes& a = *answer;
      // The checksum comes lowest byte first: 78 56 34 12 after the operation byte reads
      // 0x12345678.
      if (a.size() == 5 && a[0] == file_op::checksum)
        return std::optional<uint32_t>(uint32_t{a[1]} | uint32_t{a[2]} << 8 | uint32_t{a[3]} << 16 |
                                       uint32_t{a[4]} << 24);
      return std::optional<uint32_t>{};
    }
    if (attempt == 0) log_info("osprey: no CRC for {}, asking again", name);
  }
  return err(OspreyError::message(fmt::format("the device did not checksum {} within {} s", name, 40)));
}

Result<void, OspreyError> write_file(OspreyLink& link, std::span<const uint8_t> data,
                                     const std::function<void(uint64_t)>& written,
                                     const std::function<bool()>& cancelled) {
  Bytes payload;
  payload.reserve(kFileBlock + 1);
  for (size_t at = 0; at < data.size(); at += kFileBlock) {
    if (cancelled && cancelled()) return err(OspreyError::cancelled());
    const size_t n = std::min(kFileBlock, data.size() - at);
    payload.assign(1, file_op::write);
    payload.insert(payload.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + n));
    link.drop_reply(code::file);
    if (auto sent = link.send(code::file, payload); !sent) return err(OspreyError::of(sent.error()));
    // An explicit 0 stops the write, but a block without an answer is passed over; the checksum
    // taken after closing finds what was lost.
    if (auto answer = link.wait_reply(code::file, kBlockWait); answer && answer->size() == 2 && (*answer)[1] == 0)
      return err(OspreyError::message("the device rejected a block of the image"));
    if (written) written(at + n);
  }
  return {};
}

Result<void, OspreyError> verify_file(OspreyLink& link, const std::string& name, uint32_t expected) {
  auto crc = file_crc(link, name);
  if (!crc) return err(crc.error());
  // None covers a malformed checksum answer as well as an absent file.
  if (!*crc) return err(OspreyError::message(fmt::format("{} is not on the device after being written", name)));
  if (**crc != expected)
    return err(OspreyError::message(fmt::format(
        "{} arrived corrupted (checksum {:#010x}, expected {:#010x}); the device kept its previous firmware", name,
        **crc, expected)));
  return {};
}

}  // namespace quarvel::hw::osprey
