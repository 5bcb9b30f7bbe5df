/*
 * Decodes trigger programs from two encodings into one common form, a kind and a list of steps,
 * and turns that form or a settings block into the current trigger definition. Both decoders end
 * up with the same kind numbers: 0 to 10 select a trigger and 11 stands for none. Cell codes above
 * 7 are read as 0 on the way in. The conversions then pick by kind, and return an empty definition
 * when the steps or channels leave nothing to trigger on.
 */
#include "project/legacy/trigger_programs.h"

#include <cstring>

#include <fmt/format.h>
#include <zlib.h>

#include "project/legacy/legacy_codes.h"

namespace quarvel::legacy {
namespace {

constexpr size_t kStepCells = 128;
constexpr size_t kZvkStepCells = 64;
// 64 cells, one byte that is not read, two flags and two eight-byte limits: 64 + 1 + 2 + 16 = 83.
constexpr size_t kZvkStepBytes = 83;
// A program of the older series holds a few steps of 83 bytes; a stream
// that inflates beyond this is not one.
constexpr size_t kMaxInflated = size_t{16} << 20;

uint8_t cell_code(uint8_t stored) { return stored >= 8 ? 0 : stored; }

LResult<std::vector<uint8_t>> inflate_all(std::span<const uint8_t> in) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return err(LegacyError{LegacyErrorKind::io, "zlib: cannot start"});
  std::vector<uint8_t> out;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  uint8_t buf[16384];
  int rc = Z_OK;
  // Runs until zlib reports the end, so input that stops early fails with Z_BUF_ERROR instead of
  // giving a partial result. Each return from here on calls inflateEnd first, or zlib's state
  // would leak.
  while (rc != Z_STREAM_END) {
    z.next_out = buf;
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      std::string text = fmt::format("zlib: {}", z.msg ? z.msg : rc == Z_BUF_ERROR ? "incomplete stream" : "error");
      inflateEnd(&z);
      return err(LegacyError{LegacyErrorKind::io, std::move(text)});
    }
    out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
    // Checked after each 16 KiB piece, so the output stays near the limit however far the stream
    // would go on.
    if (out.size() > kMaxInflated) {
      inflateEnd(&z);
      return err(format_error("trigger program inflates beyond any plausible size"));
    }
  }
  inflateEnd(&z);
  return out;
}

double f64_be(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
  double d;
  std::memcpy(&d, &v, sizeof d);
  return d;
}

TriggerDefDesc none() { return {}; }

// The first channel below n (and within the step's cells) whose code is one
// of `codes`.
std::optional<uint16_t> first_channel(const LegacyStep& s, uint64_t n, std::initializer_list<uint8_t> codes) {
  const uint64_t limit = std::min<uint64_t>(n, s.cells.size());
  for (uint64_t c = 0; c < limit; ++c)
    for (uint8_t k : codes)
      if (s.cells[c] == k) return static_cast<uint16_t>(c);
  return std::nullopt;
}

TriggerDefDesc ext(uint8_t kind, bool ext_50ohm) {
  return {TriggerDefDesc::Ext{kind == 9 ? "rising" : "falling", ext_50ohm ? "50ohm" : "100k"}};
}

// The lowest channel wins, not the first code: cells 2, 6, 1 give channel 1 for high.
TriggerDefDesc pulse(const LegacyStep& s, uint64_t n, bool high) {
  auto ch = high ? first_channel(s, n, {1, 6}) : first_channel(s, n, {2, 7});
  if (!ch) return none();
  return {TriggerDefDesc::Pulse{*ch, high ? "high" : "low", s.t_min, s.t_max}};
}

}  // namespace

LResult<LegacyStep> read_trigger_step(BlobCursor& c) {
  LEGACY_CHECK(c.version({2}, "trigger step"));
  LEGACY_TRY(cells, c.take(kStepCells));
  LEGACY_TRY(t_max, c.f64());
  LEGACY_TRY(t_min, c.f64());
  LEGACY_TRY(no_max, c.byte());
  LEGACY_TRY(no_min, c.byte());
  LEGACY_CHECK(c.skip(4));
  LegacyStep s;
  s.cells.reserve(cells.size());
  for (uint8_t b : cells) s.cells.push_back(cell_code(b));
  // The flags say that a limit is absent: a non-zero one leaves it unset and its stored number
  // unused.
  if (!no_max) s.t_max = t_max;
  if (!no_min) s.t_min = t_min;
  return s;
}

LResult<LegacyTriggerProgram> read_trigger_program(std::span<const uint8_t> blob) {
  BlobCursor c(blob);
  LEGACY_CHECK(c.version({2}, "trigger program"));
  LEGACY_CHECK(c.version({2}, "trigger steps"));
  LEGACY_TRY(n, c.u64());
  // A step takes more than 16 bytes, so this turns away only counts that cannot be true: 160 bytes
  // allow at most 10.
  if (n > blob.size() / 16) return err(format_error("trigger program announces more steps than it holds"));
  LegacyTriggerProgram p;
  for (uint64_t i = 0; i < n; ++i) {
    LEGACY_TRY(step, read_trigger_step(c));
    p.steps.push_back(std::move(step));
  }
  LEGACY_TRY(kind, c.byte());
  p.kind = kind < 11 ? kind : 11;
  return p;
}

