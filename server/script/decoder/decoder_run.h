// A decoder run: the script evaluated in its own frame with the decoder API,
// its configuration checked, then resumed (on_decode_signals) each time the
// worker has more capture data. The run state is what every decoder API
// function of the run (and of the nested pre-decode runs) works on.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/result.h"
#include "device/capture_session.h"
#include "model/script_context.h"
#include "script/decoder_output.h"
#include "script/gui/gui_description.h"
#include "script/run/script_frame.h"
#include "trs/trs_iter.h"
#include "trs/trs_snapshot.h"

namespace quarvel::script {

struct FeedUpdate {
  std::vector<TrsSnapshot> snapshots;  // one per channel, in channel order
  std::shared_ptr<const OciSync> oci_sync;
  uint64_t generation = 0;  // changes whenever the snapshots do
  bool live = false;        // the capture still records
};
// Polled on the run's thread during API calls; none when the capture is gone.
using CaptureFeed = std::function<std::optional<FeedUpdate>()>;
using DecoderLogFn = std::function<void(std::vector<std::string>)>;

struct ChannelCursor {
  bool created = false;
  std::optional<Transition> current;
  std::optional<Transition> lookahead;
  std::optional<TrsIter> iter;
  // Where a newer snapshot's iterator is placed: at `resume`, then past the
  // first `resume_skip` entries of that sample (entries may share one).
  int64_t resume = 0;
  uint32_t resume_skip = 0;
  // After a step forward over `t`.
  void passed(const Transition& t) {
    const auto s = static_cast<int64_t>(t.sample);
    if (s == resume) {
      ++resume_skip;
    } else {
      resume = s;
      resume_skip = 1;
    }
  }
  // Placed before `t`, the iterator sitting on it: counts the entries of its
  // sample before it.
  void before(const Transition& t) {
    resume = static_cast<int64_t>(t.sample);
    resume_skip = 0;
    while (auto p = iter->prev()) {
      if (p->sample != t.sample) {
        iter->next();
        break;
      }
      ++resume_skip;
    }
    for (uint32_t i = 0; i < resume_skip; ++i) iter->next();
  }
};

// A channel sync_decode reads forward: `cur` is the last entry taken, `peek`
// the entry after it once read.
struct SyncReader {
  std::optional<TrsIter> iter;
  int64_t cur = 0, peek = 0;
  bool has_cur = false, cur_level = false, peek_level = false;
  uint8_t peek_state = 0;  // 0 not read, 1 held, 2 none: the snapshot ends

  bool load_peek() {
    if (peek_state == 0) [[unlikely]] {
      uint64_t s = 0;
      peek_state = iter->advance(s, peek_level) ? 1 : 2;
      peek = static_cast<int64_t>(s);
    }
    return peek_state == 1;
  }
  void take() {
    cur = peek;
    cur_level = peek_level;
    has_cur = true;
    peek_state = 0;
  }
  // Stands after the last entry at or before `start`, which becomes current.
  void place(const TrsSnapshot& snap, int64_t start);
  // The level just before `sample`: every entry before it is taken.
  bool level_before(int64_t sample) {
    while (load_peek() && peek < sample) take();
    return has_cur && cur_level;
  }
};

// Remembers where it read last, so sampling forward costs no search.
struct BitSampler {
  bool active = false;
  double position = 0;
  double step = 0;
  SyncReader reader;
  uint64_t epoch = 0;  // the snapshot install it reads
};

// The readers of the last sync_decode call, with the buffers of its result,
// so that a call continuing where one ended needs no search and no
// allocation.
struct SyncReaders {
  bool valid = false;
  uint64_t epoch = 0;
  uint64_t clock = 0;
  std::vector<uint64_t> data;
  SyncReader clk;
  std::vector<SyncReader> readers;
  std::vector<uint64_t> args, acc;
  std::vector<double> arg_numbers;  // the data channels as given
  std::vector<int64_t> signed_words;
  std::vector<double> unsigned_words;
  // sync_decode_words: its words and their ranges, one per data channel each.
  std::vector<double> batch_words;
  std::vector<int64_t> batch_starts, batch_ends;
  // sync_decode_frames: the chip-select frames of its words.
  std::vector<int64_t> frame_starts, frame_ends, frame_words;
};

class ScriptFrame;

struct NestedDecoderSlot {
  std::string file_name;
  std::unique_ptr<ScriptFrame> frame;
};

struct DecoderRunInputs {
  std::string source;
  ScriptContext context;
  GuiDescription gui;
  std::shared_ptr<DecoderOutput> output;
  std::shared_ptr<const std::atomic<bool>> removed;
  std::shared_ptr<const std::atomic<bool>> stop;
  std::shared_ptr<std::atomic<uint8_t>> progress;
  CaptureFeed feed;
  std::filesystem::path scripts_dir;
  std::string file_name;  // the script's library file, for file-access requests
  bool file_access = false;
  std::shared_ptr<std::atomic<uint64_t>> sub_items;
  DecoderLogFn log;
  std::chrono::milliseconds step_limit{0};  // 0: the process setting
};

class DecoderRunState {
 public:
  static constexpr size_t kMaxPendingLines = 200;
  static constexpr int kMaxDepth = 4;

