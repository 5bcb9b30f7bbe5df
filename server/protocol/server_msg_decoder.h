// Messages about decoder instances, the pattern generator and signal
// generation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarvel {

enum class BuilderStatus : std::uint8_t { building, built, error };
enum class PatternPreviewStatus : std::uint8_t { started, done, error };

struct DecoderInstanceInfo {
  std::uint32_t instance_id = 0;
  std::string file_name;
  std::string name;
};

// One virtual analog channel of a decoder instance; the four value and
// position fields are none while it holds no sample.
struct VacInfo {
  std::int64_t vac_id = 0;
  std::string unit;
  std::string color;
  std::string label;
  std::uint8_t size = 0;
  std::optional<double> min;
  std::optional<double> max;
  std::optional<std::int64_t> first_sample;
  std::optional<std::int64_t> last_sample;
};

struct PatternGeneratorInfo {
  std::uint32_t instance_id = 0;
  std::string file_name;
  std::string name;
  bool enabled = false;
  bool pausable = false;
  bool paused = false;
};

struct GenerationChannelInfo {
  std::uint16_t channel = 0;
  std::int64_t last_sample = 0;
};

struct BuilderInstanceInfo {
  std::uint32_t instance_id = 0;
  std::string file_name;
  std::string name;
  std::vector<std::uint16_t> channels;
  BuilderStatus status = BuilderStatus::building;
  std::optional<std::string> error;
};

}  // namespace quarvel

namespace quarvel::server_msg {

// The answer shared by the add and update requests of decoders, pattern
// generators and signal builders: exactly one of error and instance_name.
struct InstanceResult {
  std::uint32_t id = 0;
  std::optional<std::string> error;
  std::optional<std::string> instance_name;
};
struct AddDecoderResult : InstanceResult {};
struct AddPatternResult : InstanceResult {};
struct AddBuilderResult : InstanceResult {};

struct Decoders {
  std::vector<DecoderInstanceInfo> decoders;
};

struct Vacs {
  std::uint32_t id = 0;
  std::uint32_t instance_id = 0;
  std::vector<VacInfo> vacs;
};

struct DecodeProgress {
  std::uint32_t instance_id = 0;
  std::uint8_t progress = 0;  // percent
  std::uint64_t items = 0;
  std::uint64_t sub_items = 0;
  bool done = false;
};

struct PatternGenerator {
  std::optional<PatternGeneratorInfo> generator;
  bool generate_on_trigger = false;
};

struct Generation {
  std::int64_t samples = 0;
  std::uint64_t sample_rate = 0;
  std::uint64_t data_gen = 0;
  std::vector<GenerationChannelInfo> channels;
  std::vector<BuilderInstanceInfo> builders;
};

struct PatternPreview {
  PatternPreviewStatus status = PatternPreviewStatus::started;
  std::optional<std::string> error;
  std::vector<std::string> logs;
};

}  // namespace quarvel::server_msg
