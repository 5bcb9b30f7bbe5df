// Test helpers: a store from a list of edges, and a workspace holding a
// finished capture of such stores.
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <utility>
#include <vector>

#include "analysis/edge_store.h"
#include "workspace/workspace.h"

namespace quarvel::testing_captures {

inline TrsStoreRef store(const std::vector<std::pair<int64_t, bool>>& edges, int64_t end) {
  std::vector<script::Edge> e;
  for (auto [s, l] : edges) e.push_back({s, l});
  return store_from_transitions(e, end);
}

// A workspace at 1 MHz with a finished capture of `stores`, `last` samples long.
inline WorkspaceRef workspace(std::vector<TrsStoreRef> stores, uint64_t last) {
  const DemoModel* m = DemoModel::from_id("curlew-4");
  auto ws = Workspace::create(nullptr, 1, DemoDevice{m}, 1'000'000, 50);
  auto status = std::make_shared<CaptureStatus>();
  status->last_sample.store(last);
  status->state.store(5);
  ws->set_session(CaptureSession::create(std::move(stores), status, std::stop_source{}));
  return ws;
}

}  // namespace quarvel::testing_captures
