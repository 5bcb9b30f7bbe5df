// Tiles and the next transition of one row, over the current snapshots.
#include <algorithm>
#include <limits>
#include <span>
#include <vector>

#include "query/query.h"
#include "render/tile.h"
#include "trs/trs_iter.h"
#include "workspace/workspace.h"
#include "workspace/workspace_facts.h"

namespace quarvel::query {
namespace {

// Rows of one tile; listed channels past it get no row. Far above any
// device's channel count (a channel may be listed more than once), and with
// rows of at most 32 KiB it keeps one reply under 32 MiB whatever the list.
constexpr size_t kMaxTileRows = 1024;

// Cells of a tile rendered on the calling thread: a view's usual tile of a
// few dozen rows stays there, and sent at once.
constexpr uint64_t kInlineCells = 64 * 1024;

}  // namespace

std::optional<int64_t> next_transition(const Workspace& ws, uint16_t channel, int64_t from, int8_t direction,
                                       bool generator) {
  const std::optional<TrsStoreRef> store = channel_store(ws, channel, generator);
  if (!store) return std::nullopt;
  TrsIter it((*store)->snapshot());
  if (direction >= 0) {
    if (from == std::numeric_limits<int64_t>::max()) return std::nullopt;
    it.seek(from + 1);
    while (auto t = it.next())
      if (!t->initial) return static_cast<int64_t>(t->sample);
    return std::nullopt;
  }
  it.seek(from);
  auto t = it.prev();
  if (!t || t->initial) return std::nullopt;
  return static_cast<int64_t>(t->sample);
}

namespace {

// The capture's rows of `channels`, and where the data ends.
int64_t capture_rows(const Workspace& ws, std::span<const uint16_t> channels, std::vector<std::optional<TrsSnapshot>>& out) {
  out.resize(channels.size());
  const std::optional<CaptureSession> s = ws.capture().session();
  if (!s) return 0;
  for (size_t i = 0; i < channels.size(); ++i)
    if (channels[i] < s->stores.size()) out[i] = s->stores[channels[i]]->snapshot();
  return static_cast<int64_t>(s->status->last_sample.load());
}

int64_t generator_rows(const Workspace& ws, std::span<const uint16_t> channels, std::vector<std::optional<TrsSnapshot>>& out) {
  out.resize(channels.size());
  auto [rows, samples] = ws.generation().snapshot();
  for (size_t i = 0; i < channels.size(); ++i)
    if (channels[i] < rows.size()) out[i] = rows[channels[i]]->snapshot();
  return samples;
}

}  // namespace

bool tile_is_heavy(const protocol::request::Tile& req) {
  const uint64_t rows = std::min(req.channels.size() + req.generator_channels.size(), kMaxTileRows);
  return rows * std::min(req.width, render::kMaxTileWidth) > kInlineCells;
}

std::vector<uint8_t> tile_without_rows(uint32_t request_id) { return render::render_tile_frame(request_id, {}); }

std::vector<uint8_t> tile(const Workspace& ws, const protocol::request::Tile& req) {
  // `channels` first, then the generator's `generator_channels`, within the row limit.
  const size_t first_rows = std::min(req.channels.size(), kMaxTileRows);
  const size_t gen_rows = std::min(req.generator_channels.size(), kMaxTileRows - first_rows);
  const std::span<const uint16_t> first(req.channels.data(), first_rows);
  const std::span<const uint16_t> gen(req.generator_channels.data(), gen_rows);

  render::RenderSettings settings;
  settings.first = req.first;
  settings.spp = req.spp;
  settings.width = req.width;
  std::vector<std::optional<TrsSnapshot>> a, b;
  std::vector<render::RowGroup> groups;
  groups.push_back({{}, settings});
  groups[0].settings.generator = req.generator;
  if (req.generator) {
    groups[0].settings.data_end = generator_rows(ws, first, a);
    groups[0].settings.replay_until = req.replay_until;
  } else {
    groups[0].settings.data_end = capture_rows(ws, first, a);
  }
  groups[0].rows = a;
  if (!gen.empty()) {
    render::RowGroup& g = groups.emplace_back(render::RowGroup{{}, settings});
    g.settings.generator = true;
    g.settings.replay_until = req.replay_until;
    g.settings.data_end = generator_rows(ws, gen, b);
    g.rows = b;
  }
  return render::render_tile_frame(req.id, groups);
}

}  // namespace quarvel::query