  GuiDescription gui;
  ScriptContext context;
  std::vector<std::string> pending_lines;
  std::vector<TrsSnapshot> snapshots;
  uint64_t snapshot_epoch = 0;  // counts installs
  std::vector<ChannelCursor> cursors;
  std::vector<uint8_t> waited;
  std::vector<BitSampler> samplers;
  SyncReaders sync_readers;
  std::filesystem::path scripts_dir;
  std::string file_name;
  std::vector<std::vector<DecItem>> results;  // per pre-decode depth (index d - 1)
  std::vector<NestedDecoderSlot> slots;
  std::optional<DecItem> pending_item;
  // The arrays of the batch forms, kept for their capacity.
  struct BatchArgs {
    std::vector<double> channels, starts, ends, values;
    std::vector<std::string> texts;
    // trs_read_changes: the changes of a call, with the index of each one's channel.
    std::vector<int64_t> change_samples, change_levels, change_lines;
    // dec_frames_add: the table entries a call has read, by key.
    struct TableEntry {
      std::vector<std::string> contents;
      std::vector<uint8_t> points;  // point kinds
      std::string packet;
      int64_t byte = 0;
      bool has_byte = false, none = false;
    };
    std::vector<TableEntry> entries;
    std::vector<int32_t> entry_of;  // by small key: the index in entries, -1 unread
    std::vector<uint32_t> keys_read;
    std::unordered_map<uint32_t, uint32_t> large_keys;
    std::vector<double> offsets;  // of the points from a frame's start
    // dec_frames_add's records on their way to the output, handed over in runs.
    std::vector<DecItem> items;
    std::vector<HexByte> hex;
    std::vector<Packet> packets;
    // dec_frames_table: the tables read once, by id, and the bytes of their texts.
    std::vector<std::vector<TableEntry>> tables;
    size_t table_bytes = 0;
  } batch;
  DecItem spare_item;  // the storage of the last ended item, for the next
  std::chrono::steady_clock::time_point last_hand_over;
  std::shared_ptr<DecoderOutput> output;
  std::shared_ptr<const std::atomic<bool>> removed;
  std::shared_ptr<const std::atomic<bool>> stop;
  std::shared_ptr<std::atomic<uint8_t>> progress;
  DecoderLogFn log_callback;
  CaptureFeed feed;
  std::shared_ptr<const OciSync> sync;
  std::shared_ptr<std::atomic<uint64_t>> sub_items;
  int64_t last_start = 0, last_end = 0;
  uint64_t generation = 0;
  int depth = 0;
  bool live = false;
  bool limit_noted = false;
  bool text_cut_noted = false;
  uint32_t refresh_calls = 0;
  std::chrono::steady_clock::time_point last_poll;
  int64_t available_end_ = 0;  // follows the installed snapshots

