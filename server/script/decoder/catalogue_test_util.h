// Helpers of the tests of the shipped catalogue's decoders: the scripts,
// what a run put into its output, and a run over a capture that grows.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "script/decoder/decoder_test_util.h"

namespace quarvel::script::test_support {

using Edges = std::vector<std::pair<uint64_t, bool>>;

// Binary mode keeps the script's bytes as they are on disk. A file that can't be opened gives an
// empty string, not an error here.
inline std::string catalogue_script(const std::string& name) {
  std::ifstream in(std::filesystem::path(QUARVEL_CATALOGUE_DIR) / name, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::vector<std::string> first_contents(const DecoderOutput& out) {
  std::vector<std::string> v;
  // An item without content still gives an entry, so index i here is the same item as index i in
  // emphases().
  for (const auto& it : out.items_from(0, INT64_MAX, 0)) v.push_back(it.content.empty() ? "" : it.content[0]);
  return v;
}

inline std::vector<uint8_t> emphases(const DecoderOutput& out) {
  std::vector<uint8_t> v;
  for (const auto& it : out.items_from(0, INT64_MAX, 0)) v.push_back(it.emphasis);
  return v;
}

inline std::vector<uint8_t> hex_values(const DecoderOutput& out) {
  std::vector<uint8_t> v;
  // One page spans the whole view. Its length can exceed the number of items, as a 9-bit UART
  // frame adds two bytes.
  for (const auto& b : out.hex_page(0, out.hex_count()).bytes) v.push_back(b.value);
  return v;
}

inline std::vector<Packet> packets(const DecoderOutput& out) {
  auto snap = out.packets_snapshot();
  std::vector<Packet> v;
  for (size_t i = 0; i < snap.size(); ++i) v.push_back(snap[i]);
  return v;
}

// All a run wrote, one line a record.
inline std::string written(const Harness& h) {
  std::ostringstream f;
  for (const auto& it : h.output->items_from(0, INT64_MAX, 0)) {
    // The int{} makes the emphasis print as a number; a uint8_t would be streamed as a character.
    f << "item " << it.start << ' ' << it.end << ' ' << it.channel << ' ' << int{it.emphasis};
    for (const auto& c : it.content) f << " |" << c;
    for (const auto& p : it.points) f << ' ' << p.sample << ':' << int{p.kind};
    f << '\n';
  }
  for (const Packet& p : packets(*h.output))
    f << "packet " << p.root << ' ' << p.channel << ' ' << p.start << ' ' << p.end << " |" << p.title << " |" << p.content
      << " |" << p.title_bg << " |" << p.content_bg << '\n';
  for (const auto& b : h.output->hex_page(0, h.output->hex_count()).bytes)
    f << "hex " << b.start << ' ' << b.end << ' ' << b.channel << ' ' << int{b.value} << '\n';
  for (const auto& l : h.log) f << "log " << l << '\n';
  return f.str();
}

// Runs the script over each channel's edges published up to each end in
// turn (the last one the capture's end), one resume per end; the items'
// first contents.
inline std::vector<std::string> run_growing(Harness& h, const std::string& source, std::vector<GuiItem> gui,
                                            const std::vector<Edges>& channels, const std::vector<uint64_t>& ends,
                                            uint64_t rate = 16'000'000) {
  std::vector<TrsWriter> writers;
  for (size_t c = 0; c < channels.size(); ++c) {
    // Stores are appended, so channel c is store c only if the harness comes in without stores.
    h.stores.push_back(TrsStore::create());
    writers.push_back(h.stores.back()->writer());
  }
  h.live = true;
  auto run = run_decoder(h.inputs(source, std::move(gui), rate));
  // Errors come back as the only element, so a comparison with the expected items fails and shows
  // the message.
  if (!run) return {"init: " + run.error()};
  // Edge 0 is the level at the start and is not pushed, so each channel needs at least that one
  // edge.
  std::vector<size_t> next(channels.size(), 1);
  for (size_t k = 0; k < ends.size(); ++k) {
    const uint64_t upto = ends[k];
    for (size_t c = 0; c < channels.size(); ++c) {
      const Edges& e = channels[c];
      size_t& i = next[c];
      // An edge exactly at the end waits for the next round, and the kept index pushes none twice,
      // so ends must ascend. With edges at 208 and 240 and ends 230 and 470, the first round stops
      // after 208 and the second begins with 240.
      for (; i < e.size() && e[i].first < upto; ++i) writers[c].push(e[i].first, e[i].second);
      // Carries the last level up to the end, so samples after the last edge count as captured.
      writers[c].hold_until(upto, e[i - 1].second);
      writers[c].publish();
    }
    ++h.generation;
    // Cleared before the last resume, so that call already runs with the capture ended.
    if (k + 1 == ends.size()) h.live = false;
    auto step = run->resume(k != 0, snapshot_all(h.stores));
    // Taken before the step is checked, so a failing step's messages still reach the log.
    for (auto& l : run->take_log()) h.log.push_back(std::move(l));
    if (!step) return {"run: " + step.error()};
  }
  return first_contents(*h.output);
}

inline std::vector<std::string> run_growing(Harness& h, const std::string& source, std::vector<GuiItem> gui,
                                            const Edges& channel, const std::vector<uint64_t>& ends,
                                            uint64_t rate = 16'000'000) {
  return run_growing(h, source, std::move(gui), std::vector<Edges>{channel}, ends, rate);
}

}  // namespace quarvel::script::test_support
