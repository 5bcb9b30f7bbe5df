/*
 * Reads the trigger, annotation, script and device blocks from a LegacyReader into plain records.
 * The blocks follow one another in the stream, so fields that are not kept are still read, to
 * leave the reader at the start of whatever comes next. Versions and markers are checked on the
 * way, and a mismatch or failed read ends the block with an error. Trigger steps are the
 * exception: they arrive as sized byte strings, so one that does not parse is dropped without
 * disturbing the stream.
 */
#include "project/legacy/content_blocks.h"

#include "project/legacy/blob_cursor.h"
#include "project/legacy/trigger_programs.h"

namespace quarvel::legacy {
namespace {

// Turns a parse error into none. The cursor sees only this step's bytes, so a bad step cannot move
// the outer reader. Bytes left after the step are not checked.
std::optional<LegacyStep> parse_step(std::span<const uint8_t> bytes) {
  BlobCursor c(bytes);
  auto s = read_trigger_step(c);
  if (!s) return std::nullopt;
  return std::move(*s);
}

}  // namespace

// Accepts both separators whatever the platform, since the stored path may come from another one.
// "C:\scripts\i2c.js" gives "i2c.js", a path without a separator comes back whole, and "dir/"
// gives an empty name.
std::string base_name(std::string_view path) {
  const size_t at = path.find_last_of("/\\");
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

LResult<LegacyTriggerSettings> read_trigger_settings(LegacyReader& r) {
  LegacyTriggerSettings s;
  LEGACY_CHECK(r.version_byte({3}, "trigger settings"));
  LEGACY_TRY(kind, r.byte());
  LEGACY_TRY(mask, r.u64());
  LEGACY_TRY(channel, r.byte());
  s.kind = kind;
  s.mask = mask;
  s.channel = channel;
  LEGACY_TRY(step, r.byte_string());
  s.step = parse_step(step);
  LEGACY_TRY(n, r.count32());
  for (uint32_t i = 0; i < n; ++i) {
    LEGACY_TRY(bytes, r.byte_string());
    // Steps that do not parse are left out, so an index in s.steps can be lower than the stored
    // one.
    if (auto st = parse_step(bytes)) s.steps.push_back(std::move(*st));
  }
  LEGACY_CHECK(r.u32());
  LEGACY_CHECK(r.utf16_text());
  LEGACY_CHECK(r.flag());
  LEGACY_CHECK(r.flag());
  return s;
}

LResult<Annotations> read_annotations(LegacyReader& r) {
  Annotations a;
  LEGACY_CHECK(r.version_byte({0}, "annotations"));
  LEGACY_CHECK(r.version_byte({0}, "markers"));
  LEGACY_TRY(markers, r.count());
  for (uint64_t i = 0; i < markers; ++i) {
    LEGACY_CHECK(r.version_byte({3}, "marker"));
    LegacyMarker m;
    LEGACY_TRY(id, r.u64());
    LEGACY_TRY(sample, r.u64());
    LEGACY_CHECK(r.utf8_text());
    LEGACY_TRY(kind, r.byte());
    m.id = id;
    m.sample = sample;
    m.kind = kind;
    a.markers.push_back(m);
  }
  LEGACY_CHECK(r.u64());
  LEGACY_CHECK(r.u64());
  LEGACY_CHECK(r.version_byte({3}, "measurements"));
  LEGACY_TRY(measures, r.count());
  for (uint64_t i = 0; i < measures; ++i) {
    LEGACY_CHECK(r.version_byte({3}, "measurement"));
    LegacyMeasure m;
    LEGACY_TRY(channel, r.sized());
    LEGACY_TRY(ma, r.u64());
    LEGACY_TRY(mb, r.u64());
    LEGACY_CHECK(r.u64());
    // Keeps the low 16 bits of the channel: 0x10005 becomes 5.
    m.channel = static_cast<uint16_t>(channel);
    m.marker_a = ma;
    m.marker_b = mb;
    LEGACY_TRY(n, r.count());
    for (uint64_t k = 0; k < n; ++k) {
      LEGACY_CHECK(r.version_byte({0}, "computation"));
      LEGACY_TRY(code, r.byte());
      LEGACY_TRY(precision, r.byte());
      // A measure has one precision but each computation stores its own. The first one counts, so
      // this test must come before the push_back below. Without computations the default stays.
      if (m.kinds.empty()) m.precision = precision;
      m.kinds.push_back(code);
    }
    a.measures.push_back(std::move(m));
  }
  return a;
}

LResult<std::vector<LegacyScriptSetting>> read_script_settings(LegacyReader& r) {
  std::vector<LegacyScriptSetting> out;
  LEGACY_CHECK(r.version_word({0}, "script settings"));
  LEGACY_TRY(n, r.count());
  for (uint64_t i = 0; i < n; ++i) {
    LEGACY_TRY(v, r.version_word({0, 1}, "script setting"));
    LEGACY_CHECK(r.utf16_text());
    LEGACY_TRY(id, r.utf16_text());
    LEGACY_CHECK(r.utf16_text());
    LEGACY_CHECK(r.byte());
    LEGACY_TRY(options, r.count());
    for (uint64_t k = 0; k < options; ++k) LEGACY_CHECK(r.utf16_text());
    LEGACY_TRY(value, r.utf16_text());
    LEGACY_CHECK(r.utf16_text());
    LEGACY_TRY(eng, r.utf16_text());
    LEGACY_CHECK(r.utf16_text());
    LEGACY_CHECK(r.utf16_text());
    // The version is stored per setting, and version 1 ends with four more bytes.
    if (v == 1) LEGACY_CHECK(r.u32());
    // Settings without an id are dropped only after all their fields have been read; leaving the
    // loop body earlier would put the next setting out of step.
    if (id.empty()) continue;
    out.push_back({std::move(id), std::move(value), eng.empty() ? std::nullopt : std::optional(std::move(eng))});
  }
  return out;
}

LResult<std::vector<LegacyScriptInstance>> read_script_instances(LegacyReader& r) {
  std::vector<LegacyScriptInstance> out;
  LEGACY_TRY(n, r.count());
  for (uint64_t i = 0; i < n; ++i) {
    LEGACY_TRY(path, r.utf16_text());
    LEGACY_TRY(v, r.version_word({0, 1, 2}, "script instance"));
    LEGACY_TRY(settings, read_script_settings(r));
    // The versions add up: 1 appends a text, and 2 appends that text and then a list of text
    // pairs.
    if (v >= 1) LEGACY_CHECK(r.utf16_text());
    if (v == 2) {
      LEGACY_TRY(pairs, r.count32());
      for (uint32_t k = 0; k < pairs; ++k) {
        LEGACY_CHECK(r.utf16_text());
        LEGACY_CHECK(r.utf16_text());
      }
    }
    // Only the file name survives from the stored path, and the title is left unset.
    out.push_back({base_name(path), std::move(settings), std::nullopt});
  }
  return out;
}

LResult<Scripts> read_scripts(LegacyReader& r) {
  Scripts s;
  LEGACY_TRY(version, r.version_word({0, 1}, "scripts"));
  LEGACY_CHECK(r.expect_marker(0x53637201, "scripts"));
  LEGACY_TRY(decoders, read_script_instances(r));
  s.decoders = std::move(decoders);
  LEGACY_TRY(builders, read_script_instances(r));
  // Builders keep just their file names; their settings are read and dropped.
  for (auto& b : builders) s.builders.push_back(std::move(b.file_name));
  LEGACY_TRY(patterns, read_script_instances(r));
  // Several pattern scripts may be stored, but only the first is kept.
  if (!patterns.empty()) s.pattern = std::move(patterns.front());
  // Version 1 adds groups of settings that no field of Scripts holds. They are still parsed,
  // because the end marker below can be found only by reading through them.
  if (version == 1) {
    LEGACY_TRY(groups, r.count());
    for (uint64_t g = 0; g < groups; ++g) {
      LEGACY_TRY(items, r.count());
      for (uint64_t i = 0; i < items; ++i) {
        LEGACY_CHECK(read_script_settings(r));
        LEGACY_CHECK(r.byte());
      }
    }
  }
  LEGACY_CHECK(r.expect_marker(0x53637210, "scripts"));
  return s;
}

LResult<std::vector<std::vector<uint8_t>>> read_device_strings(LegacyReader& r) {
  std::vector<std::vector<uint8_t>> out;
  for (;;) {
    // The strings have no count in front, so each turn reads eight bytes to see whether they are
    // the end marker. If not, they belong to the next string, and the reader goes back to `at` to
    // read it whole.
    const uint64_t at = r.position();
    LEGACY_TRY(word, r.u64());
    if (word == kDeviceEndMarker) return out;
    LEGACY_CHECK(r.seek(at));
    LEGACY_TRY(bytes, r.byte_string());
    out.push_back(std::move(bytes));
    // Tested after the push, so eight strings followed by the marker pass and a ninth fails. This
    // bounds the loop on data where the marker never comes.
    if (out.size() > kMaxDeviceStrings) return err(format_error("the device block does not end"));
  }
}

}  // namespace quarvel::legacy
