// What a load puts into a workspace besides its captures: decoders with
// fresh ids, and the generator rows, their layout and their builders at
// once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "trs/trs_store.h"
#include "workspace/script_instances.h"
#include "workspace/workspace.h"

namespace quarvel::project {

void add_decoder_instance(Workspace& ws, std::string_view file_name, InstanceDefinition def);

struct RestoredBuilder {
  std::string file_name;
  std::vector<uint16_t> channels;
  InstanceDefinition def;
};
void restore_builders(Workspace& ws, std::vector<std::pair<uint16_t, TrsStoreRef>> stores, int64_t samples,
                      uint64_t sample_rate, std::vector<RestoredBuilder> builders);

}  // namespace quarvel::project
