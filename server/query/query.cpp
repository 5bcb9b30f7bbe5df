/*
 * Answers a client's read requests about decoder output: pages of items, packets and bytes, byte
 * searches, analog tiles and a baud estimate. The merged pages take a snapshot per instance, merge
 * the snapshots by start and number the merged rows, and offsets count in that numbering. Filters
 * are lowercased once per request before any row is compared. The functions at the end that take a
 * workspace look up the instance or channel and hand over to the others; an unknown one gets an
 * empty answer.
 */
#include "query/query.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include "protocol/frames.h"
#include "trs/trs_iter.h"
#include "workspace/workspace.h"
#include "workspace/workspace_facts.h"

namespace quarvel::query {
namespace {

using script::DecItem;
using script::HexByte;
using script::Packet;

// The ends of the time range: they bound the search in ItemMerge::skip, and the upper one stands
// in for a duration too long for 64 bits.
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();

// Linear search. Callers that hold a container name T themselves, because a span parameter cannot
// be deduced from one.
template <class T>
bool listed(std::span<const T> list, T v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// Folds only ASCII letters, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

// The bounds of a filter against one span; end' is the larger of end and start.
bool bounds_pass(const RowFilter& f, int64_t start, int64_t end) {
  // A span whose end lies before its start counts as having no length. The from and to bounds are
  // inclusive and ask for overlap: a span 10..20 passes from = 20 and fails from = 21.
  const int64_t e = std::max(end, start);
  int64_t dur;
  // Since e is at least start, the difference can only overflow upwards, for instance from the
  // least start to 1, so the largest value is the right clamp.
  if (__builtin_sub_overflow(e, start, &dur)) dur = kI64Max;
  if (f.from && e < *f.from) return false;
  if (f.to && start > *f.to) return false;
  if (f.dur_min && dur < *f.dur_min) return false;
  if (f.dur_max && dur > *f.dur_max) return false;
  return true;
}

// Expects a filter that has been through lowercased. Sources are not looked at here, because
// items_page drops unwanted instances before it merges.
bool item_matches(const RowFilter& f, const script::ItemBlocks::Record& it) {
  if (!f.channels.empty() && !listed<uint16_t>(f.channels, it.channel)) return false;
  if (!f.content.empty() && !contains_lowered(it.text(), f.content)) return false;
  return bounds_pass(f, it.start, it.end);
}

// Gives the position of the first entry with this id, or none.
std::optional<size_t> find_instance(const std::vector<DecoderOutputRef>& list, uint32_t id) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].id == id) return i;
  return std::nullopt;
}

// Copies the text, since the record belongs to a snapshot that is gone once the page has been
// built.
ItemRow item_row(uint32_t instance_id, const script::ItemBlocks::Record& it) {
  return {instance_id, it.channel, it.start, it.end, std::string(it.text()), it.emphasis};
}

// Items of several snapshots merged by start; on equal starts the earlier
// list first.
class ItemMerge {
 public:
  // cur_ is sized from lists_ after the move, so lists_ must stay declared before cur_. The lists
  // are not owned and must outlive the merge.
  explicit ItemMerge(std::vector<const script::ItemBlocks*> lists) : lists_(std::move(lists)), cur_(lists_.size()) {
    for (size_t i = 0; i < lists_.size(); ++i) cur_[i] = lists_[i]->cursor_at(0);
  }

