/*
 * Stores what decoder runs produce, within fixed bounds, and answers range, page and tile queries
 * on it. An adder checks its bound and appends under the list's mutex, releases it, and then notes
 * a drop and advances the change counter, so note_lock_ is never taken inside a list lock. Queries
 * take a snapshot and compute from it after unlocking. Those that search by position rely on
 * order: items by start, samples by position. A VAC must be created before its samples are kept,
 * and clear() resets the running totals together with the lists they describe.
 */
#include "script/decoder_output.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace quarvel::script {

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();

// On overflow the sign of b tells the direction: subtracting a positive b can only fall below the
// minimum, a negative one can only pass the maximum.
int64_t saturating_sub(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return b > 0 ? kI64Min : kI64Max;
  return r;
}

// Truncation toward zero that saturates; NaN gives 0.
int64_t to_column(double v) {
  if (std::isnan(v)) return 0;
  // As a double this constant rounds up to 2^63, so >= catches every value that int64_t can't
  // hold; casting one would be undefined.
  if (v >= 9223372036854775807.0) return kI64Max;
  if (v <= -9223372036854775808.0) return kI64Min;
  return static_cast<int64_t>(v);
}

// Guards the divisions by spp in the tile queries; NaN fails it as well.
bool positive_finite(double v) { return std::isfinite(v) && v > 0; }

// Linear search; the caller holds vacs_lock_. Ids stay unique because create_vac replaces a
// channel whose id is already present.
template <class List>
auto find_vac(List& vacs, int64_t id) {
  return std::find_if(vacs.begin(), vacs.end(), [id](const auto& v) { return v.id == id; });
}

// The number of samples whose position, as f64, is less than x (the bisection
// of std::partition_point).
size_t samples_below(const VacSamples& s, double x) {
  // Needs samples in ascending position. With positions 10, 20, 30, 40 and x = 25: half = 2 looks
  // at 30 and halves len to 2, then half = 1 looks at 20 and moves first to 2, which is the
  // result.
  size_t first = 0, len = s.size();
  while (len > 0) {
    const size_t half = len / 2;
    if (static_cast<double>(s[first + half].sample) < x) {
      first += half + 1;
      len -= half + 1;
    } else {
      len = half;
    }
  }
  return first;
}

// The heap bytes of a text beyond the string itself.
size_t text_heap(const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; }

size_t packet_heap(const Packet& p) {
  return text_heap(p.title) + text_heap(p.content) + text_heap(p.title_bg) + text_heap(p.content_bg);
}

template <class Channel>
size_t sample_room(const Channel& v) {
  return v.samples.capacity() * sizeof(VacSample);
}

}  // namespace

// Only the first bound hit is kept. limit_hit_ stays set after take_limit_note() has handed the
// text out, so a script that goes on past a bound yields one note until clear().
void DecoderOutput::note_limit(const char* what, uint64_t bound) {
  std::lock_guard g(note_lock_);
  if (limit_hit_) return;
  limit_hit_ = true;
  limit_note_ = fmt::format("[warn] output limit of {} {} reached, further {} are dropped", bound, what, what);
}

std::optional<std::string> DecoderOutput::take_limit_note() {
  std::lock_guard g(note_lock_);
  return std::exchange(limit_note_, std::nullopt);
}

void DecoderOutput::note_dropped(Kept k, const char* what, uint64_t bound, const char* text_what) {
  if (k == Kept::count) note_limit(what, bound);
  else if (k == Kept::text) note_limit(text_what, limits_.text_bytes);
}

