/*
 * Fills one generator row with a constant level or with the capture's edges, cut to the extent of
 * the generation rows. The channel and the extent are checked first, then a new store is built and
 * swapped in, so a refused request leaves the row as it was.
 */
#include "instances/generation_fill.h"

#include <fmt/format.h>

#include "analysis/edge_store.h"
#include "trs/trs_iter.h"
#include "workspace/workspace_facts.h"

namespace quarvel {

TrsStoreRef copy_prefix(const TrsStore& source, int64_t end) {
  TrsIter it(source.snapshot());
  std::vector<script::Edge> edges;
  while (auto t = it.next()) {
    if (t->initial) {
      // The initial transition sets the level the row starts with, so it goes to sample 0 and
      // skips the `end` test.
      edges.push_back({0, t->level});
      continue;
    }
    // The end is exclusive: with end 100 an edge at 99 is copied and one at 100 stops the loop.
    if (static_cast<int64_t>(t->sample) >= end) break;
    edges.push_back({static_cast<int64_t>(t->sample), t->level});
  }
  return store_from_transitions(std::move(edges), end);
}

Result<void, std::string> fill_generation_channel(Workspace& ws, uint16_t channel, std::string_view source) {
  const auto [rows, samples] = ws.generation().snapshot();
  if (channel >= rows.size()) return err(fmt::format("channel {} does not exist", channel));
  if (samples <= 0) return err(std::string("the generation rows have no extent yet: set the generator's memory first"));
  TrsStoreRef store;
  if (source == "low" || source == "high") {
    store = store_from_transitions({{0, source == "high"}}, samples);
  } else if (source == "capture") {
    const auto session = ws.capture().session();
    // Checked apart from the generator rows, since the session has its own number of stores.
    if (!session || channel >= session->stores.size())
      return err(std::string("this workspace holds no acquisition to copy"));
    const TrsStoreRef captured = session->stores[channel];
    store = copy_prefix(*captured, samples);
  } else {
    return err(fmt::format("unknown source \"{}\"", source));
  }
  ws.set_generator_rows({{channel, std::move(store)}});
  ws.log(fmt::format("generation row {} filled from {}", channel_name(ws, channel), source));
  return {};
}

}  // namespace quarvel
