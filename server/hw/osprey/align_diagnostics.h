// With QUARVEL_OSPREY_ALIGN_DEBUG set: watches a lane's raw reads and, for
// every grid change it sees in a 2,048-byte block, prints a boxed report that
// locates the lost bytes among the reads and the 1,024-byte USB 3 packets.
// At most 12 reports per lane.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quarvel::hw::osprey {

inline constexpr size_t kReadHistory = 4096;
inline constexpr size_t kMaxReports = 12;
inline constexpr size_t kUsbPacket = 1024;

struct ReadEntry {
  uint64_t number = 0;
  uint64_t offset = 0;  // stream byte offset of its first byte
  uint64_t bytes = 0;
};

class AlignDiagnostics {
 public:
  explicit AlignDiagnostics(int group) : group_(group) {}

  void record_read(std::span<const uint8_t> bytes);
  size_t reports() const { return reports_; }
  // The report lines made so far, for tests.
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  void block(std::span<const uint8_t> b);
  void report_loss(const char* headline, unsigned from, unsigned to, size_t proofs, std::span<const uint8_t> b);
  void line(std::string text);

  int group_;
  std::deque<ReadEntry> history_;
  uint64_t reads_ = 0;
  uint64_t total_ = 0;
  std::vector<uint8_t> assembling_;
  std::vector<uint8_t> previous_;
  uint64_t block_at_ = 0;
  std::optional<unsigned> grid_;
  size_t reports_ = 0;
  std::vector<std::string> lines_;
};

// One line per 16 bytes: the label, the row's stream offset and the bytes.
std::vector<std::string> hex_rows(const std::string& label, uint64_t offset, std::span<const uint8_t> bytes);

}  // namespace quarvel::hw::osprey