DecoderOutput::Kept DecoderOutput::add_packet_locked(Packet& p) {
  const uint64_t text = p.title.size() + p.content.size() + p.title_bg.size() + p.content_bg.size();
  if (packets_.size() >= limits_.packets) return Kept::count;
  // The min keeps the unsigned subtraction from wrapping. With a bound of 1000 and 990 in use, a
  // packet with 10 bytes of text fits and one with 11 is refused.
  if (text > limits_.text_bytes - std::min(packet_text_, limits_.text_bytes)) return Kept::text;
  // The texts are charged here, the list's own room by the list.
  const size_t heap = packet_heap(p);
  // Charged before the push, so a refusal by the budget throws while the list is unchanged; a
  // failing push gives the charge back. The heap size is taken beforehand because the push moves
  // the strings out of p.
  packets_.charge(heap);
  try {
    packets_.push_back(std::move(p));
  } catch (...) {
    packets_.refund(heap);
    throw;
  }
  packet_text_ += text;
  return Kept::yes;
}

bool DecoderOutput::add_packet(Packet p) {
  Kept k;
  {
    std::lock_guard g(packets_lock_);
    k = add_packet_locked(p);
  }
  note_dropped(k, "packets", limits_.packets, "packet text bytes");
  changed();
  return k == Kept::yes;
}

bool DecoderOutput::add_packets(std::span<Packet> packets) {
  Kept first = Kept::yes;
  {
    std::lock_guard g(packets_lock_);
    // A dropped packet doesn't end the loop: after one that is too big for the text bound, a
    // smaller one may still fit. The first reason for a drop is the one reported.
    for (Packet& p : packets) {
      const Kept k = add_packet_locked(p);
      if (first == Kept::yes) first = k;
    }
  }
  note_dropped(first, "packets", limits_.packets, "packet text bytes");
  changed();
  return first == Kept::yes;
}

bool DecoderOutput::create_vac(int64_t id, std::string unit, std::string color, std::string label) {
  bool ok = true;
  {
    std::lock_guard g(vacs_lock_);
    VacChannel v{std::move(unit), std::move(color), std::move(label), {}, id, 1};
    auto it = find_vac(vacs_, id);
    if (it != vacs_.end()) {
      // Replacing a channel discards its samples, so their count and room are given back before
      // the assignment. This works even with the list at its bound, since no channel is added.
      vac_samples_ -= it->samples.size();
      vac_account_.refund(sample_room(*it));
      *it = std::move(v);
    } else if (vacs_.size() < limits_.vacs) {
      vacs_.push_back(std::move(v));
    } else {
      ok = false;
    }
  }
  if (!ok) note_limit("virtual analog channels", limits_.vacs);
  changed();
  return ok;
}

bool DecoderOutput::append_vac_sample(int64_t id, int64_t sample, double value) {
  bool ok = true;
  {
    std::lock_guard g(vacs_lock_);
    auto it = find_vac(vacs_, id);
    // A sample for an unknown id is ignored and still returns true, as no bound dropped it.
    if (it != vacs_.end()) {
      ok = vac_samples_ < limits_.vac_samples;
      if (ok) {
        auto& list = it->samples;
        if (list.size() == list.capacity()) {
          // Room doubles, starting at 64: capacities go 64, 128, 256. The added room is charged
          // before reserve and refunded if that throws, so the account matches what is held.
          const size_t more = std::max<size_t>(64, list.capacity());
          vac_account_.charge(more * sizeof(VacSample));
          try {
            list.reserve(list.capacity() + more);
          } catch (...) {
            vac_account_.refund(more * sizeof(VacSample));
            throw;
          }
        }
        list.push_back({sample, value});
        ++vac_samples_;
      }
    }
  }
  if (!ok) note_limit("virtual analog samples", limits_.vac_samples);
  changed();
  return ok;
}

void DecoderOutput::set_vac_size(int64_t id, int32_t size) {
  {
    std::lock_guard g(vacs_lock_);
    auto it = find_vac(vacs_, id);
    // Clamping to 1..5 comes before the narrowing, so 0 is stored as 1 and 300 as 5 instead of
    // wrapping in the uint8_t.
    if (it != vacs_.end()) it->size = static_cast<uint8_t>(std::clamp(size, 1, 5));
  }
  changed();
}

