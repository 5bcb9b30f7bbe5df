// A parse lane: the thread that decodes a capture's raw blocks while the
// read loop reads the next one, and the two channels between them. Exactly
// two blocks circulate: the read loop takes an empty block from `buffers`,
// fills it and sends it on `blocks`; the lane decodes it and sends it back.
// What the lane does with a block is the driver's body; the lane may borrow
// the read loop's data, because the read loop owns the lane and joins it
// (at the latest when the ParseLane is destroyed) before that data goes.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/catching.h"
#include "core/panic.h"
#include "hw/stream/lane_channel.h"

namespace quarvel::hw {

using Block = std::vector<uint8_t>;

// None when the lane's body threw (a broken invariant in the parser).
template <class R>
using LaneResult = std::optional<R>;

// `B` is what travels between them; a driver may add to the bytes.
template <class R, class B = Block>
class ParseLane {
 public:
  // The body receives blocks until `blocks` is closed and empty, sends each
  // emptied block back on `buffers` (a failed send is ignored) and returns
  // the lane's result.
  using Body = std::function<R(LaneReceiver<B>& blocks, LaneSender<B>& buffers)>;

  // Starts the lane thread under `name`. A thread the system refuses is a
  // broken invariant of the capture thread.
  static ParseLane spawn(const std::string& name, Body body) {
    auto [block_tx, block_rx] = lane_channel<B>();
    auto [buffer_tx, buffer_rx] = lane_channel<B>();
    buffer_tx.send(B{});
    buffer_tx.send(B{});
    ParseLane lane(std::move(block_tx), std::move(buffer_rx));
    auto result = std::make_shared<LaneResult<R>>();
    lane.result_ = result;
    try {
      lane.thread_ = std::thread([name, body = std::move(body), rx = std::move(block_rx), tx = std::move(buffer_tx),
                                  result]() mutable {
        ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
        try {
          *result = body(rx, tx);
        } catch (...) {
          report_failure(name, std::current_exception());
        }
      });
    } catch (const std::system_error& e) {
      panic(std::string("spawning a parse lane: ") + e.what());
    }
    return lane;
  }

  ParseLane(ParseLane&&) noexcept = default;
  ParseLane& operator=(ParseLane&&) = delete;
  ~ParseLane() { finish(); }

  // The read loop's ends.
  LaneSender<B>& blocks() { return blocks_; }
  LaneReceiver<B>& buffers() { return buffers_; }

  // Closes `blocks` (the lane still decodes what is queued), drops
  // `buffers`, and waits for the lane.
  LaneResult<R> join() && {
    finish();
    return result_ ? std::move(*result_) : LaneResult<R>();
  }

 private:
  ParseLane(LaneSender<B> blocks, LaneReceiver<B> buffers)
      : blocks_(std::move(blocks)), buffers_(std::move(buffers)) {}

  void finish() {
    blocks_.close();
    buffers_.close();
    if (thread_.joinable()) thread_.join();
  }

  LaneSender<B> blocks_;
  LaneReceiver<B> buffers_;
  std::thread thread_;
  std::shared_ptr<LaneResult<R>> result_;
};

}  // namespace quarvel::hw
