// The collector of one decoder instance: decoded items, packets, hex bytes
// and virtual analog channels (VACs). The instance's decoder runs write it;
// the workspace's queries, progress and CSV export read it while runs go on.
// Each list has its own lock and no operation holds two of them. Readers
// take a snapshot of a list under its lock, in time proportional to its
// blocks, and walk it without the lock while runs go on.
//
// What the lists hold takes from the server's budget for script runs
// (engine/memory_budget.h), as the runs' heaps do: an adder the budget
// refuses throws std::bad_alloc and adds nothing, which ends the adding run
// with the engine's out-of-memory error while other runs go on.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "script/chunked_list.h"
#include "script/decoded_records.h"
#include "script/engine/memory_budget.h"
#include "script/item_list.h"
#include "script/output_account.h"
#include "script/vac_samples.h"

namespace quarvel::script {

using HexList = ChunkedList<HexByte>;
using HexSnapshot = HexList::Snapshot;
using PacketList = ChunkedList<Packet>;
using PacketSnapshot = PacketList::Snapshot;

// How much one output holds at most, so a run away script cannot take the
// server's memory. An adder past a bound drops its record.
struct OutputLimits {
  uint64_t items = 20'000'000;
  uint64_t hex_bytes = 50'000'000;
  uint64_t packets = 10'000'000;
  uint64_t vac_samples = 50'000'000;  // over all VACs
  uint64_t vacs = 4096;
  // The texts of items and of packets, each list on its own: a script that
  // writes huge texts must not take the server's memory with it.
  uint64_t text_bytes = uint64_t{1} << 30;
};

class DecoderOutput {
 public:
  DecoderOutput() = default;
  explicit DecoderOutput(OutputLimits limits) : limits_(limits) {}
  DecoderOutput(OutputLimits limits, engine::MemoryBudget& budget)
      : limits_(limits), packets_(budget), vac_account_(budget), items_(budget), hex_(budget) {}
  DecoderOutput(const DecoderOutput&) = delete;
  DecoderOutput& operator=(const DecoderOutput&) = delete;

  // Adders; each advances changes() once, also when it changes nothing.
  // False when a bound dropped the record.
  bool add_packet(Packet p);
  bool create_vac(int64_t id, std::string unit, std::string color, std::string label);
  bool append_vac_sample(int64_t id, int64_t sample, double value);
  void set_vac_size(int64_t id, int32_t size);
  void set_vac_unit(int64_t id, std::string text);
  void set_vac_color(int64_t id, std::string text);
  void remove_vac(int64_t id);
  bool insert_item(const DecItem& item);  // the caller may reuse the item's storage
  bool add_hex_byte(HexByte b);
  // Runs of records under one lock each, changes() advanced once; false when
  // a bound dropped any of them.
  bool insert_items(std::span<const DecItem> items);
  bool add_hex_bytes(std::span<const HexByte> bytes);
  bool add_packets(std::span<Packet> packets);  // moved from

  // Before a run or a capture: items, hex bytes (the generation advances),
  // packets and VAC samples go; VAC definitions stay.
  void clear();

  uint64_t item_count() const;
  // End of the item with the greatest start (the last inserted among equal
  // starts); 0 without items.
  int64_t last_item_end() const;
  int64_t max_item_len() const;
  std::vector<DecItem> items_from(int64_t from, int64_t to, int64_t min_len) const;
  HexPage hex_page(uint64_t offset, uint64_t count) const;
  uint64_t hex_count() const;
  uint32_t hex_generation() const;
  uint64_t packet_count() const;
  // The VACs with their samples as they are now; the samples are read
  // without the lock.
  std::vector<Vac> vacs() const;
  std::optional<std::pair<double, double>> vac_value_range(int64_t id) const;
  std::optional<std::pair<int64_t, int64_t>> vac_sample_span(int64_t id) const;
  std::vector<VacCell> vac_tile(int64_t id, double first, double spp, uint32_t width) const;
  // (x, value) before the tile, then (x, value) at or after its end; NaN when absent.
  std::array<float, 4> vac_tile_edges(int64_t id, double first, double spp, uint32_t width) const;

  uint64_t changes() const { return changes_.load(std::memory_order_acquire); }
  // What the lists hold against the budget.
  size_t bytes() const;

  // The first bound hit since the last clear, once: its text for the
  // instance's log ("... limit of N reached, further ... dropped").
  std::optional<std::string> take_limit_note();

  // The lists as they are now, for readers that walk them.
  ItemSnapshot items_snapshot() const;
  PacketSnapshot packets_snapshot() const;
  HexSnapshot hex_snapshot() const;

 private:
  struct VacChannel {
    std::string unit;
    std::string color;
    std::string label;
    VacSampleList samples;
    int64_t id = 0;
    uint8_t size = 1;
  };

  void changed() { changes_.fetch_add(1, std::memory_order_acq_rel); }
  // The adders' bodies, under their lists' locks: what bound dropped the record.
  enum class Kept : uint8_t { yes, count, text };
  Kept insert_item_locked(const DecItem& item);
  Kept add_packet_locked(Packet& p);
  void note_dropped(Kept k, const char* what, uint64_t bound, const char* text_what);
  void note_limit(const char* what, uint64_t bound);
  // The samples of VAC `id` as they are now; none for an unknown id.
  VacSamples vac_samples(int64_t id) const;

  const OutputLimits limits_{};

  mutable std::mutex packets_lock_;
  PacketList packets_;
  uint64_t packet_text_ = 0;

  mutable std::mutex vacs_lock_;
  OutputAccount vac_account_;  // the samples' room
  std::vector<VacChannel> vacs_;
  uint64_t vac_samples_ = 0;

  mutable std::mutex items_lock_;
  ItemList items_;
  int64_t max_len_ = 0;
  uint64_t item_text_ = 0;

  mutable std::mutex hex_lock_;
  HexList hex_;
  uint32_t generation_ = 0;

  std::atomic<uint64_t> changes_{0};

  std::mutex note_lock_;
  bool limit_hit_ = false;
  std::optional<std::string> limit_note_;
};

}  // namespace quarvel::script
