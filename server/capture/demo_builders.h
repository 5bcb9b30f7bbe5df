// The demo-builder job: the workspace's demo-signal scripts, run when a demo
// capture starts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/demo.h"
#include "model/gui_item.h"
#include "script/builder_run.h"
#include "workspace/environment.h"
#include "workspace/script_instances.h"

namespace quarvel {

struct DemoBuilderJob {
  std::vector<DemoBuilderInstance> instances;
  std::string device_name;
  std::vector<std::string> channel_names;
  uint32_t channel_count = 0;
  uint64_t sample_rate = 0;
  int64_t samples = 0;
  EnvironmentRef env;  // the script engine and the file-access grants
};

// One entry per channel: the signal the last successful builder gave for it.
std::vector<std::optional<std::vector<script::Edge>>> run_demo_builders(const DemoBuilderJob& job,
                                                                        const std::stop_token& stop);

// The job as the demo device's signal source.
demo::SignalSource demo_signal_source(DemoBuilderJob job);

}  // namespace quarvel
