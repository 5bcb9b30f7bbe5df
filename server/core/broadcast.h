// A multi-producer broadcast channel with a bounded backlog. Every message
// sent reaches every receiver that exists at that moment, in send order. A
// receiver that falls more than `capacity` messages behind loses the oldest
// ones and learns how many on its next receive; senders never wait for slow
// receivers. A message sent while no receiver exists is dropped (no error).
//
// `Broadcast<T>` is the sending handle: copies share one channel, and the
// channel closes when the last copy is gone; receivers then drain what is
// left and see `closed`. Waiting without a thread of one's own: `on_ready`
// registers a one-shot callback that runs as soon as a receive would not
// come back empty (a message, a lag report or the close). The callback runs
// on the sending thread, outside the channel's lock, so it should only hand
// the wake-up on (post to an executor, set a flag).
#pragma once

#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarvel {

template <class T>
class RecvResult {
 public:
  enum class Kind { message, lagged, empty, closed };

  static RecvResult of(T msg) { return RecvResult(Kind::message, std::move(msg), 0); }
  static RecvResult lagged(uint64_t missed) { return RecvResult(Kind::lagged, std::nullopt, missed); }
  static RecvResult empty() { return RecvResult(Kind::empty, std::nullopt, 0); }
  static RecvResult closed() { return RecvResult(Kind::closed, std::nullopt, 0); }

  Kind kind() const { return kind_; }
  bool is_message() const { return kind_ == Kind::message; }
  bool is_lagged() const { return kind_ == Kind::lagged; }
  bool is_empty() const { return kind_ == Kind::empty; }
  bool is_closed() const { return kind_ == Kind::closed; }

  T& message() & { assert(is_message()); return *msg_; }
  const T& message() const& { assert(is_message()); return *msg_; }
  T&& message() && { assert(is_message()); return std::move(*msg_); }
  // The number of messages lost (kind lagged).
  uint64_t missed() const { return missed_; }

 private:
  RecvResult(Kind k, std::optional<T> m, uint64_t missed) : kind_(k), msg_(std::move(m)), missed_(missed) {}
  Kind kind_;
  std::optional<T> msg_;
  uint64_t missed_;
};

namespace broadcast_detail {

struct ReadyHook {
  virtual ~ReadyHook() = default;
  virtual void fire() = 0;
};
template <class F>
struct ReadyHookOf final : ReadyHook {
  explicit ReadyHookOf(F f) : f(std::move(f)) {}
  void fire() override { f(); }
  F f;
};

struct ReceiverSlot {
  uint64_t next = 0;  // sequence number of the next message to receive
  std::unique_ptr<ReadyHook> hook;
};

template <class T>
struct Shared {
  explicit Shared(size_t cap) : capacity(cap ? cap : 1), ring(capacity) {}

  std::mutex lock;
  std::condition_variable ready;
  const size_t capacity;
  std::vector<std::optional<T>> ring;  // message of sequence s sits at s % capacity
  uint64_t next_seq = 0;               // sequence of the next message sent
  uint64_t held = 0;                   // messages held: sequences [next_seq - held, next_seq)
  size_t senders = 0;
  bool closed = false;
  std::vector<ReceiverSlot*> receivers;

  uint64_t oldest() const { return next_seq - held; }
  bool readable(const ReceiverSlot& r) const { return closed || r.next < next_seq; }

  // Collects the hooks of receivers that can now receive; called under the lock.
  std::vector<std::unique_ptr<ReadyHook>> take_ready_hooks() {
    std::vector<std::unique_ptr<ReadyHook>> out;
    for (auto* r : receivers)
      if (r->hook && readable(*r)) out.push_back(std::move(r->hook));
    return out;
  }
};

inline void fire_all(std::vector<std::unique_ptr<ReadyHook>>& hooks) {
  for (auto& h : hooks) h->fire();
}

}  // namespace broadcast_detail

template <class T>
class Broadcast {
  using Shared = broadcast_detail::Shared<T>;

 public:
  class Receiver;

