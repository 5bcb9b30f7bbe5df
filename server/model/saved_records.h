// The records a workspace file keeps of scripts and annotations: a
// configured use of a script with its form values, a signal builder with its
// output channels, and the markers and measures. Members are named as their
// keys in the file, in file order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/describe/class.hpp>

namespace quarvel {

// One value of a script's configuration form; the same keys as GuiValue.
struct SavedValue {
  std::string id;
  std::string value;
  std::optional<std::string> engineering_value;

  bool operator==(const SavedValue&) const = default;
};
BOOST_DESCRIBE_STRUCT(SavedValue, (), (id, value, engineering_value))

struct ScriptInstance {
  std::string file_name;       // a bare name in the script library folder
  std::string script_version;  // VERSION of the script's header when saved
  std::string name;
  std::vector<SavedValue> values;

  bool operator==(const ScriptInstance&) const = default;
};
BOOST_DESCRIBE_STRUCT(ScriptInstance, (), (file_name, script_version, name, values))

// A signal builder: the script instance's keys and its output channels side
// by side in one object.
struct BuilderInstanceFile {
  ScriptInstance instance;
  std::vector<std::uint16_t> channels;

  bool operator==(const BuilderInstanceFile&) const = default;
};
BOOST_DESCRIBE_STRUCT(BuilderInstanceFile, (), (instance, channels))

struct SavedMarker {
  std::uint32_t id = 0;
  std::int64_t sample = 0;

  bool operator==(const SavedMarker&) const = default;
};
BOOST_DESCRIBE_STRUCT(SavedMarker, (), (id, sample))

struct SavedMeasure {
  std::uint32_t id = 0;
  std::string kind;
  std::uint16_t channel = 0;
  bool generator = false;  // written only when set
  std::uint32_t marker_a = 0;  // 4294967295: the trigger marker
  std::uint32_t marker_b = 0;
  std::vector<std::string> kinds;
  std::uint8_t time_precision = 0;
  std::uint8_t freq_precision = 0;

  bool operator==(const SavedMeasure&) const = default;
};
BOOST_DESCRIBE_STRUCT(SavedMeasure, (),
                      (id, kind, channel, generator, marker_a, marker_b, kinds, time_precision, freq_precision))

}  // namespace quarvel
