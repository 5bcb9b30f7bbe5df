// The tables and options of dec_frames_add, dec_frames_table and texts_join:
// a table maps a frame's key to what its frame writes (contents, points, a
// hex byte, a packet text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "script/decoder/decoder_api_parts.h"

namespace quarvel::script::decoder_api {

using TableEntry = DecoderRunState::BatchArgs::TableEntry;

// Registered tables: their number, entries and texts are bounded, beyond
// which a registration throws.
inline constexpr size_t kMaxTables = 256;
inline constexpr uint32_t kMaxTableEntries = 1u << 16;
inline constexpr size_t kMaxTableBytes = size_t{64} << 20;

size_t entry_bytes(const TableEntry& e);

// A value's text by the language's conversion; false (thrown) when it threw.
bool text_of(engine::Frame& f, const engine::Value& v, std::string& out);

// table[key], converted; false when a conversion threw.
bool read_entry(engine::Frame& f, DecoderRunState& st, const engine::Value& table, uint32_t key, TableEntry& e);

// A table argument: a registered table's id when it is a number.
struct TableArg {
  engine::Value value;
  std::optional<double> id;
  static std::optional<TableArg> from_arg(const engine::Args& a, int i) {
    return TableArg{a.value(i), a.is_number(i) ? a.number(i) : std::nullopt};
  }
};

// The entries a call reads, each once; forgotten when the call ends (the
// script may change the table between calls).
class EntryCache {
 public:
  static constexpr uint32_t kSmallKeys = 1u << 16;
  EntryCache(engine::Frame& f, DecoderRunState& st, const engine::Value& table) : f_(f), st_(st), b_(st.batch), table_(table) {
    if (b_.entry_of.size() != kSmallKeys) b_.entry_of.assign(kSmallKeys, -1);
  }
  ~EntryCache() {
    for (uint32_t k : b_.keys_read) b_.entry_of[k] = -1;
    b_.keys_read.clear();
    b_.large_keys.clear();
    b_.entries.clear();
  }
  EntryCache(const EntryCache&) = delete;
  EntryCache& operator=(const EntryCache&) = delete;

  // Null when reading it threw.
  const TableEntry* find(uint32_t key) {
    if (key < kSmallKeys) {
      int32_t& slot = b_.entry_of[key];
      if (slot < 0) {
        if (!read(key)) return nullptr;
        slot = static_cast<int32_t>(b_.entries.size() - 1);
        b_.keys_read.push_back(key);
      }
      return &b_.entries[static_cast<size_t>(slot)];
    }
    auto it = b_.large_keys.find(key);
    if (it == b_.large_keys.end()) {
      if (!read(key)) return nullptr;
      it = b_.large_keys.emplace(key, static_cast<uint32_t>(b_.entries.size() - 1)).first;
    }
    return &b_.entries[it->second];
  }

 private:
  bool read(uint32_t key) {
    b_.entries.emplace_back();
    return read_entry(f_, st_, table_, key, b_.entries.back());
  }
  engine::Frame& f_;
  DecoderRunState& st_;
  DecoderRunState::BatchArgs& b_;
  const engine::Value& table_;
};

// dec_frames_add's options.
struct FrameOptions {
  uint32_t from = 0;
  double step = 0, first = 0;
  bool packets = false;
  std::string title, title_bg, content_bg;
};

// Nullish options are the defaults; false when a conversion threw.
bool read_options(engine::Frame& f, DecoderRunState& st, const engine::Value& o, FrameOptions& out);

}  // namespace quarvel::script::decoder_api
