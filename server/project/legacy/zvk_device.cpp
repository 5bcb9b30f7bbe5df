/*
 * Reads the device block that makes up the whole body of a format 3 file. read_zvk_device refuses
 * other device kinds early, then walks the block in file order, with helpers that either add to
 * the workspace or only move the reader past a part. Parts without a place in the record are still
 * parsed field by field, because their texts and lists have no fixed length. Any failed check ends
 * the read with that error.
 */
#include "project/legacy/zvk_device.h"

#include "project/legacy/capture_config.h"
#include "project/legacy/interface_state.h"
#include "project/legacy/trigger_programs.h"

namespace quarvel::legacy {
namespace {

constexpr uint32_t kSection = 0x12345678;

// Keeps id, value and engineering value; the other fields are read only to reach the next one.
// Used for decoders, signal builders and trigger scripts alike.
LResult<std::vector<LegacyScriptSetting>> read_zvk_script_settings(LegacyReader& r) {
  std::vector<LegacyScriptSetting> out;
  LEGACY_TRY(n, r.count32());
  for (uint32_t i = 0; i < n; ++i) {
    LEGACY_CHECK(r.version_byte({3}, "script setting"));
    LEGACY_CHECK(r.utf16_text());
    LEGACY_TRY(options, r.count32());
    for (uint32_t k = 0; k < options; ++k) LEGACY_CHECK(r.utf16_text());
    LEGACY_TRY(id, r.utf16_text());
    LEGACY_CHECK(r.utf16_text());
    LEGACY_CHECK(r.byte());
    LEGACY_TRY(value, r.utf16_text());
    LEGACY_CHECK(r.utf16_text());
    LEGACY_CHECK(r.utf16_text());
    LEGACY_TRY(eng, r.utf16_text());
    // Skips a setting without an id only now, after all its fields are consumed, so the next
    // setting starts in the right place. An empty engineering value is stored as none.
    if (id.empty()) continue;
    out.push_back({std::move(id), std::move(value), eng.empty() ? std::nullopt : std::optional(std::move(eng))});
  }
  return out;
}

// Each marker opens with its own section word, while the measurements share one ahead of their
// count.
LStatus read_zvk_annotations(LegacyReader& r, LegacyWorkspace& w) {
  LEGACY_TRY(markers, r.count32());
  for (uint32_t i = 0; i < markers; ++i) {
    LEGACY_CHECK(r.expect_section(0x11223344, "marker"));
    LEGACY_CHECK(r.version_byte({2}, "marker"));
    LegacyMarker m;
    LEGACY_TRY(kind, r.byte());
    LEGACY_TRY(id, r.u64());
    LEGACY_CHECK(r.utf16_text());
    LEGACY_TRY(sample, r.u64());
    m.kind = kind;
    m.id = id;
    m.sample = sample;
    w.markers.push_back(m);
  }
  LEGACY_CHECK(r.expect_section(kSection, "measurements"));
  LEGACY_CHECK(r.version_byte({2}, "measurements"));
  LEGACY_TRY(measures, r.count32());
  for (uint32_t i = 0; i < measures; ++i) {
    LEGACY_CHECK(r.version_byte({2}, "measurement"));
    LegacyMeasure m;
    LEGACY_TRY(channel, r.u32());
    LEGACY_TRY(ma, r.u64());
    LEGACY_TRY(mb, r.u64());
    m.channel = static_cast<uint16_t>(channel);
    m.marker_a = ma;
    m.marker_b = mb;
    LEGACY_TRY(n, r.count32());
    for (uint32_t k = 0; k < n; ++k) {
      LEGACY_CHECK(r.version_byte({3}, "computation"));
      LEGACY_CHECK(r.u64());
      LEGACY_TRY(code, r.byte());
      LEGACY_TRY(precision, r.byte());
      // The record has room for one precision, so the first computation's is kept: codes 9 and 4
      // with precisions 5 and 2 give kinds {9, 4} and precision 5.
      if (m.kinds.empty()) m.precision = precision;
      m.kinds.push_back(code);
    }
    w.measures.push_back(std::move(m));
  }
  return {};
}

LStatus read_zvk_decoders(LegacyReader& r, LegacyWorkspace& w) {
  LEGACY_CHECK(r.expect_section(kSection, "decoders"));
  LEGACY_CHECK(r.version_byte({1}, "decoders"));
  LEGACY_TRY(n, r.count32());
  for (uint32_t i = 0; i < n; ++i) {
    LEGACY_CHECK(r.version_byte({4}, "decoder"));
    LEGACY_TRY(settings, read_zvk_script_settings(r));
    LEGACY_CHECK(r.byte());
    LEGACY_CHECK(r.utf16_text());
    LEGACY_TRY(title, r.utf16_text());
    LEGACY_CHECK(r.u32());
    // The file name is left empty and the title is set even when it is empty, so an importer has
    // to find the script by title.
    w.decoders.push_back({std::string(), std::move(settings), std::move(title)});
  }
  return {};
}

LStatus read_zvk_signal_builders(LegacyReader& r, LegacyWorkspace& w) {
  LEGACY_CHECK(r.expect_section(kSection, "signal builders"));
  LEGACY_CHECK(r.version_byte({1}, "signal builders"));
  LEGACY_TRY(n, r.count32());
  for (uint32_t i = 0; i < n; ++i) {
    LEGACY_CHECK(r.version_byte({1}, "signal builder"));
    // The settings are parsed to get past them and then dropped; only the builder's name is kept.
    LEGACY_CHECK(read_zvk_script_settings(r));
    LEGACY_CHECK(r.utf16_text());
    LEGACY_TRY(name, r.utf16_text());
    LEGACY_CHECK(r.u32());
    LEGACY_CHECK(r.utf16_text());
    w.builders.push_back(std::move(name));
  }
  return {};
}

// Nothing of a bus is kept, but the walk must end exactly where the device key begins.
LStatus skip_buses(LegacyReader& r) {
  LEGACY_CHECK(r.expect_section(kSection, "buses"));
  LEGACY_CHECK(r.version_byte({1}, "buses"));
  LEGACY_TRY(n, r.count32());
  for (uint32_t i = 0; i < n; ++i) {
    LEGACY_CHECK(r.expect_section(kSection, "bus"));
    LEGACY_CHECK(r.version_byte({1}, "bus"));
    LEGACY_CHECK(r.utf16_text());
    LEGACY_CHECK(r.u32());
    LEGACY_CHECK(r.byte_array());
    LEGACY_CHECK(r.skip(2 + 11));
  }
  return {};
}

LStatus skip_trigger_script(LegacyReader& r) {
  LEGACY_CHECK(r.version_byte({2}, "trigger script"));
  LEGACY_CHECK(read_zvk_script_settings(r));
  return {};
}

LStatus skip_zvk_trigger_settings(LegacyReader& r) {
  LEGACY_CHECK(r.version_byte({2}, "trigger settings"));
  LEGACY_CHECK(r.byte());
  LEGACY_CHECK(r.u64());
  LEGACY_CHECK(r.byte());
  LEGACY_CHECK(r.skip(67 + 16));
  LEGACY_TRY(n, r.count32());
  // Widened to 64 bits before multiplying: 60,000,000 entries of 83 bytes are 4,980,000,000, which
  // would wrap in 32 bits.
  LEGACY_CHECK(r.skip(uint64_t{n} * (67 + 16)));
  LEGACY_CHECK(r.u32());
  LEGACY_CHECK(r.utf16_text());
  return r.skip(2);
}

// A program that does not parse, such as an empty array, gives none and does not fail the file.
std::optional<LegacyTriggerProgram> parse_program(const std::vector<uint8_t>& bytes) {
  auto p = read_zvk_trigger_program(bytes);
  if (!p) return std::nullopt;
  return std::move(*p);
}

}  // namespace

LResult<LegacyWorkspace> read_zvk_device(LegacyReader& r, const ReadOptions& o) {
  LegacyWorkspace w;
  // These three are set here and not read: the device kind accepted below is the only one this
  // layout opens.
  w.family_code = 4;
  w.model_code = 0;
  w.channel_count = 9;
  LEGACY_CHECK(r.version_word({0}, "device"));
  LEGACY_CHECK(r.expect_marker(0x44455649434501, "device"));
  LEGACY_TRY(kind, r.u32());
  // Decided before anything else of the block is read, so a refused kind gets its own text even if
  // the rest is cut off.
  if (kind == 2) return err(refusal(kPellorinText));
  if (kind == 3) return err(refusal(kOldCurlewText));
  if (kind != 4) return err(refusal(kNoDeviceText));
  LEGACY_CHECK(r.version_byte({4}, "zvk device"));
  LEGACY_CHECK(r.expect_text_marker("ZVKDEVICE-START"));
  LEGACY_CHECK(read_zvk_annotations(r, w));
  LEGACY_TRY(data, read_zvk_transition_store(r, o));
  w.stores = std::move(data.stores);
  w.sample_rate = data.sample_rate;
  w.end_sample = data.end_sample;
  LEGACY_TRY(config, read_zvk_config(r));
  w.zvk_config = std::move(config);
  // A second configuration follows the first. It is read to move past it and dropped, yet an error
  // in it still fails the file.
  LEGACY_CHECK(read_zvk_config(r));
  LEGACY_CHECK(read_zvk_decoders(r, w));
  LEGACY_CHECK(read_zvk_signal_builders(r, w));
  LEGACY_TRY(prog_a, r.byte_array());
  w.trigger_a = parse_program(prog_a);
  LEGACY_TRY(prog_b, r.byte_array());
  w.trigger_b = parse_program(prog_b);
  LEGACY_CHECK(skip_buses(r));
  LEGACY_TRY(key, r.utf16_text());
  w.device_key = std::move(key);
  LEGACY_CHECK(skip_trigger_script(r));
  LEGACY_CHECK(skip_trigger_script(r));
  LEGACY_CHECK(r.expect_text_marker("ZVKDEVICE-END"));
  // Two sets of trigger settings lie after the end marker. They are skipped, so the workspace
  // keeps its defaults for them.
  LEGACY_CHECK(skip_zvk_trigger_settings(r));
  LEGACY_CHECK(skip_zvk_trigger_settings(r));
  LEGACY_CHECK(r.expect_marker(0x44455649434510, "device"));
  // The flag is true for this layout and false for format 4.
  LEGACY_TRY(ui, read_interface_state(r, true));
  w.rows = std::move(ui.rows);
  w.view_offset = ui.view_offset;
  w.view_scale = ui.view_scale;
  return w;
}

}  // namespace quarvel::legacy