void DecoderOutput::set_vac_unit(int64_t id, std::string text) {
  {
    std::lock_guard g(vacs_lock_);
    auto it = find_vac(vacs_, id);
    if (it != vacs_.end()) it->unit = std::move(text);
  }
  changed();
}

void DecoderOutput::set_vac_color(int64_t id, std::string text) {
  {
    std::lock_guard g(vacs_lock_);
    auto it = find_vac(vacs_, id);
    if (it != vacs_.end()) it->color = std::move(text);
  }
  changed();
}

void DecoderOutput::remove_vac(int64_t id) {
  {
    std::lock_guard g(vacs_lock_);
    // The totals are corrected while the channel still exists; after the erase its sample count
    // and room could no longer be read.
    for (const auto& v : vacs_)
      if (v.id == id) {
        vac_samples_ -= v.samples.size();
        vac_account_.refund(sample_room(v));
      }
    std::erase_if(vacs_, [id](const VacChannel& v) { return v.id == id; });
  }
  changed();
}

DecoderOutput::Kept DecoderOutput::insert_item_locked(const DecItem& item) {
  uint64_t text = 0;
  for (const auto& c : item.content) text += c.size();
  if (items_.size() >= limits_.items) return Kept::count;
  if (text > limits_.text_bytes - std::min(item_text_, limits_.text_bytes)) return Kept::text;
  // Extra points are cut from a copy, as the caller's item is const. An item with too many points
  // is thus shortened, not dropped, and no limit is noted for it.
  if (item.points.size() > kMaxItemPoints) {
    DecItem cut = item;
    cut.points.resize(kMaxItemPoints);
    items_.insert(std::move(cut));
  } else {
    items_.insert(item);
  }
  // Totals change only after the insert, so an insert that throws leaves them as they were.
  item_text_ += text;
  int64_t len;
  if (__builtin_sub_overflow(item.end, item.start, &len)) len = item.end > item.start ? kI64Max : kI64Min;
  // max_len_ only grows until clear(). items_from uses it to decide how far before its range to
  // start, so it must be at least the length of every stored item.
  max_len_ = std::max(max_len_, len);
  return Kept::yes;
}

bool DecoderOutput::insert_item(const DecItem& item) { return insert_items(std::span(&item, 1)); }

bool DecoderOutput::insert_items(std::span<const DecItem> items) {
  Kept first = Kept::yes;
  {
    std::lock_guard g(items_lock_);
    for (const DecItem& item : items) {
      const Kept k = insert_item_locked(item);
      if (first == Kept::yes) first = k;
    }
  }
  note_dropped(first, "items", limits_.items, "item text bytes");
  changed();
  return first == Kept::yes;
}

bool DecoderOutput::add_hex_byte(HexByte b) { return add_hex_bytes(std::span(&b, 1)); }

bool DecoderOutput::add_hex_bytes(std::span<const HexByte> bytes) {
  bool ok;
  {
    std::lock_guard g(hex_lock_);
    // A run that doesn't fit is stored in part: with room for 2 bytes, a run of 5 keeps its first
    // 2 and returns false.
    const uint64_t room = limits_.hex_bytes - std::min<uint64_t>(hex_.size(), limits_.hex_bytes);
    ok = bytes.size() <= room;
    for (size_t i = 0; i < bytes.size() && i < room; ++i) hex_.push_back(bytes[i]);
  }
  if (!ok) note_limit("hex bytes", limits_.hex_bytes);
  changed();
  return ok;
}

