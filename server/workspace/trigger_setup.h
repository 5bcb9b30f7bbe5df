// The internal trigger every hardware driver receives, made from the page's
// trigger request, and the trigger part of the capture description.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "protocol/records/trigger.h"

namespace quarvel {

struct TriggerStep {
  std::vector<uint8_t> cells;  // 1 "0", 2 "1", 3 "rise", 4 "fall", 0 no condition
  std::optional<double> t_min;
  std::optional<double> t_max;
  bool operator==(const TriggerStep&) const = default;
};

struct TriggerDef {
  struct None {
    bool operator==(const None&) const = default;
  };
  struct Edge {
    uint16_t channel = 0;
    bool rising = true;
    bool operator==(const Edge&) const = default;
  };
  struct Logic {
    std::vector<uint64_t> channels;
    bool operator==(const Logic&) const = default;
  };
  struct Pulse {
    uint16_t channel = 0;
    bool positive = true;
    std::optional<double> min_width;
    std::optional<double> max_width;
    bool operator==(const Pulse&) const = default;
  };
  struct Steps {
    std::vector<TriggerStep> steps;
    bool operator==(const Steps&) const = default;
  };
  struct Ext {
    bool rising = true;
    bool fifty_ohm = false;
    bool operator==(const Ext&) const = default;
  };
  std::variant<None, Edge, Logic, Pulse, Steps, Ext> kind;
  bool is_none() const { return std::holds_alternative<None>(kind); }
  bool operator==(const TriggerDef&) const = default;
};

struct TriggerSetup {
  TriggerDef a;
  TriggerDef b;
  uint8_t combination = 0;  // 0 either, 1 a_then_b, 2 b_then_a, 3 a_and_b
  bool operator==(const TriggerSetup&) const = default;
};

uint8_t step_cell_code(const std::string& text);
TriggerDef trigger_def_from_desc(const TriggerDefDesc& desc);
TriggerSetup trigger_def_from_request(const TriggerRequest& req);
// Removes every time constraint; true when there was one.
bool trim_state_mode(TriggerSetup& setup);

using ChannelNamer = std::function<std::string(uint32_t)>;
std::string describe_trigger_def(const TriggerDefDesc& desc, const ChannelNamer& name);
std::string describe_trigger(const TriggerRequest& req, const ChannelNamer& name);
bool desc_is_none(const TriggerDefDesc& d);

// A real as the capture description writes it: shortest round trip, always
// with a fraction part, exponent form below 1e-4 and from 1e16 on.
std::string debug_real(double v);

}  // namespace quarvel