  // Places the cursors after the first `n` merged items.
  void skip(uint64_t n) {
    // Counts from the very beginning, not from where the cursors stand. It finds the start time at
    // which the n-th item falls by bisection, so a deep page does not step through the items
    // before it.
    uint64_t total = 0;
    for (auto* l : lists_) total += l->size();
    if (n >= total) {
      for (size_t i = 0; i < lists_.size(); ++i) cur_[i] = lists_[i]->cursor_at(lists_[i]->size());
      return;
    }
    auto before = [&](int64_t s) {
      uint64_t c = 0;
      for (auto* l : lists_) c += l->count_before(s);
      return c;
    };
    // The greatest start S with fewer than or exactly n items before it.
    int64_t lo = kI64Min, hi = kI64Max;
    // As n is below the total here, this holds only when the n-th item starts at the greatest time
    // itself. The bisection needs more than n items before hi, so this case is settled first.
    if (before(hi) <= n) {
      lo = hi;
    } else {
      // Keeps before(lo) <= n < before(hi) until the two are neighbours. The arithmetic is
      // unsigned because the distance across the full range does not fit in int64_t.
      while (static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) > 1) {
        const int64_t mid = static_cast<int64_t>(static_cast<uint64_t>(lo) + (static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo)) / 2);
        (before(mid) <= n ? lo : hi) = mid;
      }
    }
    // Items still to pass among those starting exactly at lo. With starts 10, 20, 20 in one list,
    // 20, 30 in the next and n = 3, lo becomes 20 and one item lies before it, so rest is 2. The
    // first list gives both and the second none, the order next() would have taken.
    uint64_t rest = n - before(lo);
    for (size_t i = 0; i < lists_.size(); ++i) {
      const size_t at = lists_[i]->count_before(lo);
      // At the greatest time lo + 1 would overflow, and all remaining items start there anyway.
      const size_t upto = lo == kI64Max ? lists_[i]->size() : lists_[i]->count_before(lo + 1);
      const uint64_t take = std::min<uint64_t>(rest, upto - at);
      rest -= take;
      cur_[i] = lists_[i]->cursor_at(at + take);
    }
  }

  // The next item and its list, or none at the end.
  std::optional<std::pair<size_t, const script::ItemBlocks::Record*>> next() {
    size_t best = lists_.size();
    for (size_t i = 0; i < lists_.size(); ++i) {
      if (!lists_[i]->valid(cur_[i])) continue;
      // The strict comparison leaves ties with the earlier list; skip relies on the same order.
      if (best == lists_.size() || lists_[i]->get(cur_[i]).start < lists_[best]->get(cur_[best]).start) best = i;
    }
    if (best == lists_.size()) return std::nullopt;
    const script::ItemBlocks::Record* it = &lists_[best]->get(cur_[best]);
    lists_[best]->advance(cur_[best]);
    return std::pair{best, it};
  }

 private:
  std::vector<const script::ItemBlocks*> lists_;
  std::vector<script::ItemBlocks::Cursor> cur_;
};

// Elements of several lists merged by the start at each cursor.
template <class T, class List = std::vector<T>>
class VectorMerge {
 public:
  // Keeps only pointers, so the lists must outlive the merge and must not move. As in ItemMerge,
  // lists_ has to be declared first.
  explicit VectorMerge(std::vector<const List*> lists) : lists_(std::move(lists)), cur_(lists_.size(), 0) {}
  // Passes the first `n` merged elements; false when there were fewer. One
  // list is its own order, so a deep page costs nothing to reach.
  bool skip(uint64_t n) {
    if (lists_.size() == 1) {
      // Sets the position outright, so skip belongs before the first next(). Passing exactly the
      // whole list still returns true, and next() then yields none.
      cur_[0] = std::min<uint64_t>(n, lists_[0]->size());
      return n <= lists_[0]->size();
    }
    for (uint64_t i = 0; i < n; ++i)
      if (!next()) return false;
    return true;
  }
  std::optional<std::pair<size_t, const T*>> next() {
    size_t best = lists_.size();
    for (size_t i = 0; i < lists_.size(); ++i) {
      if (cur_[i] >= lists_[i]->size()) continue;
      if (best == lists_.size() || (*lists_[i])[cur_[i]].start < (*lists_[best])[cur_[best]].start) best = i;
    }
    if (best == lists_.size()) return std::nullopt;
    // Points at the current element and then moves that list's cursor on by one.
    return std::pair{best, &(*lists_[best])[cur_[best]++]};
  }

 private:
  std::vector<const List*> lists_;
  std::vector<size_t> cur_;
};

// One packet group of one instance: [begin, end) of its list.
struct Group {
  // The position in the vector of lists, not the instance's id; callers translate it.
  size_t instance = 0;
  const script::PacketSnapshot* list = nullptr;
  size_t begin = 0;
  size_t end = 0;
  // The latest end among the group's packets, which can lie beyond the first packet's own end.
  int64_t group_end = 0;
};

