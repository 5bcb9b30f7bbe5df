// Loading a workspace file whose decoders.json lists many instances: the
// restore of each instance (its definition, its place in the list and the
// start of its worker) with a script engine stand-in that answers at once,
// so the figure is the restore's cost with the start of every instance's
// worker and progress thread (as add_decoder starts them). Figure:
// instances/s of the file from 64 to 256 instances, the most a workspace
// holds, and a file of 4000, whose instances past the cap are skipped.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "device/demo_model.h"
#include "project/file_open.h"
#include "project/project.h"
#include "project/restores.h"
#include "workspace/workspace.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;

class InstantScripts final : public ScriptInstances {
 public:
  Result<InstanceDefinition, std::string> instantiate(ScriptRole, const fs::path&, std::string_view file_name,
                                                      const ScriptContext&,
                                                      const std::vector<GuiValue>&) const override {
    return InstanceDefinition{std::string(file_name), {}, "function on_decode_signals(resume) { return true; }\n"};
  }
  std::string script_version(std::string_view, std::string_view) const override { return {}; }
};

fs::path saved_with(int decoders) {
  const fs::path file = fs::temp_directory_path() / ("quarvel-restore-bench-" + std::to_string(::getpid()) + "-" +
                                                     std::to_string(decoders) + ".quarv");
  const DemoModel* m = DemoModel::from_id("plover");
  auto ws = Workspace::create(nullptr, 1, DemoDevice{m}, m->max_sample_rate, m->max_depth);
  for (int i = 0; i < decoders; ++i) project::add_decoder_instance(*ws, "uart.js", InstanceDefinition{"uart", {}, "x"});
  if (!project::save_to(*ws, file, {})) std::abort();
  return file;
}

void BM_LoadDecoders(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const fs::path file = saved_with(n);
  auto env = std::make_shared<WorkspaceEnvironment>();
  env->script_instances = std::make_shared<InstantScripts>();
  for (auto _ : state) {
    state.PauseTiming();
    auto summary = project::open_archive(file);
    auto ws = Workspace::create(env, 2, summary->origin, summary->sample_rate, summary->requested_samples);
    state.ResumeTiming();
    if (!project::load(*ws, file, fs::temp_directory_path(), true, {})) state.SkipWithError("load failed");
    state.PauseTiming();
    ws->stop_work();
    ws->gate().close(std::chrono::seconds(30));
    state.ResumeTiming();
  }
  state.counters["instances/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
  fs::remove(file);
}
BENCHMARK(BM_LoadDecoders)->Arg(64)->Arg(128)->Arg(256)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
}  // namespace quarvel

BENCHMARK_MAIN();