// The locks are taken one after another, so a concurrent reader may find the items gone and the
// packets still there. The change counter advances once, after everything is reset.
void DecoderOutput::clear() {
  {
    std::lock_guard g(items_lock_);
    items_.clear();
    max_len_ = 0;
    item_text_ = 0;
  }
  {
    std::lock_guard g(hex_lock_);
    hex_.clear();
    // Advanced under the same lock as the clearing, so hex_page can't pair old bytes with the new
    // generation.
    ++generation_;
  }
  {
    std::lock_guard g(packets_lock_);
    packets_.clear();
    packet_text_ = 0;
  }
  {
    std::lock_guard g(vacs_lock_);
    for (auto& v : vacs_) v.samples.clear();
    vac_samples_ = 0;
    vac_account_.reset();
  }
  {
    std::lock_guard g(note_lock_);
    limit_hit_ = false;
    limit_note_.reset();
  }
  changed();
}

size_t DecoderOutput::bytes() const {
  size_t total = 0;
  {
    std::lock_guard g(items_lock_);
    total += items_.bytes();
  }
  {
    std::lock_guard g(hex_lock_);
    total += hex_.bytes();
  }
  {
    std::lock_guard g(packets_lock_);
    total += packets_.bytes();
  }
  std::lock_guard g(vacs_lock_);
  return total + vac_account_.used();
}

uint64_t DecoderOutput::item_count() const {
  std::lock_guard g(items_lock_);
  return items_.size();
}

int64_t DecoderOutput::last_item_end() const {
  std::lock_guard g(items_lock_);
  return items_.empty() ? 0 : items_.back().end;
}

int64_t DecoderOutput::max_item_len() const {
  std::lock_guard g(items_lock_);
  return max_len_;
}

std::vector<DecItem> DecoderOutput::items_from(int64_t from, int64_t to, int64_t min_len) const {
  std::vector<DecItem> out;
  ItemSnapshot items;
  int64_t max_len;
  {
    std::lock_guard g(items_lock_);
    items = items_.snapshot();
    max_len = max_len_;
  }
  // An item that starts before from - max_len ends before from. With from = 1000 and max_len = 50,
  // one starting at 949 ends at 999 at the latest, so the walk can begin at 950.
  const int64_t lo = saturating_sub(from, max_len);
  for (auto c = items.cursor_at(items.count_before(lo)); items.valid(c); items.advance(c)) {
    const auto& it = items.get(c);
    // Items are ordered by start, so no later one can begin before to.
    if (it.start >= to) break;
    if (it.end >= from && saturating_sub(it.end, it.start) >= min_len) out.push_back(it.item());
  }
  return out;
}

HexPage DecoderOutput::hex_page(uint64_t offset, uint64_t count) const {
  HexPage page;
  HexSnapshot hex;
  {
    std::lock_guard g(hex_lock_);
    hex = hex_.snapshot();
    page.generation = generation_;
  }
  const uint64_t len = hex.size();
  uint64_t end;
  if (__builtin_add_overflow(offset, count, &end)) end = std::numeric_limits<uint64_t>::max();
  // Both ends are clipped to the length: 100 bytes, offset 90 and count 20 give bytes 90 to 99. An
  // offset past the end gives an empty page that still carries the total and generation.
  const uint64_t lo = std::min(len, offset);
  const uint64_t hi = std::min(len, end);
  page.total = len;
  page.bytes.reserve(hi - lo);
  for (uint64_t i = lo; i < hi; ++i) page.bytes.push_back(hex[i]);
  return page;
}

ItemSnapshot DecoderOutput::items_snapshot() const {
  std::lock_guard g(items_lock_);
  return items_.snapshot();
}

PacketSnapshot DecoderOutput::packets_snapshot() const {
  std::lock_guard g(packets_lock_);
  return packets_.snapshot();
}

HexSnapshot DecoderOutput::hex_snapshot() const {
  std::lock_guard g(hex_lock_);
  return hex_.snapshot();
}

uint64_t DecoderOutput::hex_count() const {
  std::lock_guard g(hex_lock_);
  return hex_.size();
}

uint32_t DecoderOutput::hex_generation() const {
  std::lock_guard g(hex_lock_);
  return generation_;
}

uint64_t DecoderOutput::packet_count() const {
  std::lock_guard g(packets_lock_);
  return packets_.size();
}