// Walks the packet groups of every instance in merge order. `fn` returns
// false to stop.
void walk_groups(const std::vector<const script::PacketSnapshot*>& lists, const std::function<bool(const Group&)>& fn) {
  // One cursor per list, standing at the first packet of its next group. Groups are ordered by
  // that packet's start and never split: if one list has a root at 10 with children at 12 and 30
  // and another has a root at 20, the first three come before the root at 20.
  std::vector<size_t> cur(lists.size(), 0);
  for (;;) {
    size_t best = lists.size();
    for (size_t i = 0; i < lists.size(); ++i) {
      if (cur[i] >= lists[i]->size()) continue;
      if (best == lists.size() || (*lists[i])[cur[i]].start < (*lists[best])[cur[best]].start) best = i;
    }
    if (best == lists.size()) return;
    const auto& l = *lists[best];
    // The first packet is taken whether or not it is a root, so a list that begins with a child
    // still forms a group and the cursor always advances.
    Group g{best, &l, cur[best], cur[best] + 1, l[cur[best]].end};
    while (g.end < l.size() && !l[g.end].root) g.group_end = std::max(g.group_end, l[g.end++].end);
    cur[best] = g.end;
    if (!fn(g)) return;
  }
}

// The rows a group shows (indices into its list); empty when it is skipped.
std::vector<size_t> group_rows(const Group& g, uint32_t instance_id, const RowFilter& f, bool empty) {
  std::vector<size_t> rows;
  // Checked before the empty shortcut, because filter_is_empty does not consider sources.
  if (!f.sources.empty() && !listed<uint32_t>(f.sources, instance_id)) return rows;
  const auto& l = *g.list;
  // The first packet is tested with the end of the whole group. If it matches, all the group's
  // rows are shown, including those that would not match alone.
  if (empty || packet_matches(f, l[g.begin], g.group_end)) {
    for (size_t i = g.begin; i < g.end; ++i) rows.push_back(i);
    return rows;
  }
  for (size_t i = g.begin + 1; i < g.end; ++i)
    if (packet_matches(f, l[i], l[i].end)) rows.push_back(i);
  // Matching children bring their first packet along as a heading: a group at 4..7 where only 6
  // matches gives rows 4 and 6.
  if (!rows.empty()) rows.insert(rows.begin(), g.begin);
  return rows;
}

std::vector<DecoderOutputRef> outputs(const Workspace& ws) { return ws.scripts().decoder_outputs(); }

// The pointer is borrowed from the list, so callers keep the list in a variable for as long as
// they use it.
const script::DecoderOutput* output_of(const std::vector<DecoderOutputRef>& list, uint32_t id) {
  auto i = find_instance(list, id);
  return i ? list[*i].output.get() : nullptr;
}

// NaNs can differ in sign and payload bits; using a single one keeps equal tiles equal byte for
// byte.
float canonical(float v) { return std::isnan(v) ? NAN : v; }

}  // namespace

// Takes the shortest gap between successive transitions that occurs at least three times as one
// bit. At 1,000,000 samples per second, with gaps of 50 once, 104 five times and 208 three times,
// the bit is 104, the real rate about 9615.4 and the nearest listed rate 9600.
BaudEstimate estimate_baud(const TrsSnapshot& snapshot, uint64_t sample_rate) {
  TrsIter it(snapshot);
  std::map<uint64_t, uint64_t> table;
  std::optional<uint64_t> prev;
  for (size_t n = 0; n < kBaudEntries; ++n) {
    auto t = it.next();
    if (!t) break;
    // The order test keeps the unsigned difference from wrapping. Gaps under 6 samples are not
    // counted, which also means the divisor below is never zero.
    if (prev && t->sample >= *prev && t->sample - *prev >= 6) ++table[t->sample - *prev];
    prev = t->sample;
  }
  if (table.empty()) return {};
  // The map is sorted by length, so its first entry is the shortest gap; it stays the answer when
  // no length reaches three.
  uint64_t b = table.begin()->first;
  for (auto [len, count] : table)
    if (count >= 3) {
      b = len;
      break;
    }
  BaudEstimate e;
  e.real = static_cast<double>(sample_rate) / static_cast<double>(b);
  static constexpr double kRates[] = {110,    300,    1200,   2400,   4800,   9600,   19200,  38400,
                                      57600,  115200, 230400, 460800, 500000, 921600, 1000000};
  double best = kRates[0];
  // On a tie the lower rate stays, and a rate beyond either end of the table gets the value at
  // that end.
  for (double r : kRates)
    if (std::fabs(r - e.real) < std::fabs(best - e.real)) best = r;
  e.nearest = best;
  return e;
}

