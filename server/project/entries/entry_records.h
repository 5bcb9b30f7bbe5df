// The JSON entries of a workspace archive, one record each, and how their
// fields differ from the default reading rules. Members are named as their
// keys, in the order they are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <boost/describe/class.hpp>

#include "model/capture_request.h"
#include "model/file_origin.h"
#include "model/saved_records.h"
#include "protocol/record_notes.h"

namespace quarvel::project {

inline constexpr std::string_view kFormat = "quarvel-workspace";
inline constexpr std::uint32_t kFormatVersion = 1;

// What reading one JSON entry may take: its text is at most kJsonMaxBytes
// (archive_reader.h); the values built from it at most about this much.
inline constexpr std::size_t kJsonEntryBudget = std::size_t{16} << 20;
// The most elements each list of an entry may hold, by what it describes.
// The most channels a workspace file may describe: every per-channel list
// (and per-group or per-input list, which are shorter) is bounded by it.
inline constexpr std::size_t kMaxFileChannels = 4096;
// The markers and measures a workspace may keep in its file.
inline constexpr std::size_t kMaxFileMarkers = 16384;
inline constexpr std::size_t kMaxFileMeasures = 1024;
// A measure's quantities: the names it knows are far fewer.
inline constexpr std::size_t kMaxFileMeasureKinds = 256;
// Script instances of one entry (more than a workspace runs: those beyond
// its cap are left out with a line in its log), and values of one form.
inline constexpr std::size_t kMaxFileScripts = 4096;
inline constexpr std::size_t kMaxFileFormValues = 4096;

// manifest.json
struct Manifest {
  std::string format;
  std::uint32_t format_version = 0;
  std::string app_version;
  std::string created;  // local time of saving, RFC 3339; never parsed
  FileOrigin device;

  bool operator==(const Manifest&) const = default;
};
BOOST_DESCRIBE_STRUCT(Manifest, (), (format, format_version, app_version, created, device))

// capture.json
struct CaptureFile {
  std::uint64_t sample_rate = 0;
  std::int64_t total_samples = 0;
  std::int64_t last_sample = 0;
  std::optional<std::int64_t> trigger_sample;
  CaptureRequest request;
  std::uint32_t trigger_count = 0;
  std::vector<std::uint16_t> edited_channels;

  bool operator==(const CaptureFile&) const = default;
};
BOOST_DESCRIBE_STRUCT(CaptureFile, (),
                      (sample_rate, total_samples, last_sample, trigger_sample, request, trigger_count,
                       edited_channels))

// What a load uses when the archive has no capture.json.
inline CaptureFile default_capture_file() {
  CaptureFile f;
  f.sample_rate = 1;
  return f;
}

// decoders.json
struct DecodersFile {
  std::vector<ScriptInstance> instances;

  bool operator==(const DecodersFile&) const = default;
};
BOOST_DESCRIBE_STRUCT(DecodersFile, (), (instances))

// pattern.json
struct PatternFile {
  ScriptInstance instance;
  bool enabled = false;
  bool generate_on_trigger = false;

  bool operator==(const PatternFile&) const = default;
};
BOOST_DESCRIBE_STRUCT(PatternFile, (), (instance, enabled, generate_on_trigger))

// generation.json
struct GenerationFile {
  std::int64_t samples = 0;
  std::uint64_t sample_rate = 0;
  std::vector<std::uint16_t> channels;  // the generator dumps the archive holds
  std::vector<BuilderInstanceFile> builders;

  bool operator==(const GenerationFile&) const = default;
};
BOOST_DESCRIBE_STRUCT(GenerationFile, (), (samples, sample_rate, channels, builders))

// annotations.json
struct AnnotationsFile {
  std::vector<SavedMarker> markers;
  std::vector<SavedMeasure> measures;

  bool operator==(const AnnotationsFile&) const = default;
};
BOOST_DESCRIBE_STRUCT(AnnotationsFile, (), (markers, measures))

}  // namespace quarvel::project

namespace quarvel::wire {

QV_WIRE_NOTES(project::CaptureFile, defaulted(&T::request), defaulted(&T::trigger_count),
              defaulted(&T::edited_channels));

QV_WIRE_NOTES(SavedValue, default_none(&T::engineering_value));

QV_WIRE_NOTES(BuilderInstanceFile, inline_record(&T::instance), defaulted(&T::channels));

QV_WIRE_NOTES(project::GenerationFile, defaulted(&T::channels), defaulted(&T::builders));

QV_WIRE_NOTES(SavedMeasure, defaulted(&T::generator));

}  // namespace quarvel::wire
