// Counts the data frames of the message a client is sending, from the bytes
// as they come off the socket. The WebSocket library bounds a message's
// size but not its fragments: a client sending empty continuation frames
// forever would keep the connection busy without ever finishing a message.
// Control frames (ping, pong, close) between fragments do not count.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quarvel::session {

class FragmentCount {
 public:
  explicit FragmentCount(uint32_t max_fragments) : max_(max_fragments) {}

  // Takes the next bytes the client sent; false once a message has more
  // than the bound of fragments (and from then on).
  bool take(std::span<const uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size() && !over_;) {
      if (payload_left_ > 0) {
        const uint64_t skip = std::min<uint64_t>(payload_left_, bytes.size() - i);
        payload_left_ -= skip;
        i += static_cast<size_t>(skip);
        continue;
      }
      head_[head_len_++] = bytes[i++];
      if (head_len_ == 2) head_need_ = 2 + length_bytes() + ((head_[1] & 0x80) ? 4 : 0);
      if (head_len_ >= 2 && head_len_ == head_need_) end_head();
    }
    return !over_;
  }

 private:
  size_t length_bytes() const {
    const uint8_t len = head_[1] & 0x7F;
    return len == 126 ? 2 : len == 127 ? 8 : 0;
  }

  void end_head() {
    const uint8_t len7 = head_[1] & 0x7F;
    uint64_t len = len7;
    if (len7 >= 126) {
      len = 0;
      for (size_t k = 0; k < length_bytes(); ++k) len = (len << 8) | head_[2 + k];
    }
    payload_left_ = len;
    head_len_ = 0;
    head_need_ = 2;
    const bool fin = head_[0] & 0x80;
    const bool control = head_[0] & 0x08;
    if (control) return;
    if (++fragments_ > max_) over_ = true;
    if (fin) fragments_ = 0;
  }

  uint32_t max_;
  uint32_t fragments_ = 0;  // data frames of the message under way
  uint8_t head_[14] = {};
  size_t head_len_ = 0;
  size_t head_need_ = 2;
  uint64_t payload_left_ = 0;
  bool over_ = false;
};

}  // namespace quarvel::session