LResult<LegacyTriggerProgram> read_zvk_trigger_program(std::span<const uint8_t> bytes) {
  if (bytes.size() < 4) return err(format_error("trigger program too short to be compressed"));
  // The zlib stream starts after a four-byte prefix, which is not looked at.
  LEGACY_TRY(d, inflate_all(bytes.subspan(4)));
  if (!d.empty() && d[0] != 1) return err(format_error(fmt::format("legacy trigger program: unsupported version {}", d[0])));
  if (d.size() < 5) return err(end_of_file());
  const uint32_t n = uint32_t{d[1]} << 24 | uint32_t{d[2]} << 16 | uint32_t{d[3]} << 8 | d[4];
  if (n > kMaxCount) return err(format_error(implausible_count(n)));
  // Once this passes, the loop stays within d without checks of its own. 88 bytes announcing two
  // steps fail, as 83 / 83 is 1.
  if ((d.size() - 5) / kZvkStepBytes < n) return err(end_of_file());
  LegacyTriggerProgram p;
  p.steps.reserve(n);
  size_t at = 5;
  for (uint32_t i = 0; i < n; ++i, at += kZvkStepBytes) {
    const uint8_t* s = d.data() + at;
    LegacyStep step;
    step.cells.reserve(kZvkStepCells);
    for (size_t k = 0; k < kZvkStepCells; ++k) step.cells.push_back(cell_code(s[k]));
    if (!s[65]) step.t_max = f64_be(s + 67);
    if (!s[66]) step.t_min = f64_be(s + 75);
    p.steps.push_back(std::move(step));
  }
  if (at >= d.size()) return err(end_of_file());
  // Stored kinds count from 1, with the first two swapped: 1 gives 1, 2 gives 0, 3 gives 2 and 11
  // gives 10.
  static constexpr uint8_t kKinds[] = {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const uint8_t c = d[at];
  p.kind = c >= 1 && c <= 11 ? kKinds[c - 1] : 11;
  return p;
}

std::vector<TrigStepDesc> convert_steps(std::span<const LegacyStep> steps, uint64_t channel_count) {
  std::vector<TrigStepDesc> out;
  out.reserve(steps.size());
  for (const LegacyStep& s : steps) {
    TrigStepDesc d{{}, s.t_min, s.t_max};
    const uint64_t n = std::min<uint64_t>(channel_count, s.cells.size());
    d.cells.reserve(n);
    for (uint64_t i = 0; i < n; ++i) d.cells.emplace_back(cell_text(s.cells[i]));
    out.push_back(std::move(d));
  }
  return out;
}

TriggerDefDesc convert_trigger_program(const LegacyTriggerProgram& p, uint64_t n, bool ext_50ohm) {
  // Must come before the check for steps, as an external trigger needs none.
  if (p.kind == 9 || p.kind == 10) return ext(p.kind, ext_50ohm);
  if (p.kind >= 11 || p.steps.empty()) return none();
  const LegacyStep& s0 = p.steps.front();
  switch (p.kind) {
    case 0:
    case 1: {
      // Kind 0 looks for code 5 and kind 1 for code 4. Only the default branch, kinds 5 to 8, uses
      // more than the first step.
      auto ch = first_channel(s0, n, {static_cast<uint8_t>(p.kind == 0 ? 5 : 4)});
      if (!ch) return none();
      return {TriggerDefDesc::Edge{*ch, p.kind == 0 ? "falling" : "rising"}};
    }
    case 2: {
      TriggerDefDesc::Logic l;
      const uint64_t limit = std::min<uint64_t>(n, s0.cells.size());
      for (uint64_t c = 0; c < limit; ++c)
        if (s0.cells[c] == 3) l.channels.push_back(static_cast<uint16_t>(c));
      if (l.channels.empty()) return none();
      return {std::move(l)};
    }
    case 3:
    case 4:
      return pulse(s0, n, p.kind == 3);
    default:
      return {TriggerDefDesc::Steps{convert_steps(p.steps, n)}};
  }
}

TriggerDefDesc convert_trigger_settings(const LegacyTriggerSettings& s, uint64_t n, bool ext_50ohm) {
  switch (s.kind) {
    case 0:
    case 1:
      // 128 bounds the channel even when n is larger: 200 is refused with n = 255.
      if (s.channel < 128 && s.channel < n) return {TriggerDefDesc::Edge{s.channel, s.kind == 0 ? "falling" : "rising"}};
      return none();
    case 2: {
      // n is capped at 65536 before narrowing, so that a huge count is not cut to a small one and
      // the channel indices fit in 16 bits.
      auto bits = mask_bit_indices(s.mask, 0, static_cast<uint32_t>(std::min<uint64_t>(n, UINT16_MAX + 1ull)));
      if (bits.empty()) return none();
      return {TriggerDefDesc::Logic{std::move(bits)}};
    }
    case 3:
    case 4:
      if (!s.step) return none();
      return pulse(*s.step, n, s.kind == 3);
    case 5:
    case 6:
    case 7:
    case 8:
      if (s.steps.empty()) return none();
      return {TriggerDefDesc::Steps{convert_steps(s.steps, n)}};
    case 9:
    case 10:
      return ext(s.kind, ext_50ohm);
    default:
      return none();
  }
}

}  // namespace quarvel::legacy
