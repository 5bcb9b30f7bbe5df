#include "analysis/run_summaries.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>


#include "device/capture_session.h"
#include "trs/trs_store.h"

namespace quarvel {

struct RunSummaries::State {
  std::mutex lock;  // the filler and kick only
  std::condition_variable_any wake;
  uint64_t kicks = 0;
  bool running = false;
};

namespace {

// How far the filler got in one store.
struct Cursor {
  TrsStoreRef store;
  TrsSnapshot seen;
  size_t next_run = 0;
};

// Two threads make summaries together, so that the filler keeps up with a
// busy capture; each task makes a few dozen runs.
constexpr size_t kFillers = 2;
constexpr size_t kPieceRuns = 32;

// One pass over the session's stores: the runs it made, none when asked
// to stop.
std::optional<size_t> fill_once(const CaptureSession& session, std::vector<Cursor>& cursors,
                                const std::stop_token& stop) {
  std::vector<Cursor> next;
  next.reserve(session.stores.size());
  struct Piece {
    const TrsSnapshot* snap;
    size_t from, to;
  };
  std::vector<Piece> pieces;
  for (const TrsStoreRef& store : session.stores) {
    Cursor c{store, store->snapshot(), 0};
    for (const Cursor& old : cursors)
      if (old.store == store && old.seen.shares_directory(c.seen)) c.next_run = old.next_run;
    next.push_back(std::move(c));
  }
  for (const Cursor& c : next)
    for (size_t k = c.next_run; k < c.seen.run_count(); k += kPieceRuns)
      pieces.push_back({&c.seen, k, std::min(k + kPieceRuns, c.seen.run_count())});
  // The pieces go out through one counter to this thread and a helper
  // thread that ends with the pass.
  std::atomic<size_t> taken{0};
  auto work = [&] {
    for (size_t i; (i = taken.fetch_add(1, std::memory_order_relaxed)) < pieces.size() && !stop.stop_requested();) {
      const Piece& p = pieces[i];
      for (size_t k = p.from; k < p.to && !stop.stop_requested(); ++k)
        if (!p.snap->made_run(k)) p.snap->run(k);
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (size_t h = 1; h < kFillers && h < pieces.size(); ++h) helpers.emplace_back(work);
    work();
  }
  if (stop.stop_requested()) return std::nullopt;
  for (Cursor& c : next) c.next_run = c.seen.run_count();
  cursors = std::move(next);
  size_t made = 0;
  for (const Piece& p : pieces) made += p.to - p.from;
  return made;
}

void fill(const std::shared_ptr<RunSummaries::State>& st, const RunSummaries::SessionSource& source,
          const std::stop_token& stop) {
  std::vector<Cursor> cursors;
  for (;;) {
    uint64_t seen;
    {
      std::lock_guard g(st->lock);
      seen = st->kicks;
    }
    std::optional<CaptureSession> session = source();
    const bool live = session && session->running();
    const std::optional<size_t> made = session ? fill_once(*session, cursors, stop) : 0;
    session.reset();
    std::unique_lock g(st->lock);
    if (!made || stop.stop_requested() || (!live && st->kicks == seen)) {
      st->running = false;
      return;
    }
    // While runs keep sealing it goes on at once; it waits once it is level.
    if (live && *made == 0) st->wake.wait_for(g, stop, RunSummaries::kPoll, [&] { return st->kicks != seen; });
  }
}

}  // namespace

RunSummaries::RunSummaries() : state_(std::make_shared<State>()) {}

void RunSummaries::kick(Gate& gate, SessionSource source) {
  {
    std::lock_guard g(state_->lock);
    ++state_->kicks;
    if (state_->running) {
      state_->wake.notify_all();
      return;
    }
    state_->running = true;
  }
  const bool spawned = gate.spawn("run summaries", [st = state_, source = std::move(source)](const Gate::Pass& pass) {
    fill(st, source, pass.token());
  });
  if (!spawned) {
    std::lock_guard g(state_->lock);
    state_->running = false;
  }
}

}  // namespace quarvel
