// The `transitions` reply: stored entries of one row as (sample, level).
#include "query/query.h"

#include "protocol/frames.h"
#include "trs/trs_iter.h"
#include "workspace/workspace.h"
#include "workspace/workspace_facts.h"

namespace quarvel::query {
namespace {

constexpr uint32_t kMaxTransitionEntries = 1000000;

}  // namespace

std::vector<uint8_t> transitions(const Workspace& ws, uint32_t request_id, uint16_t channel, int64_t from, int64_t to,
                                 std::optional<uint32_t> max, bool generator) {
  const std::optional<TrsStoreRef> store = channel_store(ws, channel, generator);
  const uint32_t limit = max && *max < kMaxTransitionEntries ? *max : kMaxTransitionEntries;
  TransitionsFrameWriter frame(request_id);
  if (!store || limit == 0) return std::move(frame).finish();

  TrsIter it((*store)->snapshot());
  it.seek(from);
  uint32_t count = 0;
  // The level in force at `from` comes from the entry before it.
  if (auto before = it.prev()) {
    frame.add(static_cast<int64_t>(before->sample), before->level);
    ++count;
    it.seek(from);
  }
  while (count < limit) {
    auto t = it.next();
    if (!t || static_cast<int64_t>(t->sample) >= to) break;
    frame.add(static_cast<int64_t>(t->sample), t->level);
    ++count;
  }
  return std::move(frame).finish();
}

}  // namespace quarvel::query