// Must run before any matching, since contains_lowered folds only the text it searches.
RowFilter lowercased(const RowFilter& f) {
  RowFilter out = f;
  out.title = lowered(f.title);
  out.content = lowered(f.content);
  return out;
}

// Sources are left out on purpose of the test, so callers must apply them separately: visible does
// so for items and group_rows for packets.
bool filter_is_empty(const RowFilter& f) {
  return f.title.empty() && f.content.empty() && f.channels.empty() && !f.from && !f.to && !f.dur_min && !f.dur_max;
}

// The needle must already be lower case; one with an ASCII capital could never match the folded
// text.
bool contains_lowered(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return true;
  if (needle.size() > haystack.size()) return false;
  for (size_t p = 0; p + needle.size() <= haystack.size(); ++p) {
    size_t k = 0;
    while (k < needle.size() && lower(haystack[p + k]) == needle[k]) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

// The end is passed in, not read from the packet, so that a group's first packet can be tested
// with the group's end.
bool packet_matches(const RowFilter& f, const Packet& p, int64_t end) {
  if (!f.channels.empty() && !listed<uint16_t>(f.channels, p.channel)) return false;
  if (!f.title.empty() && !contains_lowered(p.title, f.title)) return false;
  if (!f.content.empty() && !contains_lowered(p.content, f.content)) return false;
  return bounds_pass(f, p.start, end);
}

// Positions come out in ascending order, which the binary searches in hex_find need. An empty
// pattern finds nothing.
std::vector<uint64_t> find_all(std::span<const uint8_t> bytes, std::span<const uint8_t> pattern) {
  std::vector<uint64_t> out;
  if (pattern.empty() || pattern.size() > bytes.size()) return out;
  const std::boyer_moore_horspool_searcher search(pattern.begin(), pattern.end());
  auto from = bytes.begin();
  for (;;) {
    auto [at, stop] = search(from, bytes.end());
    if (at == bytes.end()) break;
    out.push_back(static_cast<uint64_t>(at - bytes.begin()));
    // Moves on by one byte, not by the pattern's length: AA AA within AA AA AA is found at 0 and
    // at 1.
    from = at + 1;  // overlapping matches count
  }
  return out;
}

// Hidden wins over sources, and empty sources mean no restriction: hiding 2 with sources 1 and 2
// leaves 1. The order is kept, and with it the merge's choice on equal starts.
std::vector<DecoderOutputRef> visible(std::vector<DecoderOutputRef> all, std::span<const uint32_t> hidden,
                                      std::span<const uint32_t> sources) {
  std::erase_if(all, [&](const DecoderOutputRef& r) {
    return listed(hidden, r.id) || (!sources.empty() && !listed(sources, r.id));
  });
  return all;
}

std::vector<VacInfo> collect_vacs(const script::DecoderOutput& out) {
  std::vector<script::Vac> list = out.vacs();
  std::vector<VacInfo> infos;
  infos.reserve(list.size());
  for (auto& v : list) {
    VacInfo info{v.id, v.unit, v.color, v.label, v.size, {}, {}, {}, {}};
    // Starting from reversed infinities, NaN values fail both comparisons and are passed over. If
    // no other value exists, lo stays above hi and min and max remain unset.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (size_t i = 0; i < v.samples.size(); ++i) {
      const double value = v.samples[i].value;
      if (value < lo) lo = value;
      if (value > hi) hi = value;
    }
    if (lo <= hi) {
      info.min = lo;
      info.max = hi;
    }
    // Taken by position, so a sample whose value is NaN still counts here.
    if (!v.samples.empty()) {
      info.first_sample = v.samples.front().sample;
      info.last_sample = v.samples.back().sample;
    }
    infos.push_back(std::move(info));
  }
  return infos;
}

std::vector<uint8_t> items_frame(uint32_t request_id, const std::vector<DecItem>& items, bool with_points) {
  ItemsFrameWriter w(request_id, with_points, items.size());
  std::vector<ItemPoint> points;
  for (const auto& it : items) {
    // One buffer serves all items, so it is emptied each time or an item would carry the points of
    // those before it.
    points.clear();
    if (with_points)
      for (const auto& p : it.points) points.push_back({p.sample, p.kind});
    w.add(it.channel, it.emphasis, it.start, it.end, it.content, points);
  }
  return std::move(w).finish();
}

server_msg::ItemRows items_page(uint32_t request_id, const std::vector<DecoderOutputRef>& instances, uint32_t offset,
                                uint32_t count, std::span<const uint32_t> hidden, const RowFilter& filter) {
  server_msg::ItemRows out{request_id, 0, {}};
  const auto vis = visible(instances, hidden, filter.sources);
  std::vector<script::ItemSnapshot> snaps;
  // The reservation is required: lists points into snaps, and a reallocation during the loop would
  // leave those pointers dangling.
  snaps.reserve(vis.size());
  std::vector<const script::ItemBlocks*> lists;
  for (const auto& v : vis) {
    lists.push_back(&snaps.emplace_back(v.output->items_snapshot()));
    out.total += lists.back()->size();
  }
  const RowFilter f = lowercased(filter);
  const uint32_t page = std::min(count, kMaxPageRows);
  ItemMerge merge(std::move(lists));
  // Without a filter the total is the sum of the sizes, so the merge can jump to the offset and
  // stop once the page is full.
  if (filter_is_empty(f)) {
    merge.skip(offset);
    while (out.items.size() < page) {
      auto n = merge.next();
      if (!n) break;
      out.items.push_back(item_row(vis[n->first].id, *n->second));
    }
    return out;
  }
  // With a filter the whole merge is walked, because the total is the number of matches. For 400
  // matches, offset 100 and a page of 50, rows 100 to 149 are kept and the total is 400.
  uint64_t numbered = 0;
  while (auto n = merge.next()) {
    if (!item_matches(f, *n->second)) continue;
    if (numbered >= offset && out.items.size() < page) out.items.push_back(item_row(vis[n->first].id, *n->second));
    ++numbered;
  }
  out.total = numbered;
  return out;
}

namespace {

// lists points into snaps, so a copy of this struct would still refer to the original's snapshots.
struct PacketLists {
  std::vector<script::PacketSnapshot> snaps;
  std::vector<const script::PacketSnapshot*> lists;
};

void snapshot_packets(PacketLists& pl, const std::vector<DecoderOutputRef>& instances) {
  // Keeps the elements in place while their addresses are collected; call this once, on an empty
  // struct.
  pl.snaps.reserve(instances.size());
  for (const auto& v : instances) pl.lists.push_back(&pl.snaps.emplace_back(v.output->packets_snapshot()));
}

PacketRow packet_row(uint32_t instance_id, const Packet& p, int64_t end) {
  return {instance_id, p.root, p.channel, p.start, end, p.title, p.content, p.title_bg, p.content_bg};
}

}  // namespace

server_msg::PacketGroups packet_groups(uint32_t request_id, const std::vector<DecoderOutputRef>& instances,
                                       const RowFilter& filter) {
  server_msg::PacketGroups out{request_id, 0, {}};
  PacketLists pl;
  snapshot_packets(pl, instances);
  const RowFilter f = lowercased(filter);
  const bool empty = filter_is_empty(f);
  walk_groups(pl.lists, [&](const Group& g) {
    const uint32_t id = instances[g.instance].id;
    const auto rows = group_rows(g, id, f, empty);
    if (rows.empty()) return true;
    // The count leaves out the heading row while the total includes it: a group showing 5 rows
    // reports 4 and adds 5.
    out.groups.push_back({id, (*g.list)[g.begin].start, static_cast<uint32_t>(rows.size() - 1)});
    out.total += rows.size();
    return true;
  });
  return out;
}

server_msg::Packets packet_page(uint32_t request_id, const std::vector<DecoderOutputRef>& instances, uint32_t offset,
                                uint32_t count, const RowFilter& filter) {
  server_msg::Packets out{request_id, 0, {}};
  PacketLists pl;
  snapshot_packets(pl, instances);
  const RowFilter f = lowercased(filter);
  const bool empty = filter_is_empty(f);
  // With neither filter nor sources each group shows all its packets, so groups past the page can
  // be counted by size without building their rows.
  const bool only_count_after = empty && f.sources.empty();
  const uint64_t page = std::min(count, kMaxPageRows);
  // Summed in 64 bits, as an offset near the 32-bit limit plus the page would wrap.
  const uint64_t stop_at = static_cast<uint64_t>(offset) + page;
  uint64_t numbered = 0;
  walk_groups(pl.lists, [&](const Group& g) {
    if (only_count_after && numbered >= stop_at) {
      numbered += g.end - g.begin;
      return true;
    }
    const uint32_t id = instances[g.instance].id;
    for (size_t i : group_rows(g, id, f, empty)) {
      if (numbered >= offset && out.packets.size() < page) {
        const Packet& p = (*g.list)[i];
        // Only a root with at least one packet below it is shown with the group's end; other rows
        // keep their own.
        const bool head = i == g.begin && p.root && g.end - g.begin >= 2;
        out.packets.push_back(packet_row(id, p, head ? g.group_end : p.end));
      }
      ++numbered;
    }
    return true;
  });
  out.total = numbered;
  return out;
}

server_msg::HexRows hex_page_merged(uint32_t request_id, const std::vector<DecoderOutputRef>& instances,
                                    uint32_t offset, uint32_t count, std::span<const uint32_t> hidden) {
  server_msg::HexRows out{request_id, 0, {}};
  const auto vis = visible(instances, hidden);
  std::vector<script::HexSnapshot> snaps;
  snaps.reserve(vis.size());
  std::vector<const script::HexSnapshot*> lists;
  for (const auto& v : vis) {
    lists.push_back(&snaps.emplace_back(v.output->hex_snapshot()));
    out.total += lists.back()->size();
  }
  const uint32_t page = std::min(count, kMaxHexRows);
  VectorMerge<HexByte, script::HexSnapshot> merge(std::move(lists));
  // An offset past the end returns no bytes, but the total is already filled in.
  if (!merge.skip(offset)) return out;
  while (out.bytes.size() < page) {
    auto n = merge.next();
    if (!n) break;
    out.bytes.push_back({n->second->channel, n->second->start, n->second->end, n->second->value});
  }
  return out;
}

server_msg::HexMatch hex_find(uint32_t request_id, const std::vector<DecoderOutputRef>& instances,
                              std::span<const uint8_t> pattern, uint64_t from, bool backwards,
                              std::span<const uint32_t> hidden) {
  server_msg::HexMatch out{request_id, std::nullopt, 0, 0};
  if (pattern.empty()) return out;
  // The bytes are copied out in merge order and the snapshots released before the search. A match
  // may therefore run across bytes of different instances, and its index fits the offsets of
  // hex_page_merged for the same hidden list.
  std::vector<uint8_t> bytes;
  {
    const auto vis = visible(instances, hidden);
    std::vector<script::HexSnapshot> snaps;
    snaps.reserve(vis.size());
    std::vector<const script::HexSnapshot*> lists;
    size_t total = 0;
    for (const auto& v : vis) {
      lists.push_back(&snaps.emplace_back(v.output->hex_snapshot()));
      total += lists.back()->size();
    }
    bytes.reserve(total);
    VectorMerge<HexByte, script::HexSnapshot> merge(std::move(lists));
    while (auto n = merge.next()) bytes.push_back(n->second->value);
  }
  const std::vector<uint64_t> found = find_all(bytes, pattern);
  if (found.empty()) return out;
  size_t pick;
  // Both directions include a match at from itself and wrap around. With matches at 2, 9 and 15,
  // searching forwards from 10 picks 15 and from 16 picks 2; backwards from 9 picks 9 and from 1
  // picks 15.
  if (!backwards) {
    auto it = std::lower_bound(found.begin(), found.end(), from);
    pick = it == found.end() ? 0 : static_cast<size_t>(it - found.begin());
  } else {
    auto it = std::upper_bound(found.begin(), found.end(), from);
    pick = it == found.begin() ? found.size() - 1 : static_cast<size_t>(it - found.begin()) - 1;
  }
  out.index = found[pick];
  // Counted from 1, so the 0 set at the top goes with no match.
  out.ordinal = pick + 1;
  out.count = found.size();
  return out;
}

std::vector<uint8_t> vac_tile_frame(uint32_t request_id, const script::DecoderOutput* out, int64_t vac_id,
                                    double first, double spp, uint32_t width) {
  if (!out) return VacTileFrameWriter(request_id, 0).finish(std::nullopt, std::nullopt);
  const uint32_t n = std::min(width, kMaxVacColumns);
  const auto cells = out->vac_tile(vac_id, first, spp, n);
  const auto e = out->vac_tile_edges(vac_id, first, spp, n);
  VacTileFrameWriter w(request_id, n);
  for (const auto& c : cells) w.add_column({canonical(c.first), canonical(c.last), canonical(c.min), canonical(c.max)});
  std::optional<VacEdge> before, after;
  // A NaN position means there is no sample on that side. The value beside a real position may
  // itself be NaN and is still sent.
  if (!std::isnan(e[0])) before = VacEdge{e[0], canonical(e[1])};
  if (!std::isnan(e[2])) after = VacEdge{e[2], canonical(e[3])};
  return std::move(w).finish(before, after);
}

std::vector<uint8_t> hex_page_frame(uint32_t request_id, const script::DecoderOutput* out, uint32_t offset,
                                    uint32_t count) {
  if (!out) return HexPageFrameWriter(request_id, 0, 0).finish();
  const script::HexPage p = out->hex_page(offset, count);
  // The frame's total has 32 bits, so a larger one is held at the maximum and does not wrap to a
  // small number.
  const uint32_t total = static_cast<uint32_t>(std::min<uint64_t>(p.total, std::numeric_limits<uint32_t>::max()));
  HexPageFrameWriter w(request_id, p.generation, total, p.bytes.size());
  for (const auto& b : p.bytes) w.add(b.channel, b.value, b.start, b.end);
  return std::move(w).finish();
}

server_msg::BaudDetect detect_baud(const Workspace& ws, uint32_t request_id, uint16_t channel) {
  const std::optional<TrsStoreRef> store = channel_store(ws, channel, false);
  // A channel without a store answers with zero for both rates.
  if (!store) return {request_id, 0, 0};
  const TrsSnapshot snap = (*store)->snapshot();
  const BaudEstimate e = estimate_baud(snap, ws.config().geometry().sample_rate);
  return {request_id, e.real, e.nearest};
}

std::vector<uint8_t> items(const Workspace& ws, uint32_t request_id, uint32_t instance_id, int64_t from, int64_t to,
                           int64_t min_len, bool with_points) {
  // The list stays in a local because out points to an output it holds.
  const auto list = outputs(ws);
  const auto* out = output_of(list, instance_id);
  if (!out) return items_frame(request_id, {}, with_points);
  return items_frame(request_id, out->items_from(from, to, min_len), with_points);
}

std::vector<uint8_t> hex_page(const Workspace& ws, uint32_t request_id, uint32_t instance_id, uint32_t offset,
                              uint32_t count) {
  const auto list = outputs(ws);
  return hex_page_frame(request_id, output_of(list, instance_id), offset, count);
}

server_msg::Vacs vacs(uint32_t request_id, const std::vector<DecoderOutputRef>& instances, uint32_t instance_id) {
  const auto* out = output_of(instances, instance_id);
  // An unknown instance gets an empty list under the id that was asked for.
  return {request_id, instance_id, out ? collect_vacs(*out) : std::vector<VacInfo>{}};
}

std::vector<uint8_t> vac_tile(const Workspace& ws, uint32_t request_id, uint32_t instance_id, int64_t vac_id,
                              double first, double spp, uint32_t width) {
  const auto list = outputs(ws);
  return vac_tile_frame(request_id, output_of(list, instance_id), vac_id, first, spp, width);
}

}  // namespace quarvel::query
