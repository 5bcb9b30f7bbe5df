// Tiles and the next transition of one row, over the current snapshots.
#include <algorithm>
#include <limits>

#include "query/query.h"
#include "render/tile.h"
#include "trs/trs_iter.h"
#include "workspace/workspace.h"

namespace quarvel::query {
namespace {

// Rows of one tile; listed channels past it get no row. Far above any
// device's channel count (a channel may be listed more than once), and with
// rows of at most 32 KiB it keeps one reply under 32 MiB whatever the list.
constexpr size_t kMaxTileRows = 1024;

}  // namespace

std::optional<int64_t> next_transition(const Workspace& ws, uint16_t channel, int64_t from, int8_t direction,
                                       bool generator) {
  const std::optional<TrsStoreRef> store = ws.channel_store(channel, generator);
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

std::vector<uint8_t> tile(const Workspace& ws, const protocol::request::Tile& req) {
  const size_t rows = std::min(req.channels.size(), kMaxTileRows);
  std::vector<std::optional<TrsSnapshot>> snaps(rows);
  int64_t data_end = 0;
  if (!req.generator) {
    if (const std::optional<CaptureSession> s = ws.session()) {
      for (size_t i = 0; i < rows; ++i)
        if (req.channels[i] < s->stores.size()) snaps[i] = s->stores[req.channels[i]]->snapshot();
      data_end = static_cast<int64_t>(s->status->last_sample.load());
    }
  } else {
    auto [channels, samples] = ws.generation().snapshot();
    for (size_t i = 0; i < rows; ++i)
      if (req.channels[i] < channels.size()) snaps[i] = channels[req.channels[i]]->snapshot();
    data_end = samples;
  }
  render::RenderSettings settings;
  settings.replay_until = req.replay_until;
  settings.generator = req.generator;
  settings.first = req.first;
  settings.spp = req.spp;
  settings.width = req.width;
  settings.data_end = data_end;
  return render::render_tile_frame(req.id, snaps, settings);
}

}  // namespace quarvel::query
