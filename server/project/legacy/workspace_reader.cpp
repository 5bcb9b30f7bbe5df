/*
 * Reads a workspace file from its first byte into one LegacyWorkspace. read_workspace checks the
 * header words in file order and hands the reader to the layout that the file version selects. For
 * format 4, the width of size fields is found by trial before the body is read. The body is
 * sequential, so each part must be consumed in full for the next to start at the right place.
 */
#include "project/legacy/workspace_reader.h"

#include <cstring>

#include <fmt/format.h>

#include "project/legacy/content_blocks.h"
#include "project/legacy/interface_state.h"
#include "project/legacy/trigger_programs.h"
#include "project/legacy/zvk_device.h"

namespace quarvel::legacy {
namespace {

constexpr uint64_t kDeviceMarker = 0x44657601;

// Moves the reader and does not put it back; the caller seeks. A failed read counts as no match,
// not as an error of the file.
bool device_header_matches(LegacyReader& r) {
  if (!r.utf8_text()) return false;
  auto v = r.u32();
  if (!v || (*v != 2 && *v != 3)) return false;
  auto m = r.u64();
  return m && *m == kDeviceMarker;
}

// A program that does not parse becomes none, so the rest of the workspace still opens.
std::optional<LegacyTriggerProgram> parse_workspace_program(const std::vector<uint8_t>& bytes) {
  auto p = read_trigger_program(bytes);
  if (!p) return std::nullopt;
  return std::move(*p);
}

LResult<LegacyWorkspace> read_format4(LegacyReader& r, const ReadOptions& o) {
  LegacyWorkspace w;
  LEGACY_CHECK(probe_size_width(r));
  LEGACY_TRY(key, r.utf8_text());
  w.device_key = std::move(key);
  LEGACY_TRY(device_version, r.version_word({2, 3}, "device"));
  LEGACY_CHECK(r.expect_marker(kDeviceMarker, "device"));
  LEGACY_TRY(family, r.byte());
  LEGACY_TRY(model, r.u16());
  LEGACY_TRY(channels, r.count());
  w.family_code = family;
  w.model_code = model;
  w.channel_count = channels;
  LEGACY_TRY(data, read_transition_store(r, o));
  w.stores = std::move(data.stores);
  w.sample_rate = data.sample_rate;
  w.end_sample = data.end_sample;
  LEGACY_TRY(ta, read_trigger_settings(r));
  LEGACY_TRY(tb, read_trigger_settings(r));
  w.trigger_settings_a = std::move(ta);
  w.trigger_settings_b = std::move(tb);
  LEGACY_TRY(ann, read_annotations(r));
  w.markers = std::move(ann.markers);
  w.measures = std::move(ann.measures);
  LEGACY_TRY(scripts, read_scripts(r));
  w.decoders = std::move(scripts.decoders);
  w.builders = std::move(scripts.builders);
  w.pattern = std::move(scripts.pattern);
  // Only version 3 holds this byte; reading it for version 2 would shift everything after it.
  if (device_version == 3) {
    LEGACY_TRY(mode, r.byte());
    w.normal_mode = mode == 1;
  }
  LEGACY_TRY(strings, read_device_strings(r));
  // With four or more strings the first two are programs and the third is the configuration. With
  // one to three, the first is the configuration and there are no programs.
  if (strings.size() >= 4) {
    w.trigger_a = parse_workspace_program(strings[0]);
    w.trigger_b = parse_workspace_program(strings[1]);
    w.device_config = std::move(strings[2]);
  } else if (!strings.empty()) {
    w.device_config = std::move(strings[0]);
  }
  LEGACY_TRY(ui, read_interface_state(r, false));
  w.rows = std::move(ui.rows);
  w.view_offset = ui.view_offset;
  w.view_scale = ui.view_scale;
  return w;
}

}  // namespace

// Tries wide, then narrow, and leaves the reader where it began with the chosen width set.
LStatus probe_size_width(LegacyReader& r) {
  const uint64_t at = r.position();
  r.set_size_width(SizeWidth::wide);
  const bool wide = device_header_matches(r);
  LEGACY_CHECK(r.seek(at));
  if (wide) return {};
  r.set_size_width(SizeWidth::narrow);
  const bool narrow = device_header_matches(r);
  LEGACY_CHECK(r.seek(at));
  // When neither fits, wide is restored, so the real read reports its error in wide terms.
  if (!narrow) r.set_size_width(SizeWidth::wide);
  return {};
}

LResult<LegacyWorkspace> read_workspace(LegacyReader& r, const ReadOptions& o) {
  uint8_t magic[8];
  LEGACY_CHECK(r.read_exact(magic));
  if (std::memcmp(magic, kMagic.data(), 8) != 0) return err(refusal(kNotWorkspaceText));
  LEGACY_TRY(file_version, r.u32());
  // Signed, so a stored 0xFFFFFFFF is reported as version -1.
  const auto fv = static_cast<int32_t>(file_version);
  if (fv == 1 || fv == 2) return err(refusal(kTooOldText));
  if (fv != 3 && fv != 4) return err(format_error(fmt::format("file version {}", fv)));
  LEGACY_TRY(header_magic, r.u32());
  if (header_magic != 0xA0B0C0D0u) return err(format_error(fmt::format("workspace magic {}", hex_word(header_magic))));
  LEGACY_TRY(ws_version, r.u32());
  // The two versions go in pairs: 3 with 7, and 4 with 8.
  if (ws_version != (fv == 3 ? 7u : 8u)) return err(format_error(fmt::format("workspace version {}", ws_version)));
  if (fv == 3) return read_zvk_device(r, o);
  return read_format4(r, o);
}

}  // namespace quarvel::legacy
