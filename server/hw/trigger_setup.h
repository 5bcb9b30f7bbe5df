// The internal trigger of one capture, as every hardware driver receives it
// in its capture settings.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace quarvel {

struct TriggerStep {
  // Code 0 is also what a value-initialized byte holds, so cells added by a plain resize carry no
  // condition.
  std::vector<uint8_t> cells;  // 1 "0", 2 "1", 3 "rise", 4 "fall", 0 no condition
  std::optional<double> t_min;
  std::optional<double> t_max;
  bool operator==(const TriggerStep&) const = default;
};

// Holds exactly one kind of trigger at a time. None comes first in the variant, so a
// default-constructed definition is no trigger.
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
    // Optional, so that an unset width stays distinct from a width of zero.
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
  // Compares the active kind first and then its fields, which is why even the empty None needs its
  // own operator==.
  bool operator==(const TriggerDef&) const = default;
};

struct TriggerSetup {
  TriggerDef a;
  TriggerDef b;
  uint8_t combination = 0;  // 0 either, 1 a_then_b, 2 b_then_a, 3 a_and_b
  bool operator==(const TriggerSetup&) const = default;
};

}  // namespace quarvel
