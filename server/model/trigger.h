// The trigger set-up of a capture as the page sends it, the workspace stores
// it and capture_config echoes it. Members are named as their wire keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quarvel {

// One step of a multi-step trigger definition: one condition text per device
// channel, and optional time limits in seconds.
struct TrigStepDesc {
  std::vector<std::string> cells;
  std::optional<double> t_min;
  std::optional<double> t_max;
};

// One trigger definition, tagged on the wire by `kind`.
struct TriggerDefDesc {
  struct None {};
  struct Edge {
    std::uint16_t channel = 0;
    std::string edge;
  };
  struct Logic {
    std::vector<std::uint16_t> channels;
  };
  struct Pulse {
    std::uint16_t channel = 0;
    std::string polarity;
    std::optional<double> min_width;
    std::optional<double> max_width;
  };
  struct Steps {
    std::vector<TrigStepDesc> steps;
  };
  struct Ext {
    std::string edge;
    std::string impedance;
  };
  std::variant<None, Edge, Logic, Pulse, Steps, Ext> kind;
};

struct TriggerRequest {
  TriggerDefDesc trig_a;
  TriggerDefDesc trig_b;
  std::string sequence;
  float position = 0;
  std::string mode;
};

}  // namespace quarvel