  explicit Broadcast(size_t capacity) : s_(std::make_shared<Shared>(capacity)) { s_->senders = 1; }
  Broadcast(const Broadcast& o) : s_(o.s_) {
    std::lock_guard g(s_->lock);
    ++s_->senders;
  }
  Broadcast& operator=(const Broadcast& o) {
    if (this != &o) {
      Broadcast copy(o);
      std::swap(s_, copy.s_);
    }
    return *this;
  }
  Broadcast(Broadcast&& o) noexcept : s_(std::move(o.s_)) {}
  Broadcast& operator=(Broadcast&& o) noexcept {
    if (this != &o) {
      release();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~Broadcast() { release(); }

  // Hands the message to every current receiver; returns how many there are.
  // With none the message is dropped and 0 is returned.
  size_t send(T msg) {
    std::vector<std::unique_ptr<broadcast_detail::ReadyHook>> hooks;
    size_t n;
    {
      std::lock_guard g(s_->lock);
      n = s_->receivers.size();
      if (n == 0) return 0;
      s_->ring[s_->next_seq % s_->capacity] = std::move(msg);
      ++s_->next_seq;
      if (s_->held < s_->capacity) ++s_->held;
      hooks = s_->take_ready_hooks();
    }
    s_->ready.notify_all();
    broadcast_detail::fire_all(hooks);
    return n;
  }

  // A receiver that sees the messages sent from now on.
  Receiver subscribe() { return Receiver(s_); }

  size_t receiver_count() const {
    std::lock_guard g(s_->lock);
    return s_->receivers.size();
  }
  size_t capacity() const { return s_->capacity; }

  class Receiver {
   public:
    Receiver(Receiver&& o) noexcept : s_(std::move(o.s_)), slot_(std::move(o.slot_)) {}
    Receiver& operator=(Receiver&& o) noexcept {
      if (this != &o) {
        detach();
        s_ = std::move(o.s_);
        slot_ = std::move(o.slot_);
      }
      return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { detach(); }

    // Never waits: a message, a lag report, empty, or closed (after the last
    // sender is gone and everything held has been received).
    RecvResult<T> try_recv() {
      std::lock_guard g(s_->lock);
      return take();
    }

    // Waits until a receive would not be empty.
    RecvResult<T> recv() {
      std::unique_lock g(s_->lock);
      s_->ready.wait(g, [&] { return s_->readable(*slot_); });
      return take();
    }

    // As recv, giving up with `empty` after the timeout.
    template <class Rep, class Period>
    RecvResult<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
      std::unique_lock g(s_->lock);
      if (!s_->ready.wait_for(g, timeout, [&] { return s_->readable(*slot_); })) return RecvResult<T>::empty();
      return take();
    }

    // Drops every message held for this receiver (and a pending lag
    // report): the next receive sees only what is sent from now on. For a
    // receiver about to be brought up to date by a snapshot, whose older
    // messages would take it back. Returns how many were dropped.
    uint64_t skip_pending() {
      std::lock_guard g(s_->lock);
      const uint64_t dropped = s_->next_seq - slot_->next;
      slot_->next = s_->next_seq;
      return dropped;
    }

    // One-shot wake-up: `f` runs once, as soon as a receive would not be
    // empty (at once, on this thread, when that is already so). A new
    // registration replaces one that has not fired yet.
    template <class F>
    void on_ready(F f) {
      auto hook = std::make_unique<broadcast_detail::ReadyHookOf<F>>(std::move(f));
      {
        std::lock_guard g(s_->lock);
        if (!s_->readable(*slot_)) {
          slot_->hook = std::move(hook);
          return;
        }
        slot_->hook.reset();
      }
      hook->fire();
    }
    // Drops a registered callback that has not fired; true when there was one
    // (false also when it has just been taken to fire on a sending thread).
    bool cancel_ready() {
      std::unique_ptr<broadcast_detail::ReadyHook> old;
      std::lock_guard g(s_->lock);
      old = std::move(slot_->hook);
      return old != nullptr;
    }

   private:
    friend class Broadcast;
    explicit Receiver(std::shared_ptr<Shared> s) : s_(std::move(s)), slot_(std::make_unique<broadcast_detail::ReceiverSlot>()) {
      std::lock_guard g(s_->lock);
      slot_->next = s_->next_seq;
      s_->receivers.push_back(slot_.get());
    }

    RecvResult<T> take() {
      auto& r = *slot_;
      const uint64_t oldest = s_->oldest();
      if (r.next < oldest) {
        uint64_t missed = oldest - r.next;
        r.next = oldest;
        return RecvResult<T>::lagged(missed);
      }
      if (r.next < s_->next_seq) {
        const auto& m = s_->ring[r.next % s_->capacity];
        ++r.next;
        return RecvResult<T>::of(*m);
      }
      return s_->closed ? RecvResult<T>::closed() : RecvResult<T>::empty();
    }

    void detach() {
      if (!s_) return;
      std::unique_ptr<broadcast_detail::ReadyHook> hook;
      {
        std::lock_guard g(s_->lock);
        auto& rs = s_->receivers;
        for (size_t i = 0; i < rs.size(); ++i)
          if (rs[i] == slot_.get()) {
            rs[i] = rs.back();
            rs.pop_back();
            break;
          }
        hook = std::move(slot_->hook);
        // Nobody left to read the backlog: let it go.
        if (rs.empty()) {
          for (auto& m : s_->ring) m.reset();
          s_->held = 0;
        }
      }
      s_.reset();
      slot_.reset();
    }

    std::shared_ptr<Shared> s_;
    std::unique_ptr<broadcast_detail::ReceiverSlot> slot_;
  };

 private:
  void release() {
    if (!s_) return;
    std::vector<std::unique_ptr<broadcast_detail::ReadyHook>> hooks;
    {
      std::lock_guard g(s_->lock);
      if (--s_->senders == 0) {
        s_->closed = true;
        hooks = s_->take_ready_hooks();
      }
    }
    s_->ready.notify_all();
    broadcast_detail::fire_all(hooks);
    s_.reset();
  }

  std::shared_ptr<Shared> s_;
};

// The message texts of the event channels: built once by the sender and
// shared by every receiver, never copied per receiver.
using SharedText = std::shared_ptr<const std::string>;

}  // namespace quarvel
