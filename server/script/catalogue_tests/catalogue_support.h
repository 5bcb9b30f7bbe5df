// Helpers of the tests of the catalogue's scripts: the script files, their
// forms filled in as a client fills them, lines built from levels and
// durations, and a decoder run driven as the worker drives it.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "script/decoder/decoder_test_util.h"
#include "script/gui/gui_eval.h"

namespace quarvel::script::catalogue_test {

inline std::string script(const std::string& name) {
  std::ifstream in(std::filesystem::path(QUARVEL_CATALOGUE_DIR) / name, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One form value: `prefix` set for an engineering input ("k", "M", "" ...).
struct Value {
  std::string id;
  std::string value;
  std::optional<std::string> prefix = std::nullopt;
};

struct Form {
  std::vector<GuiItem> items;
  std::string refusal;
  std::vector<std::string> messages;
};

// Draws the script's form and applies the values, as the form requests do.
inline Form fill(const std::string& source, GuiKind kind, const ScriptContext& context,
                 const std::vector<Value>& values) {
  GuiEvalRequest r;
  r.source = source;
  r.kind = kind;
  r.context = context;
  auto drawn = run_gui_eval(r);
  EXPECT_TRUE(drawn) << drawn.error();
  if (!drawn) return {};
  for (const auto& v : values) {
    GuiValueInput in{v.id, v.value, std::nullopt};
    if (v.prefix) {
      for (const auto& item : drawn->items)
        if (item.id == v.id)
          for (size_t i = 0; i < item.combo_items.size(); ++i)
            if (item.combo_items[i] == *v.prefix) in.value = std::to_string(i);
      in.engineering_value = v.value;
    }
    r.values.push_back(std::move(in));
  }
  auto done = run_gui_eval(r);
  EXPECT_TRUE(done) << done.error();
  if (!done) return {};
  return {done->items, done->refusal, done->messages};
}

// A line as levels held for durations; `edges` in the form the stores take.
struct Line {
  std::vector<std::pair<uint64_t, bool>> edges;
  uint64_t at = 0;
  bool level;
  explicit Line(bool initial) : level(initial) { edges.emplace_back(0, initial); }
  void hold(bool l, uint64_t samples) {
    if (samples == 0) return;
    if (l != level) edges.emplace_back(at, l);
    level = l;
    at += samples;
  }
  // A pulse of the other level, `samples` long, `offset` samples after `from`.
  void glitch(uint64_t where, uint64_t samples) {
    std::vector<std::pair<uint64_t, bool>> out{edges[0]};
    bool l = edges[0].second;
    size_t i = 1;
    for (; i < edges.size() && edges[i].first < where; ++i) out.push_back(edges[i]), l = edges[i].second;
    out.emplace_back(where, !l);
    out.emplace_back(where + samples, l);
    for (; i < edges.size(); ++i) {
      if (edges[i].first <= where + samples) continue;
      out.push_back(edges[i]);
    }
    edges = std::move(out);
  }
};

struct ItemView {
  int64_t start;
  int64_t end;
  std::string text;
  int emphasis;
  bool operator==(const ItemView&) const = default;
};

inline void PrintTo(const ItemView& v, std::ostream* os) {
  *os << "{" << v.start << ", " << v.end << ", \"" << v.text << "\", " << v.emphasis << "}";
}

inline std::vector<ItemView> items_of(const DecoderOutput& out) {
  std::vector<ItemView> v;
  for (const auto& it : out.items_from(INT64_MIN, INT64_MAX, 0))
    v.push_back({it.start, it.end, it.content.empty() ? "" : it.content[0], it.emphasis});
  return v;
}

inline std::vector<std::string> texts_of(const DecoderOutput& out) {
  std::vector<std::string> v;
  for (const auto& it : items_of(out)) v.push_back(it.text);
  return v;
}

inline std::vector<int> bytes_of(const DecoderOutput& out) {
  std::vector<int> v;
  for (const auto& b : out.hex_page(0, 100000).bytes) v.push_back(b.value);
  return v;
}

// A finished capture decoded as the worker does it: the first call, then the
// call that finds nothing new and so knows the capture has ended.
inline std::string decode_finished(test_support::Harness& h, const std::string& source,
                                   std::vector<GuiItem> gui, uint64_t rate) {
  auto run = run_decoder(h.inputs(source, std::move(gui), rate));
  if (!run) return "init: " + run.error();
  for (bool resume : {false, true}) {
    auto step = run->resume(resume, snapshot_all(h.stores));
    for (auto& l : run->take_log()) h.log.push_back(std::move(l));
    if (!step) return "run: " + step.error();
  }
  return "";
}

}  // namespace quarvel::script::catalogue_test
