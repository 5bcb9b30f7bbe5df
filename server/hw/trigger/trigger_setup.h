// The internal trigger of one capture, as every hardware driver receives it
// in its capture settings, and its making from the page's trigger request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/trigger.h"

namespace quarvel {

// What one step of a sequence asks of one channel.
enum class StepCondition : uint8_t { any = 0, low = 1, high = 2, rise = 3, fall = 4 };

struct TriggerStep {
  std::vector<StepCondition> cells;  // one per channel, in order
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

// How definitions A and B combine.
enum class TriggerCombination : uint8_t { either = 0, a_then_b = 1, b_then_a = 2, a_and_b = 3 };

struct TriggerSetup {
  TriggerDef a;
  TriggerDef b;
  TriggerCombination combination = TriggerCombination::either;
  bool operator==(const TriggerSetup&) const = default;
};

StepCondition step_condition(const std::string& text);
TriggerDef trigger_def_from_desc(const TriggerDefDesc& desc);
TriggerSetup trigger_def_from_request(const TriggerRequest& req);
// Removes every time constraint; true when there was one.
bool trim_state_mode(TriggerSetup& setup);
bool desc_is_none(const TriggerDefDesc& d);

}  // namespace quarvel
