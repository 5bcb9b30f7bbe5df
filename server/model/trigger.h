// The trigger set-up of a capture as the page sends it, the workspace stores
// it and capture_config echoes it. Members are named as their wire keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/describe/class.hpp>

namespace quarvel {

// One step of a multi-step trigger definition: one condition text per device
// channel, and optional time limits in seconds.
struct TrigStepDesc {
  std::vector<std::string> cells;
  std::optional<double> t_min;
  std::optional<double> t_max;

  bool operator==(const TrigStepDesc&) const = default;
};
BOOST_DESCRIBE_STRUCT(TrigStepDesc, (), (cells, t_min, t_max))

// One trigger definition, tagged on the wire by `kind`.
struct TriggerDefDesc {
  struct None {
    bool operator==(const None&) const = default;
  };
  struct Edge {
    std::uint16_t channel = 0;
    std::string edge;

    bool operator==(const Edge&) const = default;
  };
  struct Logic {
    std::vector<std::uint16_t> channels;

    bool operator==(const Logic&) const = default;
  };
  struct Pulse {
    std::uint16_t channel = 0;
    std::string polarity;
    std::optional<double> min_width;
    std::optional<double> max_width;

    bool operator==(const Pulse&) const = default;
  };
  struct Steps {
    std::vector<TrigStepDesc> steps;

    bool operator==(const Steps&) const = default;
  };
  struct Ext {
    std::string edge;
    std::string impedance;

    bool operator==(const Ext&) const = default;
  };
  std::variant<None, Edge, Logic, Pulse, Steps, Ext> kind;

  bool operator==(const TriggerDefDesc&) const = default;
};
BOOST_DESCRIBE_STRUCT(TriggerDefDesc::None, (), ())
BOOST_DESCRIBE_STRUCT(TriggerDefDesc::Edge, (), (channel, edge))
BOOST_DESCRIBE_STRUCT(TriggerDefDesc::Logic, (), (channels))
BOOST_DESCRIBE_STRUCT(TriggerDefDesc::Pulse, (), (channel, polarity, min_width, max_width))
BOOST_DESCRIBE_STRUCT(TriggerDefDesc::Steps, (), (steps))
BOOST_DESCRIBE_STRUCT(TriggerDefDesc::Ext, (), (edge, impedance))
BOOST_DESCRIBE_STRUCT(TriggerDefDesc, (), (kind))

struct TriggerRequest {
  TriggerDefDesc trig_a;
  TriggerDefDesc trig_b;
  std::string sequence;
  float position = 0;
  std::string mode;

  bool operator==(const TriggerRequest&) const = default;
};
BOOST_DESCRIBE_STRUCT(TriggerRequest, (), (trig_a, trig_b, sequence, position, mode))

}  // namespace quarvel
