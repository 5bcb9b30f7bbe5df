#include "core/gate.h"

#include <cstdint>
#include <system_error>
#include <utility>

#include "core/catching.h"

namespace quarvel {

struct Gate::Pass::State {
  struct Owned {
    std::thread thread;
    bool done = false;
    // In `threads`, in `ended`, or taken out by a joiner: a thread that
    // ends after its entry was taken leaves the entry where it is.
    enum class Place : uint8_t { running, ended, taken } place = Place::running;
  };
  std::mutex lock;
  std::condition_variable left;
  std::stop_source stop;
  bool closing = false;
  size_t inside = 0;
  std::list<Owned> threads;
  // Threads whose work has ended and whose handle is stored, to be joined:
  // kept apart so that a spawn takes them without walking every thread.
  std::list<Owned> ended;

  // The caller holds the lock. A thread handle is stored after its thread
  // starts: only then is it ours to join.
  void retire(std::list<Owned>::iterator it) {
    if (it->place != Owned::Place::running || !it->done || !it->thread.joinable()) return;
    it->place = Owned::Place::ended;
    ended.splice(ended.end(), threads, it);
  }
  std::list<Owned> take_done() {
    for (auto& o : ended) o.place = Owned::Place::taken;
    return std::exchange(ended, {});
  }
};

namespace {

void join_all(std::list<Gate::Pass::State::Owned>& list) {
  for (auto& o : list) {
    // The last holder of the owner may be one of its own threads on its way
    // out: that one cannot join itself, and touches nothing of the owner's
    // after this.
    if (o.thread.get_id() == std::this_thread::get_id()) o.thread.detach();
    else if (o.thread.joinable()) o.thread.join();
  }
}

}  // namespace

Gate::Pass::~Pass() {
  if (!state_) return;
  std::lock_guard g(state_->lock);
  --state_->inside;
  state_->left.notify_all();
}

Gate::Gate() : s_(std::make_shared<State>()) {}

Gate::~Gate() {
  begin_close();
  std::list<State::Owned> all;
  {
    std::lock_guard g(s_->lock);
    s_->threads.splice(s_->threads.end(), s_->ended);
    for (auto it = s_->threads.begin(); it != s_->threads.end();) {
      auto next = std::next(it);
      // A thread of the gate that let go of the owner's last handle is still
      // on its way out: its entry stays in the shared state it still uses.
      it->place = State::Owned::Place::taken;
      if (it->thread.get_id() == std::this_thread::get_id()) it->thread.detach();
      else all.splice(all.end(), s_->threads, it);
      it = next;
    }
  }
  join_all(all);
}

std::optional<Gate::Pass> Gate::enter() {
  std::lock_guard g(s_->lock);
  if (s_->closing) return std::nullopt;
  ++s_->inside;
  return Pass(s_, s_->stop.get_token());
}

bool Gate::spawn(std::string_view name, std::function<void(const Pass&)> body) {
  std::list<State::Owned> done;
  std::list<State::Owned>::iterator it;
  std::optional<Pass> pass;
  {
    std::lock_guard g(s_->lock);
    if (s_->closing) return false;
    done = s_->take_done();
    ++s_->inside;
    it = s_->threads.emplace(s_->threads.end());
    pass.emplace(Pass(s_, s_->stop.get_token()));
  }
  join_all(done);
  try {
    std::thread t([s = s_, it, pass = std::move(pass), name = std::string(name), body = std::move(body)]() mutable {
      run_guarded(name, [&] { body(*pass); });
      {
        std::lock_guard lk(s->lock);
        it->done = true;
        s->retire(it);
      }
      pass.reset();
      body = nullptr;  // what the work held may be the owner's last handle
    });
    std::lock_guard g(s_->lock);
    it->thread = std::move(t);
    s_->retire(it);
    return true;
  } catch (const std::system_error&) {
    // The pass went with the work that never ran.
    std::lock_guard g(s_->lock);
    s_->threads.erase(it);
    return false;
  }
}

void Gate::begin_close() {
  {
    std::lock_guard g(s_->lock);
    if (s_->closing) return;
    s_->closing = true;
  }
  s_->stop.request_stop();
}

bool Gate::close(std::chrono::milliseconds deadline) {
  begin_close();
  std::list<State::Owned> done;
  bool all = false;
  {
    std::unique_lock g(s_->lock);
    all = s_->left.wait_for(g, deadline, [&] { return s_->inside == 0; });
    done = s_->take_done();
  }
  join_all(done);
  return all;
}

bool Gate::closing() const {
  std::lock_guard g(s_->lock);
  return s_->closing;
}

std::stop_token Gate::token() const { return s_->stop.get_token(); }

size_t Gate::inside() const {
  std::lock_guard g(s_->lock);
  return s_->inside;
}

}  // namespace quarvel
