/*
 * Turns the capture settings of an older file into one LegacyCaptureConfig. The section kept in
 * the file itself is read through a LegacyReader, while the per-model blobs are walked in memory
 * with a BlobCursor, and capture_config picks the blob reader by family code. The data carries no
 * field names or offsets, so the order and width of the reads and skips are the layout: one wrong
 * skip shifts every later field. Version bytes, a closing magic word or a left-over check catch
 * such a shift. The first failed step ends a reader with its error, and no partly filled
 * configuration is returned.
 */
#include "project/legacy/capture_config.h"

#include <fmt/format.h>

#include "project/legacy/legacy_codes.h"

namespace quarvel::legacy {
namespace {

// The position is the share of samples before the trigger: total 1000 and post 250 give (1000 -
// 250) / 1000 = 0.75. A post of zero, below zero or above total leaves the position at its default
// but still stores the sample count. The test also keeps total at 1 or more whenever it divides.
void set_position(LegacyCaptureConfig& c, int64_t total, int64_t post) {
  c.samples = total;
  if (post > 0 && post <= total)
    c.position = static_cast<float>(static_cast<double>(total - post) / static_cast<double>(total));
}

// Code set E.
std::string edge_name(uint8_t code) { return code == 0 ? "falling" : code == 2 ? "dual" : "rising"; }
// Code set F.
std::optional<std::string> state_edge_name(uint32_t code) {
  // An unknown code gives none here, whereas edge_name turns any unknown code into "rising".
  // osprey_config relies on the none to go on to the next group.
  switch (code) {
    case 1: return "rising";
    case 2: return "falling";
    case 3: return "dual";
    default: return std::nullopt;
  }
}

// For blobs that do not close with a magic word. Bytes left over mean the layout was not the one
// the reader assumed, so the values already read cannot be relied on.
LStatus expect_consumed(const BlobCursor& c, std::string_view name) {
  if (c.left() != 0) return err(format_error(fmt::format("{}: {} bytes left over", name, c.left())));
  return {};
}

// One frequency section is 14 bytes: version, one skipped byte, the 32-bit rate and eight skipped
// bytes. Callers that do not want the rate check the version and skip the other 13.
LResult<uint32_t> read_frequency(BlobCursor& c) {
  LEGACY_CHECK(c.version({1}, "frequency"));
  LEGACY_CHECK(c.skip(1));
  LEGACY_TRY(rate, c.u32());
  LEGACY_CHECK(c.skip(8));
  return rate;
}

struct ProbeConfig {
  float volts = 0;
  std::vector<std::string> pulls;
};

// A probe section is 23 bytes: version, 16-bit millivolts, two skipped, nine pull codes, nine
// skipped. A stored 1001 becomes 1.001 V.
LResult<ProbeConfig> osprey_probe_config(BlobCursor& c) {
  LEGACY_CHECK(c.version({1}, "osprey probe configuration"));
  LEGACY_TRY(mv, c.u16());
  LEGACY_CHECK(c.skip(2));
  LEGACY_TRY(codes, c.take(9));
  LEGACY_CHECK(c.skip(9));
  return ProbeConfig{static_cast<float>(mv) / 1000.0f, pull_names(codes)};
}

// One group covers 18 channels, nine on probe a and then nine on probe b. The clock fields stay as
// raw codes, since the channel number depends on the group's place, which only osprey_config
// knows.
struct OspreyGroup {
  ProbeConfig a, b;
  uint8_t clock_probe = 0;
  uint8_t clock_edge = 0;
  bool generate_on_trigger = false;
};

// The section holds three versions, d, u and k, and each changes the length on its own. With all
// three at 1 it takes 121 bytes.
LResult<OspreyGroup> osprey_group(BlobCursor& c) {
  OspreyGroup g;
  LEGACY_TRY(d, c.version({1, 2}, "osprey group configuration"));
  LEGACY_TRY(a, osprey_probe_config(c));
  LEGACY_TRY(b, osprey_probe_config(c));
  g.a = std::move(a);
  g.b = std::move(b);
  LEGACY_TRY(sel, c.byte());
  LEGACY_TRY(edge, c.byte());
  g.clock_probe = sel;
  g.clock_edge = edge;
  LEGACY_CHECK(c.skip(1));
  LEGACY_TRY(u, c.version({1, 2}, "osprey group trigger"));
  for (int i = 0; i < 2; ++i) {
    LEGACY_CHECK(c.version({1}, "osprey braidmatch engine"));
    LEGACY_CHECK(c.skip(5));
  }
  for (int i = 0; i < 2; ++i) {
    LEGACY_CHECK(c.version({1}, "osprey fast trigger engine"));
    LEGACY_CHECK(c.skip(12));
  }
  // Version 2 of the group trigger is one byte shorter here.
  LEGACY_CHECK(c.skip(u == 1 ? 5 : 4));
  LEGACY_TRY(k, c.version({1, 2}, "osprey pattern parameters"));
  LEGACY_CHECK(c.skip(1));
  LEGACY_TRY(r, c.byte());
  g.generate_on_trigger = r != 0;
  LEGACY_CHECK(c.skip((k == 1 ? 2 : 1) + 22));
  // The extra byte of group version 2 comes last, after the nested sections, so d has to be kept
  // from the first read.
  if (d == 2) LEGACY_CHECK(c.skip(1));
  return g;
}

}  // namespace

// Takes a wide signed code so that both byte and 32-bit callers fit. Zero, negative and unknown
// codes all read as "a_or_b".
std::string sequence_name(int64_t code) {
  switch (code) {
    case 1: return "a_then_b";
    case 2: return "b_then_a";
    case 3: return "a_and_b";
    default: return "a_or_b";
  }
}

LResult<LegacyCaptureConfig> read_zvk_config(LegacyReader& r) {
  LegacyCaptureConfig c;
  LEGACY_CHECK(r.version_byte({1}, "zvk configuration"));
  LEGACY_TRY(state, r.byte());
  LEGACY_TRY(edge, r.byte());
  // The edge byte is present even when the state clock is off, so it is read first and ignored
  // only here.
  if (state != 0) {
    c.state_edge = edge_name(edge);
    c.state_clock_channel = 8;
  }
  LEGACY_TRY(ext, r.flag());
  c.ext_50ohm = ext;
  LEGACY_CHECK(r.skip(2));
  LEGACY_TRY(n, r.count32());
  LEGACY_TRY(enables, r.read_bytes(n));
  LEGACY_TRY(post, r.i64());
  LEGACY_TRY(total, r.i64());
  set_position(c, total, post);
  LEGACY_CHECK(r.u32());
  LEGACY_TRY(m, r.count32());
  // Each level takes one byte, so a count above the bytes remaining can be refused before the loop
  // starts.
  if (m > r.remaining()) return err(end_of_file());
  for (uint32_t i = 0; i < m; ++i) {
    LEGACY_TRY(code, r.byte());
    c.logic_levels.push_back(logic_level_volts(code));
  }
  LEGACY_TRY(seq, r.byte());
  c.sequence = sequence_name(seq);
  // The list has six entries whatever count was stored: missing enables read as off and extra ones
  // are ignored. Enables of 1, 0, 1 switch on inputs 0 and 2.
  for (size_t i = 0; i < 6; ++i) c.industrial.push_back({i < enables.size() && enables[i], "hi-z"});
  return c;
}

// The fields and the magic word take 63 bytes. There is no left-over check, so a longer blob with
// padding after the magic word is accepted.
LResult<LegacyCaptureConfig> curlew_config(std::span<const uint8_t> blob) {
  constexpr std::string_view kName = "curlew configuration";
  BlobCursor b(blob);
  LegacyCaptureConfig c;
  LEGACY_CHECK(b.version({0}, kName));
  LEGACY_TRY(rate, b.u32());
  c.sample_rate = rate;
  LEGACY_CHECK(b.skip(4));
  LEGACY_TRY(total, b.i64());
  LEGACY_CHECK(b.skip(8));
  LEGACY_TRY(post, b.i64());
  set_position(c, total, post);
  LEGACY_CHECK(b.skip(14));
  LEGACY_TRY(volts, b.f64());
  c.logic_levels = {static_cast<float>(volts)};
  LEGACY_CHECK(b.skip(4));
  LEGACY_CHECK(b.magic(kName));
  return c;
}

LResult<LegacyCaptureConfig> plover_config(std::span<const uint8_t> blob) {
  constexpr std::string_view kName = "plover configuration";
  BlobCursor b(blob);
  LegacyCaptureConfig c;
  LEGACY_CHECK(b.version({1}, kName));
  LEGACY_CHECK(b.version({1}, "plover trigger configuration"));
  LEGACY_TRY(seq, b.u32());
  c.sequence = sequence_name(static_cast<int32_t>(seq));
  // Two frequency sections come before the one that holds the sample rate. They are passed over,
  // but their versions are still checked.
  for (int i = 0; i < 2; ++i) {
    LEGACY_CHECK(b.version({1}, "frequency"));
    LEGACY_CHECK(b.skip(13));
  }
  LEGACY_CHECK(b.version({1}, "frequency"));
  LEGACY_CHECK(b.skip(1));
  LEGACY_TRY(rate, b.u32());
  c.sample_rate = rate;
  LEGACY_CHECK(b.skip(8));
  LEGACY_TRY(volts, read_volts(b, 1));
  c.logic_levels = std::move(volts);
  LEGACY_TRY(total, b.i64());
  LEGACY_TRY(post, b.i64());
  set_position(c, total, post);
  LEGACY_CHECK(expect_consumed(b, kName));
  return c;
}

// No sample rate is read from this blob, so that field keeps its default.
LResult<LegacyCaptureConfig> heron_config(std::span<const uint8_t> blob) {
  constexpr std::string_view kName = "heron configuration";
  BlobCursor b(blob);
  LegacyCaptureConfig c;
  LEGACY_CHECK(b.version({0}, kName));
  LEGACY_TRY(total, b.i64());
  LEGACY_TRY(post, b.i64());
  set_position(c, total, post);
  LEGACY_CHECK(b.skip(8));
  LEGACY_TRY(levels, b.take(3));
  for (uint8_t code : levels) c.logic_levels.push_back(logic_level_volts(code));
  LEGACY_TRY(state, b.byte());
  LEGACY_TRY(edge, b.byte());
  if (state != 0) {
    c.state_edge = edge_name(edge);
    c.state_clock_channel = 8;
  }
  LEGACY_TRY(ext, b.byte());
  c.ext_50ohm = ext != 0;
  LEGACY_CHECK(b.skip(5));
  LEGACY_TRY(seq, b.byte());
  c.sequence = sequence_name(seq);
  LEGACY_TRY(enables, b.take(6));
  LEGACY_TRY(terms, b.take(3));  // inputs 6, 5 and 4
  // Reverses the stored order so that the index follows the input: terms[0] belongs to input 6 and
  // lands at index 5. The first three inputs have no termination byte and are passed as false.
  const std::array<bool, 6> terminated{false, false, false, terms[2] != 0, terms[1] != 0, terms[0] != 0};
  c.industrial = heron_industrial_descs(enables, terminated);
  LEGACY_CHECK(b.magic(kName));
  return c;
}

LResult<LegacyCaptureConfig> egret_config(std::span<const uint8_t> blob) {
  constexpr std::string_view kName = "egret configuration";
  BlobCursor b(blob);
  LegacyCaptureConfig c;
  LEGACY_CHECK(b.version({2}, kName));
  LEGACY_TRY(mask, b.u16());
  LEGACY_CHECK(b.version({1}, "egret trigger configuration"));
  LEGACY_TRY(seq, b.u32());
  c.sequence = sequence_name(static_cast<int32_t>(seq));
  LEGACY_TRY(ext, b.byte());
  c.ext_50ohm = ext != 0;
  LEGACY_CHECK(b.skip(2));
  LEGACY_CHECK(b.version({1}, "frequency"));
  LEGACY_CHECK(b.skip(15));
  LEGACY_CHECK(b.version({1}, "frequency"));
  LEGACY_CHECK(b.skip(13));
  LEGACY_TRY(edge, b.u32());
  // Any code of 256 or more is mapped to 0, which names no edge; 258 therefore gives none.
  c.state_edge = state_edge_name(edge >= 256 ? 0 : edge);
  LEGACY_TRY(rate, read_frequency(b));
  c.sample_rate = rate;
  LEGACY_TRY(volts, read_volts(b, 3));
  c.logic_levels = std::move(volts);
  LEGACY_TRY(total, b.i64());
  LEGACY_TRY(post, b.i64());
  set_position(c, total, post);
  LEGACY_CHECK(b.skip(1));
  LEGACY_CHECK(expect_consumed(b, kName));
  c.industrial = terminations(mask, 0, 6);
  return c;
}

LResult<LegacyCaptureConfig> osprey_config(std::span<const uint8_t> blob, uint64_t channel_count) {
  constexpr std::string_view kName = "osprey configuration";
  BlobCursor b(blob);
  LegacyCaptureConfig c;
  LEGACY_TRY(v, b.version({1, 2}, kName));
  // Rounds down to whole groups of 18 but reads at least one: 36 channels give 2 groups, 0 or 17
  // give 1. The minimum also keeps `read` from being empty when read.back() is used below.
  const uint64_t groups = std::max<uint64_t>(channel_count / 18, 1);
  // Each group section takes well over 100 bytes: a count the blob cannot
  // hold fails at its first missing section.
  std::vector<OspreyGroup> read;
  for (uint64_t i = 0; i < groups; ++i) {
    LEGACY_TRY(g, osprey_group(b));
    read.push_back(std::move(g));
  }
  LEGACY_CHECK(b.skip(1));
  LEGACY_TRY(rate, b.u32());
  c.sample_rate = rate;
  LEGACY_TRY(total, b.i64());
  LEGACY_TRY(post, b.i64());
  set_position(c, total, post);
  LEGACY_CHECK(b.skip(2));
  LEGACY_CHECK(b.version({1}, "osprey global trigger"));
  LEGACY_TRY(ext, b.byte());
  c.ext_50ohm = ext != 0;
  LEGACY_CHECK(b.skip(v == 2 ? 5 : 4));
  LEGACY_CHECK(b.magic(kName));
  // Stored from the highest channels down.
  uint64_t t = 0;
  // Walking backwards puts channel 0 first, and t counts groups from there. With two groups, the
  // one read last gets t = 0 and channels 0 to 17.
  for (auto g = read.rbegin(); g != read.rend(); ++g, ++t) {
    for (const ProbeConfig* p : {&g->a, &g->b}) {
      c.logic_levels.push_back(p->volts);
      c.pulls.insert(c.pulls.end(), p->pulls.begin(), p->pulls.end());
    }
    // Only one state clock is kept: the first group, counting up from channel 0, whose edge code
    // has a name.
    if (!c.state_edge) {
      if (auto edge = state_edge_name(g->clock_edge)) {
        c.state_edge = std::move(edge);
        // Each probe's clock is its ninth channel. Group t = 1 with probe 1 gives 18 + 8 + 9 = 35.
        c.state_clock_channel = static_cast<uint16_t>(18 * t + 8 + (g->clock_probe == 1 ? 9 : 0));
      }
    }
  }
  c.sequence = "a_or_b";
  // The last group read is the one with the lowest channels; the flags of other groups are
  // dropped.
  c.generate_on_trigger = read.back().generate_on_trigger;
  return c;
}

std::optional<LegacyCaptureConfig> capture_config(const LegacyWorkspace& w) {
  // The section read from the file wins over a device blob when a record has both.
  if (w.zvk_config) return w.zvk_config;
  if (w.device_config.empty()) return std::nullopt;
  // This starting error is never returned: each case below either assigns r or leaves the
  // function.
  LResult<LegacyCaptureConfig> r = err(format_error(""));
  switch (w.family_code) {
    case 3: r = curlew_config(w.device_config); break;
    case 4: r = heron_config(w.device_config); break;
    case 5: r = osprey_config(w.device_config, w.channel_count); break;
    case 7: r = egret_config(w.device_config); break;
    case 8: r = plover_config(w.device_config); break;
    default: return std::nullopt;
  }
  // The error text is dropped here, so a damaged blob and an unknown family look the same to the
  // caller. Call the reader itself when the reason matters.
  if (!r) return std::nullopt;
  return std::move(*r);
}

}  // namespace quarvel::legacy
