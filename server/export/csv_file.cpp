/*
 * Gathers text in a block and passes full blocks through a locked queue to one writer thread,
 * which returns them for refilling. Pieces formatted elsewhere travel in the same queue, so the
 * file keeps the order of the calls. One thread is meant to do the appending; finish comes last
 * and reports the first error.
 */
#include "export/csv_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace quarvel::csv_export {
namespace {

std::string errno_text(int e) { return std::error_code(e, std::system_category()).message(); }

}  // namespace

CsvFile::CsvFile(int fd) : fd_(fd), block_(new char[kBuffer]) {}

// Without finish, text still in the current block is lost, but queued blocks are written. The join
// comes before the close, as the writer uses the descriptor.
CsvFile::~CsvFile() {
  if (writer_.joinable()) {
    writer_.request_stop();
    writer_.join();
  }
  if (fd_ >= 0) ::close(fd_);
}

void CsvFile::append(std::string_view text) {
  while (!text.empty()) {
    // Drains only when more text follows, so a block filled exactly stays here until the next
    // append or finish.
    if (used_ == kBuffer) drain();
    const size_t n = std::min(text.size(), kBuffer - used_);
    std::memcpy(block_.get() + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
}

void CsvFile::start_writer() {
  if (!writer_.joinable()) writer_ = std::jthread([this](std::stop_token st) { write_loop(st); });
}

// Draining first keeps earlier rows ahead of the piece.
void CsvFile::hand_over(Piece piece) {
  drain();
  start_writer();
  std::unique_lock g(lock_);
  changed_.wait(g, [&] { return full_.size() < kBlocks; });
  // Capacity 0 marks the class's own blocks, so a piece counts as at least 1; otherwise its memory
  // would be refilled as a full block.
  full_.push_back({std::move(piece.data), piece.size, std::max<size_t>(piece.capacity, 1)});
  changed_.notify_all();
}

std::optional<CsvFile::Piece> CsvFile::reuse(size_t capacity) {
  std::lock_guard g(lock_);
  for (size_t i = 0; i < kept_.size(); ++i)
    if (kept_[i].capacity >= capacity) {
      Piece p = std::move(kept_[i]);
      kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(i));
      p.size = 0;
      return p;
    }
  return std::nullopt;
}

// The first two calls make new blocks; from then on a spare one is used or waited for.
void CsvFile::drain() {
  if (used_ == 0) return;
  start_writer();
  std::unique_lock g(lock_);
  full_.push_back({std::move(block_), used_, 0});
  changed_.notify_all();
  if (spare_.empty() && blocks_ < kBlocks) {
    ++blocks_;
    g.unlock();
    block_.reset(new char[kBuffer]);
  } else {
    // Bounded memory: wait for the writer to give a block back.
    changed_.wait(g, [&] { return !spare_.empty(); });
    block_ = std::move(spare_.back());
    spare_.pop_back();
  }
  used_ = 0;
}

void CsvFile::write_loop(std::stop_token stop) {
  for (;;) {
    std::unique_lock g(lock_);
    changed_.wait(g, stop, [&] { return !full_.empty(); });
    if (full_.empty()) return;  // stopped with nothing left
    Full f = std::move(full_.front());
    full_.pop_front();
    // After an error the queue is still emptied, unwritten, so that a caller waiting for a block
    // or for queue room wakes up.
    const bool skip = error_.has_value();
    g.unlock();
    // No lock held while writing.
    std::optional<std::string> err;
    if (!skip) {
      const char* p = f.data.get();
      size_t n = f.size;
      while (n > 0) {
        // A write may take only part of the bytes, so the loop goes on from where it stopped.
        const ssize_t w = ::write(fd_, p, n);
        if (w < 0) {
          if (errno == EINTR) continue;
          err = errno_text(errno);
          break;
        }
        p += w;
        n -= static_cast<size_t>(w);
      }
    }
    g.lock();
    if (err && !error_) {
      error_ = std::move(err);
      failed_.store(true, std::memory_order_relaxed);
    }
    if (f.capacity == 0) spare_.push_back(std::move(f.data));
    else if (kept_.size() < kKeptPieces) kept_.push_back({std::move(f.data), 0, f.capacity});
    changed_.notify_all();
    g.unlock();
    f.data.reset();  // a piece not kept goes now, outside the lock
  }
}

// Used only when no writer was started, so error_ needs no lock.
void CsvFile::put(const char* p, size_t n) {
  while (n > 0 && !error_) {
    const ssize_t w = ::write(fd_, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      error_ = errno_text(errno);
      failed_.store(true, std::memory_order_relaxed);
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

std::optional<std::string> CsvFile::finish() {
  if (writer_.joinable()) {
    {
      std::lock_guard g(lock_);
      if (used_ > 0) full_.push_back({std::move(block_), used_, 0});
      used_ = 0;
      changed_.notify_all();
    }
    // The writer empties the queue before it sees the stop.
    writer_.request_stop();
    // After the join error_ can be read without the lock.
    writer_.join();
  } else {
    put(block_.get(), used_);
    used_ = 0;
  }
  // Closed whatever happened before: an unlinked file held open keeps its
  // space on the disk until the server ends.
  if (fd_ >= 0 && ::close(fd_) != 0 && !error_) error_ = errno_text(errno);
  // Keeps the destructor from closing the number again, which may belong to another file by then.
  fd_ = -1;
  return error_;
}

}  // namespace quarvel::csv_export
