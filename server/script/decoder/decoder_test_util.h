// Helpers of the decoder tests: stores from edge lists, signal generators,
// the fixture scripts and a run driven to its end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "script/decoder/decoder_run.h"
#include "trs/trs_store.h"

namespace quarvel::script::test_support {

// The first pair gives the initial level at 0, the others the changes (each
// to the other level, as the store keeps them).
inline TrsStoreRef store_of(const std::vector<std::pair<uint64_t, bool>>& edges, uint64_t end) {
  auto store = TrsStore::create();
  auto w = store->writer();
  for (size_t i = 1; i < edges.size(); ++i) w.push(edges[i].first, edges[i].second);
  w.hold_until(end, edges.empty() ? false : edges.back().second);
  w.publish();
  return store;
}

// 8N1 frames of `bytes` at `spb` samples per bit, `gap` idle bits between.
inline std::vector<std::pair<uint64_t, bool>> uart_edges(const std::vector<uint8_t>& bytes, uint64_t spb,
                                                        uint64_t first, uint64_t gap, uint64_t* end) {
  std::vector<std::pair<uint64_t, bool>> e{{0, true}};
  uint64_t t = first;
  bool level = true;
  auto set = [&](bool l) {
    if (l != level) e.emplace_back(t, l);
    level = l;
    t += spb;
  };
  for (uint8_t b : bytes) {
    set(false);
    for (int i = 0; i < 8; ++i) set((b >> i) & 1);
    set(true);
    t += gap * spb;
  }
  *end = t + spb;
  return e;
}

inline std::string fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(QUARVEL_TEST_SCRIPTS_DIR) / name, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Harness {
  std::shared_ptr<DecoderOutput> output = std::make_shared<DecoderOutput>();
  std::shared_ptr<std::atomic<bool>> removed = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<uint8_t>> progress = std::make_shared<std::atomic<uint8_t>>(0);
  std::shared_ptr<std::atomic<uint64_t>> sub_items = std::make_shared<std::atomic<uint64_t>>(0);
  std::vector<std::string> log;
  std::vector<TrsStoreRef> stores;
  bool live = false;
  uint64_t generation = 1;

  DecoderRunInputs inputs(std::string source, std::vector<GuiItem> gui = {}, uint64_t rate = 16'000'000) {
    DecoderRunInputs in;
    in.source = std::move(source);
    in.context.device_name = "Demo";
    in.context.sample_rate = rate;
    in.context.channel_count = static_cast<uint32_t>(stores.size());
    in.gui = GuiDescription::from_items(std::move(gui), false);
    in.output = output;
    in.removed = removed;
    in.stop = stop;
    in.progress = progress;
    in.sub_items = sub_items;
    in.scripts_dir = QUARVEL_TEST_SCRIPTS_DIR;
    in.feed = [this]() -> std::optional<FeedUpdate> {
      return FeedUpdate{snapshot_all(stores), nullptr, generation, live};
    };
    in.log = [this](std::vector<std::string> lines) {
      for (auto& l : lines) log.push_back(std::move(l));
    };
    return in;
  }

  // Prepares and runs one step over the whole capture; the error of either.
  std::string run(std::string source, std::vector<GuiItem> gui = {}, uint64_t rate = 16'000'000) {
    auto r = run_decoder(inputs(std::move(source), std::move(gui), rate));
    if (!r) return "init: " + r.error();
    auto step = r->resume(false, snapshot_all(stores));
    for (auto& l : r->take_log()) log.push_back(std::move(l));
    if (!step) return "run: " + step.error();
    return "";
  }
};

inline GuiItem gui_value(std::string id, GuiItemType type, std::string value) {
  GuiItem it;
  it.id = std::move(id);
  it.item_type = type;
  it.value = std::move(value);
  return it;
}

}  // namespace quarvel::script::test_support
