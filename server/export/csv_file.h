// The file a CSV export writes, behind a few large blocks: rows are formatted
// into one block while a writer thread writes the full ones, so formatting
// and the file system overlap. The thread starts with the first full block
// (a small export never starts one) and is joined by finish or the
// destructor; at most kBlocks blocks exist. The first write error sticks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quarvel::csv_export {

class CsvFile {
 public:
  static constexpr size_t kBuffer = size_t{1} << 20;
  static constexpr size_t kBlocks = 3;
  static constexpr size_t kMaxRoom = kBuffer;  // the most room() gives

  // Takes ownership of `fd`.
  explicit CsvFile(int fd);
  ~CsvFile();
  CsvFile(const CsvFile&) = delete;
  CsvFile& operator=(const CsvFile&) = delete;

  void append(std::string_view text);
  // `text` and CR LF.
  void line(std::string_view text) {
    append(text);
    append("\r\n");
  }
  // Room for `n` (at most kBuffer) bytes at the end of the current block;
  // `commit` then says where the written bytes end.
  char* room(size_t n) {
    if (used_ + n > kBuffer) drain();
    return block_.get() + used_;
  }
  void commit(const char* end) { used_ = static_cast<size_t>(end - block_.get()); }
  // Bytes formatted elsewhere: `size` used of `capacity`.
  struct Piece {
    std::unique_ptr<char[]> data;
    size_t size = 0;
    size_t capacity = 0;
  };
  // Queues a piece after everything so far. Waits while kBlocks pieces
  // queue; once written, the piece is kept for reuse (a few of them).
  void hand_over(Piece piece);
  // A written piece of at least `capacity` bytes, when one is kept.
  std::optional<Piece> reuse(size_t capacity);
  // A write failed: formatting more rows is wasted work.
  bool failed() const { return failed_.load(std::memory_order_relaxed); }
  // Writes what is left, joins the writer and closes the file; the error
  // text, or none once everything reached the file.
  std::optional<std::string> finish();

 private:
  struct Full {
    std::unique_ptr<char[]> data;
    size_t size;
    size_t capacity;  // 0 for one of our blocks
  };
  static constexpr size_t kKeptPieces = 8;
  // Hands the current block to the writer and takes a free one.
  void drain();
  void start_writer();
  void write_loop(std::stop_token stop);
  // Writes on the calling thread; records the first error.
  void put(const char* p, size_t n);

  int fd_;
  std::unique_ptr<char[]> block_;
  size_t used_ = 0;
  size_t blocks_ = 1;  // made so far
  std::atomic<bool> failed_{false};

  std::mutex lock_;
  std::condition_variable_any changed_;
  std::deque<Full> full_;                        // written in order by the writer
  std::vector<std::unique_ptr<char[]>> spare_;  // written, ready to refill
  std::vector<Piece> kept_;                      // written pieces for reuse
  std::optional<std::string> error_;             // guarded by lock_ once the writer runs
  std::jthread writer_;                          // last: joined before the rest goes
};

}  // namespace quarvel::csv_export
