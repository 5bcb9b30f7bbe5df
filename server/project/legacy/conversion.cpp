/*
 * Turns a decoded LegacyWorkspace, with an optional capture config, into the values a current
 * workspace holds. The device and rate functions work by fallback: each tries its most specific
 * source first and moves to a coarser one when that is absent or zero, and summarize combines
 * their results. capture_request chooses a trigger source for each of the two triggers and leaves
 * the trigger out when neither has one. convert_annotations renumbers the markers before it
 * rewrites the measures that refer to them.
 */
#include "project/legacy/conversion.h"

#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "device/demo_model.h"
#include "hw/model_table/device_family.h"
#include "project/legacy/legacy_codes.h"
#include "project/legacy/trigger_programs.h"

namespace quarvel::legacy {
namespace {

// An unlisted code gives an empty view, which device_name takes as the cue to try the family code.
std::string_view model_code_name(uint16_t code) {
  switch (code) {
    case 110: return "Curlew-1";
    case 120: return "Curlew-2";
    case 130: return "Curlew-3";
    case 140: return "Curlew-4";
    case 150: return "Plover";
    case 360: return "Heron";
    case 361: return "Egret";
    case 370: return "Heron-X";
    case 371: return "Egret-X";
    case 380: return "Heron-K";
    case 1018: return "Osprey-S";
    case 1036: return "Osprey-M";
    case 1054: return "Osprey-L";
    default: return {};
  }
}

std::string_view family_code_name(uint8_t code) {
  switch (code) {
    case 3: return "Curlew";
    case 4: return "Heron";
    case 5: return "Osprey";
    case 7: return "Egret";
    case 8: return "Plover";
    default: return "unknown device";
  }
}

// The demo model a key of the form <serial>-DEMO stands for.
const DemoModel* demo_model(std::string_view key) {
  constexpr std::string_view kSuffix = "-DEMO";
  if (key.size() < kSuffix.size() || !key.ends_with(kSuffix)) return nullptr;
  // The family comes from the serial part of the key, so "ABC-DEMO" yields null and summarize then
  // treats it as hardware.
  auto family = hw::family_from_serial(key);
  if (!family) return nullptr;
  std::string id(hw::model_id(*family, key));
  // The demo ids of these three models are looked up without the hyphen; other model ids go
  // through unchanged.
  if (id == "osprey-s") id = "ospreys";
  else if (id == "osprey-m") id = "ospreym";
  else if (id == "osprey-l") id = "ospreyl";
  return DemoModel::from_id(id);
}

// Folds only A to Z, independent of locale; bytes outside that range must match exactly.
bool equal_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string device_name(const LegacyWorkspace& w) {
  // A serial that names a family wins over the stored codes, which serve only as a fallback, the
  // model code before the family code. For example, key "ABC-DEMO" with model code 361 gives
  // "Egret".
  if (auto family = hw::family_from_serial(w.device_key)) return std::string(hw::display_name(*family, w.device_key));
  std::string_view m = model_code_name(w.model_code);
  return std::string(m.empty() ? family_code_name(w.family_code) : m);
}

uint64_t default_sample_rate(std::string_view key) {
  auto family = hw::family_from_serial(key);
  // An unknown device gets 1 rather than 0, so the result is always positive.
  if (!family) return 1;
  switch (*family) {
    case hw::DeviceFamily::egret:
    case hw::DeviceFamily::plover: return 250000000;
    case hw::DeviceFamily::heron: return 200000000;
    case hw::DeviceFamily::osprey: return 1000000000;
    case hw::DeviceFamily::curlew: {
      // Only the first seven characters count, so "1003050xyz" gives 50000000. A shorter key is
      // taken whole and ends up at the 200000000 fallback.
      const std::string_view p = key.substr(0, 7);
      if (p == "1003020") return 25000000;
      if (p == "1003050") return 50000000;
      if (p == "1003100") return 100000000;
      return 200000000;
    }
  }
  return 1;
}

uint64_t sample_rate(const LegacyWorkspace& w, const std::optional<LegacyCaptureConfig>& c) {
  // Zero means "not recorded" in both the config and the workspace.
  if (c && c->sample_rate > 0) return c->sample_rate;
  if (w.sample_rate > 0) return w.sample_rate;
  return default_sample_rate(w.device_key);
}

int64_t sample_count(const LegacyWorkspace& w, const std::optional<LegacyCaptureConfig>& c) {
  // A zero or negative count in the config falls back to end_sample, which is passed on as it
  // stands.
  return c && c->samples > 0 ? c->samples : w.end_sample;
}

OpenedSummary summarize(const LegacyWorkspace& w, const std::optional<LegacyCaptureConfig>& c) {
  OpenedSummary s;
  // A demo origin takes its key and name from the demo model and leaves the serial unset. All
  // other keys get the "hw:" prefix and keep the whole key as serial.
  if (const DemoModel* demo = demo_model(w.device_key)) {
    s.origin.device_key = std::string(demo->id);
    s.origin.device_name = std::string(demo->display_name);
  } else {
    s.origin.device_key = "hw:" + w.device_key;
    s.origin.device_name = fmt::format("{} (sn {})", device_name(w), w.device_key);
    s.origin.serial = w.device_key;
  }
  s.channel_count = w.channel_count;
  s.sample_rate = sample_rate(w, c);
  s.samples = sample_count(w, c);
  return s;
}

CaptureRequest capture_request(const LegacyWorkspace& w, const std::optional<LegacyCaptureConfig>& c) {
  CaptureRequest r;
  // Without a config the request keeps its defaults, and triggers stored in the workspace are not
  // converted. The code below relies on c being present.
  if (!c) return r;
  // An infinite level (a huge double in the file) is no voltage either.
  for (float v : c->logic_levels) r.logic_levels.push_back(std::isfinite(v) && v > 0 ? v : 3.3f);
  r.pulls = c->pulls;
  r.industrial = c->industrial;
  // The presence of a state edge alone decides the mode; the clock channel is copied only along
  // with it.
  if (c->state_edge) {
    r.mode = "state";
    r.state_edge = c->state_edge;
    r.state_clock_channel = c->state_clock_channel;
  } else {
    r.mode = "timing";
  }
  // A trigger program takes precedence over the settings block of the same trigger, and the two
  // triggers choose independently.
  TriggerDefDesc a = w.trigger_a ? convert_trigger_program(*w.trigger_a, w.channel_count, c->ext_50ohm)
                                 : convert_trigger_settings(w.trigger_settings_a, w.channel_count, c->ext_50ohm);
  TriggerDefDesc b = w.trigger_b ? convert_trigger_program(*w.trigger_b, w.channel_count, c->ext_50ohm)
                                 : convert_trigger_settings(w.trigger_settings_b, w.channel_count, c->ext_50ohm);
  const auto is_none = [](const TriggerDefDesc& t) { return std::holds_alternative<TriggerDefDesc::None>(t.kind); };
  // With both triggers none the request has no trigger at all, so sequence, position and mode are
  // dropped. If just one is none, both are still carried.
  if (is_none(a) && is_none(b)) return r;
  TriggerRequest t;
  t.trig_a = std::move(a);
  t.trig_b = std::move(b);
  t.sequence = c->sequence;
  // Limits the position to 0 through 0.9: 0.95 becomes 0.9, -0.2 becomes 0, and NaN fails both
  // comparisons and also becomes 0.
  t.position = c->position > 0.9f ? 0.9f : c->position > 0 ? c->position : 0.0f;
  t.mode = w.normal_mode ? "normal" : "single";
  r.trigger = std::move(t);
  return r;
}

ConvertedAnnotations convert_annotations(const LegacyWorkspace& w) {
  ConvertedAnnotations out;
  // Old ids are kept in two maps so that an id used by both a trigger and a user marker can be
  // resolved in favour of the trigger.
  std::unordered_map<uint64_t, int64_t> trigger_ids, user_ids;
  uint32_t next = 1;
  for (const LegacyMarker& m : w.markers) {
    if (m.kind == 1) {
      // Every trigger marker maps to the same new id, but only the first in the list sets the
      // trigger sample.
      trigger_ids.emplace(m.id, kTriggerId);
      if (!out.trigger_sample) out.trigger_sample = m.sample;
    } else if (m.kind == 0) {
      // For a repeated old id, emplace keeps the first new number, so measures refer to the first
      // marker; the later one is still added under its own number. Markers of kinds other than 0
      // and 1 get no id.
      user_ids.emplace(m.id, next);
      out.markers.push_back({next, m.sample});
      ++next;
    }
  }
  const auto resolve = [&](uint64_t old) -> std::optional<int64_t> {
    if (trigger_ids.count(old)) return kTriggerId;
    if (auto it = user_ids.find(old); it != user_ids.end()) return it->second;
    return std::nullopt;
  };
  uint32_t id = 0;
  for (const LegacyMeasure& m : w.measures) {
    // Counting before the drop check leaves gaps: if the second of three measures is dropped, the
    // others keep ids 1 and 3.
    ++id;
    auto a = resolve(m.marker_a);
    auto b = resolve(m.marker_b);
    // A measure needs both ends; one that refers to an unknown marker is counted and left out.
    if (!a || !b) {
      ++out.dropped_measures;
      continue;
    }
    out.measures.push_back({id, measure_kind_names(m.kinds), m.channel, *a, *b, m.precision});
  }
  return out;
}

std::optional<std::string> find_library_script(const std::optional<std::vector<LibraryScript>>& index,
                                               const LegacyScriptInstance& instance) {
  if (!instance.title) {
    // A bare name inside the library folder, never a way out of it.
    const std::string& f = instance.file_name;
    // The explicit length 3 makes the NUL character part of the search set; built from the bare
    // literal, the view would end before it.
    if (f.empty() || f == "." || f == ".." || f.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
      return std::nullopt;
    return f;
  }
  // A titled instance depends on the index and does not fall back to its own file name when the
  // index is absent or has no match.
  if (!index) return std::nullopt;
  for (const LibraryScript& s : *index)
    if (equal_ascii_nocase(s.name, *instance.title)) return s.file_name;
  return std::nullopt;
}

}  // namespace quarvel::legacy
