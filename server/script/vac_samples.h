// The samples of one virtual analog channel, in the order appended. A sample
// is written once, in place; a full buffer is copied into a larger one and
// left to the snapshots that still read it. So a snapshot, taken under the
// collector's lock, is read without it while samples keep coming, and after
// the list is cleared. One writer; the collector's lock orders its appends
// before a snapshot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "script/decoded_records.h"

namespace quarvel::script {

class VacSampleList {
  struct Buffer {
    explicit Buffer(size_t n) : samples(std::allocator<VacSample>().allocate(n)), capacity(n) {}
    ~Buffer() { std::allocator<VacSample>().deallocate(samples, capacity); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    VacSample* const samples;
    const size_t capacity;
  };

 public:
  class Snapshot {
   public:
    Snapshot() = default;
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const VacSample& operator[](size_t i) const { return buffer_->samples[i]; }
    const VacSample& front() const { return (*this)[0]; }
    const VacSample& back() const { return (*this)[size_ - 1]; }

   private:
    friend class VacSampleList;
    Snapshot(std::shared_ptr<const Buffer> buffer, size_t size) : buffer_(std::move(buffer)), size_(size) {}
    std::shared_ptr<const Buffer> buffer_;
    size_t size_ = 0;
  };

  size_t size() const { return size_; }
  size_t capacity() const { return buffer_ ? buffer_->capacity : 0; }
  // Room for `n` samples in all; the stored ones are copied over.
  void reserve(size_t n) {
    if (n <= capacity()) return;
    auto larger = std::make_shared<Buffer>(n);
    if (size_ != 0) std::uninitialized_copy_n(buffer_->samples, size_, larger->samples);
    buffer_ = std::move(larger);
  }
  // Within the capacity.
  void push_back(VacSample s) {
    std::construct_at(buffer_->samples + size_, s);
    ++size_;
  }
  void clear() {
    buffer_.reset();
    size_ = 0;
  }
  // The samples stored so far; taken under the collector's lock.
  Snapshot snapshot() const { return Snapshot(buffer_, size_); }

 private:
  std::shared_ptr<Buffer> buffer_;
  size_t size_ = 0;
};

using VacSamples = VacSampleList::Snapshot;

// A VAC as a reader sees it: its samples as they were when it was read.
struct Vac {
  std::string unit;
  std::string color;
  std::string label;
  VacSamples samples;  // in the order appended
  int64_t id = 0;
  uint8_t size = 1;  // 1..5
};

}  // namespace quarvel::script
