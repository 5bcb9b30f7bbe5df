// What the older-file reader yields: one record of plain values per file,
// whichever of the two layouts it had.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/industrial_desc.h"
#include "trs/trs_store.h"

namespace quarvel::legacy {

// An empty time limit is different from a limit of 0, so test for presence before using the value.
struct LegacyStep {
  std::optional<double> t_min;
  std::optional<double> t_max;
  std::vector<uint8_t> cells;  // one code (0 to 7) per channel

  // Limits compare as exact doubles, without a tolerance; a NaN limit makes a step unequal even to
  // itself.
  bool operator==(const LegacyStep&) const = default;
};

struct LegacyTriggerProgram {
  std::vector<LegacyStep> steps;
  uint8_t kind = 11;  // 0 to 11; 11 is no trigger

  bool operator==(const LegacyTriggerProgram&) const = default;
};

// The single step and the list are separate values, and either can be empty while the other is
// filled.
struct LegacyTriggerSettings {
  std::optional<LegacyStep> step;
  std::vector<LegacyStep> steps;
  uint64_t mask = 0;
  uint8_t kind = 99;
  uint8_t channel = 255;

  bool operator==(const LegacyTriggerSettings&) const = default;
};

struct LegacyMarker {
  uint64_t id = 0;
  uint64_t sample = 0;
  uint8_t kind = 0;  // 1 the trigger marker, 0 a user marker

  bool operator==(const LegacyMarker&) const = default;
};

// There is one precision for the whole measure, although the fixture files store one beside each
// computation's kind code, so this record cannot hold differing precisions.
struct LegacyMeasure {
  std::vector<uint8_t> kinds;  // one kind code per computation
  uint64_t marker_a = 0;
  uint64_t marker_b = 0;
  uint16_t channel = 0;
  uint8_t precision = 3;

  bool operator==(const LegacyMeasure&) const = default;
};

struct LegacyScriptSetting {
  std::string id;
  std::string value;
  // Empty when there is no such text, which equality treats as different from an empty string.
  std::optional<std::string> engineering_value;

  bool operator==(const LegacyScriptSetting&) const = default;
};

struct LegacyScriptInstance {
  std::string file_name;
  std::vector<LegacyScriptSetting> settings;
  std::optional<std::string> title;

  bool operator==(const LegacyScriptInstance&) const = default;
};

struct LegacyRow {
  std::string name;
  int64_t channel = 0;
  bool visible = true;
  uint8_t kind = 0;  // 0 a row showing one capture channel

  bool operator==(const LegacyRow&) const = default;
};

// The state clock channel and edge are separate optionals; nothing in the type makes them present
// together, so check each one.
struct LegacyCaptureConfig {
  std::vector<float> logic_levels;
  std::vector<std::string> pulls;
  std::vector<IndustrialDesc> industrial;
  std::optional<std::string> state_edge;
  std::string sequence;
  uint64_t sample_rate = 0;
  int64_t samples = 0;
  std::optional<uint16_t> state_clock_channel;
  float position = 0;
  bool ext_50ohm = false;
  bool generate_on_trigger = false;

  bool operator==(const LegacyCaptureConfig&) const = default;
};

// Gathers the content of either layout in one record. The format-3 fixture writes no trigger
// settings block and the format-4 fixture no zvk configuration, so code using the record has to
// cope with default or empty members. It has no equality operator, unlike the other records here,
// so compare it member by member.
struct LegacyWorkspace {
  std::string device_key;
  uint8_t family_code = 0;
  uint16_t model_code = 0;
  uint64_t channel_count = 0;
  std::vector<TrsStoreRef> stores;
  uint64_t sample_rate = 0;
  int64_t end_sample = 0;
  LegacyTriggerSettings trigger_settings_a;
  LegacyTriggerSettings trigger_settings_b;
  std::optional<LegacyTriggerProgram> trigger_a;
  std::optional<LegacyTriggerProgram> trigger_b;
  std::vector<uint8_t> device_config;
  std::optional<LegacyCaptureConfig> zvk_config;
  std::vector<LegacyMarker> markers;
  std::vector<LegacyMeasure> measures;
  std::vector<LegacyScriptInstance> decoders;
  std::vector<std::string> builders;
  std::optional<LegacyScriptInstance> pattern;
  bool normal_mode = false;
  std::vector<LegacyRow> rows;
  int64_t view_offset = 0;
  // Stays 0 unless set, so test it before dividing by it.
  double view_scale = 0;
};

}  // namespace quarvel::legacy
