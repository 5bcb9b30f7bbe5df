/*
 * Runs a decoder script over a capture that may still be growing. run_decoder fills the shared
 * state, creates the script frame on its interrupt rule, installs the API, evaluates the source
 * and checks the configuration; DecoderRun::resume then hands in snapshots and enters the script.
 * During a step, poll_feed swaps in newer snapshots and the cursors are placed again where they
 * stood.
 */
#include "script/decoder/decoder_run.h"

#include <algorithm>
#include <limits>
#include <thread>

namespace quarvel::script {

using namespace std::chrono_literals;

// The log sink.

void DecoderRunState::log(std::string line) {
  // Past the bound new lines are dropped. Without a callback the lines stay here until
  // take_pending.
  if (pending_lines.size() < kMaxPendingLines) pending_lines.push_back(std::move(line));
  const auto now = std::chrono::steady_clock::now();
  if (pending_lines.size() >= 32 || now - last_hand_over >= 100ms) {
    last_hand_over = now;
    if (!pending_lines.empty() && log_callback) log_callback(std::exchange(pending_lines, {}));
  }
}

bool DecoderRunState::pending_has(const std::string& line) const {
  return std::find(pending_lines.begin(), pending_lines.end(), line) != pending_lines.end();
}

std::vector<std::string> DecoderRunState::take_pending() { return std::exchange(pending_lines, {}); }

// The capture.

void DecoderRunState::poll_feed(bool force) {
  // Generation 0 marks a fresh resume, whose first poll must not be held back by the time limit.
  if (!force && generation != 0) {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_poll < 1ms) return;
  }
  last_poll = std::chrono::steady_clock::now();
  if (!feed) {
    live = false;
    return;
  }
  auto u = feed();
  if (!u) {
    live = false;
    return;
  }
  live = u->live;
  sync = std::move(u->oci_sync);
  // With an unchanged generation the live flag and sync are still updated, but cursors and readers
  // keep their places.
  if (u->generation == generation) return;
  generation = u->generation;
  install_snapshots(std::move(u->snapshots));
}

void DecoderRunState::install_snapshots(std::vector<TrsSnapshot> list) {
  for (size_t i = 0; i < cursors.size() && i < list.size(); ++i) {
    auto& c = cursors[i];
    if (!c.created) continue;
    c.iter.emplace(list[i]);
    c.iter->seek(c.resume);
    // With resume 0 and resume_skip 2, the entries 0:0 and 0:1 are passed and the next one read is
    // the first after sample 0. An entry of another sample is stepped back over, so it is not
    // lost.
    for (uint32_t k = 0; k < c.resume_skip; ++k) {
      auto t = c.iter->next();
      if (!t) break;
      if (static_cast<int64_t>(t->sample) != c.resume) {
        c.iter->prev();
        break;
      }
    }
    // The entry read ahead was not yet counted in resume; kept, it would be delivered again by the
    // new iterator.
    c.lookahead.reset();
  }
  snapshots = std::move(list);
  // Samplers compare this count with their own to notice that their iterator reads an older
  // snapshot.
  ++snapshot_epoch;
  available_end_ = snapshots.empty() ? 0 : std::numeric_limits<int64_t>::max();
  for (const auto& s : snapshots) available_end_ = std::min(available_end_, s.end_sample);
}


void SyncReader::place(const TrsSnapshot& snap, int64_t start) {
  iter.emplace(snap);
  // For entries at 0, 10 and 20 and start 10, seeking 11 and stepping back yields 10; the step
  // forward leaves 20 as the next to peek. INT64_MAX is kept as is, since adding 1 would overflow.
  iter->seek(start == INT64_MAX ? start : start + 1);
  has_cur = false;
  if (auto t = iter->prev()) {
    cur = static_cast<int64_t>(t->sample);
    cur_level = t->level;
    has_cur = true;
    iter->next();
  }
  peek_state = 0;
}

// The caller ensures that ch lies within cursors; only the snapshots are checked here.
bool DecoderRunState::create_cursor(size_t ch) {
  if (ch >= snapshots.size()) return false;
  auto& c = cursors[ch];
  c.created = true;
  c.iter.emplace(snapshots[ch]);
  c.current.reset();
  c.lookahead.reset();
  c.resume = 0;
  c.resume_skip = 0;
  return true;
}