std::vector<Vac> DecoderOutput::vacs() const {
  std::lock_guard g(vacs_lock_);
  std::vector<Vac> out;
  out.reserve(vacs_.size());
  for (const auto& v : vacs_) out.push_back({v.unit, v.color, v.label, v.samples.snapshot(), v.id, v.size});
  return out;
}

// Returns by value, so the lock is released before the caller walks the samples and a long walk
// doesn't hold up appends.
VacSamples DecoderOutput::vac_samples(int64_t id) const {
  std::lock_guard g(vacs_lock_);
  auto it = find_vac(vacs_, id);
  return it == vacs_.end() ? VacSamples{} : it->samples.snapshot();
}

std::optional<std::pair<double, double>> DecoderOutput::vac_value_range(int64_t id) const {
  const VacSamples s = vac_samples(id);
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i].value < lo) lo = s[i].value;
    if (s[i].value > hi) hi = s[i].value;
  }
  // Fails when there are no samples or all values are NaN: NaN loses both comparisons, so lo stays
  // at +infinity and hi at -infinity.
  if (!(lo <= hi)) return std::nullopt;
  return std::pair{lo, hi};
}

std::optional<std::pair<int64_t, int64_t>> DecoderOutput::vac_sample_span(int64_t id) const {
  const VacSamples s = vac_samples(id);
  if (s.empty()) return std::nullopt;
  return std::pair{s.front().sample, s.back().sample};
}

std::vector<VacCell> DecoderOutput::vac_tile(int64_t id, double first, double spp, uint32_t width) const {
  if (width == 0) return {};
  std::vector<VacCell> cells(width, VacCell{kNaN, kNaN, kNaN, kNaN});
  if (!positive_finite(spp)) return cells;
  const VacSamples s = vac_samples(id);
  // Starting at the first sample not below first matters because truncation would put an offset of
  // -0.5 into column 0. With first = 100, spp = 10 and width = 4, position 125 falls in column 2,
  // and 140 gives column 4 and ends the loop.
  for (size_t i = samples_below(s, first); i < s.size(); ++i) {
    const int64_t col = to_column((static_cast<double>(s[i].sample) - first) / spp);
    if (col < 0) continue;
    if (col >= static_cast<int64_t>(width)) break;
    VacCell& c = cells[static_cast<size_t>(col)];
    const float v = static_cast<float>(s[i].value);
    // A NaN min marks a cell without a sample; the first value fills all four fields.
    if (std::isnan(c.min)) {
      c = {v, v, v, v};
    } else {
      if (v < c.min) c.min = v;
      if (v > c.max) c.max = v;
      c.last = v;
    }
  }
  return cells;
}

std::array<float, 4> DecoderOutput::vac_tile_edges(int64_t id, double first, double spp, uint32_t width) const {
  std::array<float, 4> e{kNaN, kNaN, kNaN, kNaN};
  if (!std::isfinite(first) || !positive_finite(spp)) return e;
  const VacSamples s = vac_samples(id);
  if (s.empty()) return e;
  const size_t j = samples_below(s, first);
  if (j > 0) {
    // x is in columns from the tile's start, so it is negative here: with first = 100 and spp =
    // 10, a sample at 95 gives -0.5.
    e[0] = static_cast<float>((static_cast<double>(s[j - 1].sample) - first) / spp);
    e[1] = static_cast<float>(s[j - 1].value);
  }
  const double end = first + static_cast<double>(width) * spp;
  // A sample exactly at end belongs here and not to the tile, matching the column test in
  // vac_tile, so none is lost or drawn twice between the two.
  const size_t k = samples_below(s, end);
  if (k < s.size()) {
    e[2] = static_cast<float>((static_cast<double>(s[k].sample) - first) / spp);
    e[3] = static_cast<float>(s[k].value);
  }
  return e;
}

}  // namespace quarvel::script