  // The end of the running step, steady-clock nanoseconds (0 between steps);
  // every frame of the run stops at it.
  std::shared_ptr<std::atomic<int64_t>> step_deadline = std::make_shared<std::atomic<int64_t>>(0);
  std::chrono::milliseconds step_limit{0};
  engine::InterruptRule interrupt_rule() const;

  bool aborted() const {
    return (removed && removed->load(std::memory_order_relaxed)) || (stop && stop->load(std::memory_order_relaxed));
  }
  // Polls the feed: always when forced or right after a resume, otherwise
  // at most about once a millisecond (a poll snapshots every store).
  void refresh(bool force = false) {
    if (!force && generation != 0 && (++refresh_calls & 63) != 0) return;
    poll_feed(force);
  }
  void poll_feed(bool force);  // refresh past its call counter
  void install_snapshots(std::vector<TrsSnapshot> list);
  // Whether channel `ch` has a next entry within the available samples; it
  // is read ahead into the cursor's lookahead.
  bool next_available(size_t ch) {
    if (ch >= cursors.size()) [[unlikely]]
      return false;
    auto& c = cursors[ch];
    if (!c.lookahead) {
      if (!c.created && !create_cursor(ch)) [[unlikely]]
        return false;
      if (!c.iter) [[unlikely]]
        return false;
      uint64_t sample = 0;
      bool level = false;
      if (!c.iter->advance(sample, level)) return false;
      c.lookahead = Transition{sample, level};
    }
    if (static_cast<int64_t>(c.lookahead->sample) > available_end_) return false;
    waited[ch] = 0;
    return true;
  }
  bool create_cursor(size_t ch);
  bool wait_for_data();
  // The smallest end over the channel snapshots (0 without any).
  int64_t available_end() const { return available_end_; }
  void emit_item(const DecItem& item);
  // Hands the pending item over and keeps its storage.
  void end_item() {
    if (!pending_item) return;
    emit_item(*pending_item);
    spare_item = std::move(*pending_item);
    pending_item.reset();
  }
  // A new pending item on the storage of the last one.
  DecItem& begin_item() {
    if (pending_item) emit_item(*pending_item);
    else pending_item.emplace(std::move(spare_item));
    DecItem& it = *pending_item;
    it.content.clear();
    it.points.clear();
    it.emphasis = 0;
    return it;
  }

  // The log sink: at most 200 pending lines; handed over in batches of 32 or
  // every 100 ms.
  void log(std::string line);
  bool pending_has(const std::string& line) const;
  std::vector<std::string> take_pending();
};

class DecoderRun {
 public:
  DecoderRun(std::unique_ptr<ScriptFrame> frame, std::shared_ptr<DecoderRunState> state);
  DecoderRun(DecoderRun&&) noexcept = default;
  DecoderRun& operator=(DecoderRun&&) = delete;  // the nested frames must go first
  ~DecoderRun();

  Result<void, std::string> resume(bool resume, std::vector<TrsSnapshot> snapshots);
  std::vector<std::string> take_log() { return state_->take_pending(); }
  const std::shared_ptr<DecoderRunState>& state() const { return state_; }

 private:
  std::unique_ptr<ScriptFrame> frame_;
  std::shared_ptr<DecoderRunState> state_;
};

Result<DecoderRun, std::string> run_decoder(DecoderRunInputs in);

// The decoder API on an API object, bound to the run's state (pre_decode
// registers it again on the nested frames).
Result<void, std::string> register_decoder_api(engine::Frame& f, engine::Value& api,
                                               const std::shared_ptr<DecoderRunState>& st);

}  // namespace quarvel::script