// Blocks for up to about 250 ms until the common end of all channels moves. Growth of one channel
// alone is not enough if another is shorter.
bool DecoderRunState::wait_for_data() {
  if (!live || aborted()) return false;
  const int64_t e = available_end();
  const auto deadline = std::chrono::steady_clock::now() + 250ms;
  while (live) {
    if (aborted()) break;
    if (available_end() != e) break;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
    refresh(true);
  }
  // Data that came with the last update counts even if the capture has just ended.
  return available_end() != e;
}

void DecoderRunState::emit_item(const DecItem& item) {
  if (depth == 0) {
    if (!output->insert_item(item) && !limit_noted) {
      limit_noted = true;
      if (auto note = output->take_limit_note()) log("[warn] " + *note);
    }
    return;
  }
  // Depth 1 collects in results[0]; nested items never reach the output from here.
  results[static_cast<size_t>(depth) - 1].push_back(item);
  if (sub_items) sub_items->fetch_add(1, std::memory_order_relaxed);
}

engine::InterruptRule DecoderRunState::interrupt_rule() const {
  engine::InterruptRule rule;
  if (removed) rule.flags.push_back(removed);
  if (stop) rule.flags.push_back(stop);
  // The deadline is shared, not copied, so a value stored by a later resume reaches frames created
  // earlier.
  rule.shared_deadline = step_deadline;
  return rule;
}

// The run.

DecoderRun::DecoderRun(std::unique_ptr<ScriptFrame> frame, std::shared_ptr<DecoderRunState> state)
    : frame_(std::move(frame)), state_(std::move(state)) {}

// The state owns the nested frames and they hold the state, a cycle that clearing the slots
// breaks. A moved-from run has no state.
DecoderRun::~DecoderRun() {
  // The nested frames hold the state through their functions.
  if (state_) state_->slots.clear();
  frame_.reset();
}

Result<void, std::string> DecoderRun::resume(bool resume, std::vector<TrsSnapshot> snapshots) {
  auto& st = *state_;
  st.install_snapshots(std::move(snapshots));
  // Makes the first poll of the step go through at once.
  st.generation = 0;
  st.live = true;
  if (st.feed)
    if (auto u = st.feed()) st.sync = std::move(u->oci_sync);
  frame_->engine().update_stack_top();
  // A step that runs away ends with the engine's "interrupted" like an abort.
  st.step_deadline->store(engine::steady_now_ns() +
                          std::chrono::duration_cast<std::chrono::nanoseconds>(st.step_limit).count());
  auto r = frame_->call_entry_resume("on_decode_signals", resume);
  st.step_deadline->store(0);
  return r;
}

Result<DecoderRun, std::string> run_decoder(DecoderRunInputs in) {
  auto st = std::make_shared<DecoderRunState>();
  st->gui = std::move(in.gui);
  st->gui.access_granted = in.file_access;
  st->gui.files_held = in.context.file_paths_held;
  st->removed = std::move(in.removed);
  st->stop = std::move(in.stop);
  st->last_hand_over = std::chrono::steady_clock::now();
  // Taken before the context is moved away; it sizes the per-channel arrays.
  const size_t n = in.context.channel_count;
  st->context = std::move(in.context);
  st->cursors.resize(n);
  st->waited.assign(n, 0);
  st->samplers.resize(n);
  st->scripts_dir = std::move(in.scripts_dir);
  st->file_name = std::move(in.file_name);
  st->output = std::move(in.output);
  st->progress = std::move(in.progress);
  st->log_callback = std::move(in.log);
  st->feed = std::move(in.feed);
  st->sub_items = std::move(in.sub_items);

  st->step_limit = in.step_limit.count() > 0
                       ? in.step_limit
                       : std::chrono::duration_cast<std::chrono::milliseconds>(engine::decoder_step_limit());
  auto frame = ScriptFrame::create(st->interrupt_rule());
  if (!frame) return err(frame.error());
  auto owned = std::make_unique<ScriptFrame>(std::move(frame).value());
  auto fail = [&](std::string text) {
    owned.reset();
    st->slots.clear();
    return err(std::move(text));
  };
  if (auto r = owned->install_api([&](engine::Frame& f, engine::Value& api) { return register_decoder_api(f, api, st); });
      !r)
    return fail(r.error());
  // The API is installed first, so top-level code can already use it. A missing on_decode_signals
  // shows only at the first resume.
  if (auto r = owned->eval_source(in.source); !r) return fail(r.error());
  if (auto r = owned->check_configuration(GuiKind::decoder); !r) return fail(r.error());
  return DecoderRun(std::move(owned), std::move(st));
}

}  // namespace quarvel::script
