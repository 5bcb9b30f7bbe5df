// The owner of one owner's background work (a workspace's, the server's).
// Work enters through the gate and gets a stop token; once closing starts,
// the gate refuses new work, asks the running work to stop and waits for it
// to leave, up to a deadline. Threads the gate starts are its own and are
// joined, never detached.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace quarvel {

class Gate {
 public:
  // Holds the gate open for `close` to wait on while one piece of work runs.
  class Pass {
   public:
    Pass(Pass&& o) noexcept = default;
    Pass& operator=(Pass&&) = delete;
    ~Pass();
    const std::stop_token& token() const { return token_; }
    bool stop_requested() const { return token_.stop_requested(); }
    struct State;  // shared by the gate and its passes

   private:
    friend class Gate;
    Pass(std::shared_ptr<State> s, std::stop_token t) : state_(std::move(s)), token_(std::move(t)) {}
    std::shared_ptr<State> state_;
    std::stop_token token_;
  };

  Gate();
  // Whatever still runs is asked to stop and the gate's threads are joined
  // (a pass may outlive the gate; it only counts itself out).
  ~Gate();
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  // None once closing has started.
  std::optional<Pass> enter();
  // Runs `body` with its pass on a thread the gate owns. False when the gate
  // is closing or no thread could be had; `body` has not run then.
  bool spawn(std::string_view name, std::function<void(const Pass&)> body);

  // Refuses new work and asks the running work to stop; returns at once.
  void begin_close();
  // begin_close, then waits until every pass has left or the deadline has
  // passed, and joins the gate's threads that have ended. True when
  // everything left in time.
  bool close(std::chrono::milliseconds deadline);
  bool closing() const;
  std::stop_token token() const;
  size_t inside() const;

 private:
  using State = Pass::State;
  const std::shared_ptr<State> s_;
};

}  // namespace quarvel
