// The Osprey's trigger engines: two per core, each either a fast mask and
// level compare (edge, logic change, external input) or a flexible engine
// running braidmatch step words (pulse, sequence). Fills the engine fields
// of every record of a configuration.
#pragma once

#include <optional>
#include <string>

#include "core/result.h"
#include "hw/osprey/acquisition_config.h"
#include "hw/trigger/trigger_setup.h"

namespace quarvel::hw::osprey {

inline constexpr uint32_t kEngineClock = 250'000'000;

bool is_fast_kind(const TriggerDef& def);
// The fast block of one record: `first` is the core's first channel.
Result<FastBlock, std::string> fast_engine(const TriggerDef& def, uint32_t first, uint32_t channels, bool record0);
// The error text, as the configuration's "trigger config: {}", or nothing.
std::optional<std::string> compile_trigger(const TriggerSetup& setup, OspreyModel model,
                                           OspreyAcquisitionConfig& config);

}  // namespace quarvel::hw::osprey
