/*
 * Evaluates a pattern generator's form and runs its script against a device. instantiate_job
 * yields the definition that can be attached; device_job_of later copies the attached generator
 * into a job whose callback calls device_generation_job. That call blocks its thread until the
 * script ends and reports through the workspace log. Since the job works on a copy, replacing or
 * removing the attached generator does not change a run already handed out.
 */
#include "instances/pattern_jobs.h"

#include <optional>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/folders.h"
#include "instances/decoders.h"
#include "instances/form_jobs.h"
#include "instances/pattern_slot.h"
#include "script/gui/gui_eval.h"
#include "scriptlib/script_header.h"
#include "workspace/workspace_facts.h"

namespace quarvel::pattern {
namespace {

namespace fs = std::filesystem;

// For the script's own lines, under "pattern [name]"; the run's start and outcome are logged under
// "pattern generator [name]" instead.
void log_all(Workspace& ws, const std::string& name, const std::vector<std::string>& lines) {
  for (const auto& line : lines) ws.log(fmt::format("pattern [{}]: {}", name, line));
}

}  // namespace

server_msg::ScriptGui gui_job(uint32_t request_id, const fs::path& library_dir, const std::string& file_name,
                              uint32_t page, const std::vector<GuiValue>& values, const ScriptContext& context,
                              bool file_access) {
  return forms::page_job(script::GuiKind::pattern_generator, request_id, library_dir, file_name, page, values, context, file_access);
}

bool defines_pattern_generator(std::string_view source) { return scriptlib::detect_capabilities(source).pattern; }

Result<InstanceDefinition, std::string> instantiate_job(const fs::path& library_dir, const std::string& file_name,
                                                        const ScriptContext& context,
                                                        const std::vector<GuiValue>& values, bool file_access) {
  auto source = decoders::read_script_source(library_dir, file_name);
  if (!source) return err(source.error());
  // Before its form runs: a script that cannot generate is no pattern generator, whatever its form says.
  if (!defines_pattern_generator(*source))
    return err(fmt::format("{} has no pattern generator (on_pattern_generate)", file_name));
  auto res = forms::evaluate_form(script::GuiKind::pattern_generator, *source, library_dir, file_name, values, context,
                                  file_access);
  if (!res) return err(std::move(res.error()));
  // The name the script chose for these values wins, such as "Steps of 250" for a half period of
  // 250; without one the file name serves.
  return InstanceDefinition{res->instance_name.value_or(file_name), std::move(res->items), std::move(*source)};
}

void device_generation_job(const DeviceGeneration& job, std::unique_ptr<script::PatternGenerator> generator,
                           std::stop_token abort) {
  Workspace& ws = *job.ws;
  if (!generator) {
    ws.log(fmt::format("pattern generator [{}] failed: the device has no pattern generator", job.name));
    return;
  }
  // The run ends when the driver abandons it or the workspace closes.
  std::optional<Gate::Pass> pass = ws.gate().enter();
  // Two events can end the run but the runner takes one token, so both are forwarded here. It is
  // declared before the callbacks that use it and so is destroyed after them.
  std::stop_source stop;
  auto raise = [&stop] { stop.request_stop(); };
  // An abort raised before this point is not lost: the constructor of a stop_callback calls it at
  // once if the stop was already requested.
  std::stop_callback on_abort(abort, raise);
  std::optional<std::stop_callback<decltype(raise)>> on_close;
  // Without a pass the run starts with its stop already requested, yet still goes through the
  // runner, so an outcome is logged.
  if (pass) on_close.emplace(pass->token(), raise);
  else stop.request_stop();

  // Taken now because the generator is moved into the runner below. Registering it before the run
  // lets a pause be seen and resumed while the script is still going, and it is left registered
  // afterwards for resume_pattern.
  std::shared_ptr<script::PatternGeneratorLink> link = generator->link();
  if (link) ws.scripts().set_device_generator(link);
  ws.log(fmt::format("pattern generator [{}]: starting", job.name));

  script::PatternGeneratorRun run;
  run.file_name = job.file_name;
  run.source = job.source;
  run.settings = job.gui;
  run.context = job.context;
  run.stop = stop.get_token();
  run.library_dir = job.library_dir;
  run.file_access = ws.environment().file_access_granted(job.library_dir, job.file_name);
  script::DevicePatternOutcome outcome = script::run_pattern_on_device(run, std::move(generator));

  // Notes are logged before the outcome is looked at, so a failed run reports them too.
  if (link)
    for (const auto& note : link->take_notes()) ws.log(fmt::format("pattern generator [{}]: {}", job.name, note));
  if (auto* failed = std::get_if<script::DevicePatternFailed>(&outcome)) {
    log_all(ws, job.name, failed->messages);
    ws.log(fmt::format("pattern generator [{}] failed: {}", job.name, failed->text));
    return;
  }
  auto& done = std::get<script::DevicePatternDone>(outcome);
  log_all(ws, job.name, done.messages);
  ws.log(fmt::format("pattern generator [{}]: done, {} chunk(s) generated", job.name, done.chunks_generated));
  if (done.pausable) {
    // Set before the message is built, because the message reads the flag back from the attached
    // generator.
    ws.scripts().set_pausable(true);
    ws.send(pattern::pattern_generator_message(ws));
  }
}

std::optional<hw::PatternJob> device_job_of(const WorkspaceRef& ws) {
  const std::optional<PatternGeneratorAttachment> p = ws->scripts().pattern_generator();
  if (!p || !p->enabled) return std::nullopt;
  DeviceGeneration gen{p->file_name, p->name, p->source, p->gui, script_context(*ws), scripts_dir(), ws};
  // Must precede the next line, which copies this context into the driver's job; both copies then
  // carry the flag.
  gen.context.file_paths_held = p->file_paths_held;
  hw::PatternJob job{p->file_name, p->name, p->gui, gen.context, ws, {}};
  // gen moves only now, after its context was copied. The callback merely reads it, so it can be
  // called more than once.
  job.generate = [gen = std::move(gen)](std::unique_ptr<script::PatternGenerator> g, std::stop_token t) {
    device_generation_job(gen, std::move(g), std::move(t));
  };
  return job;
}

}  // namespace quarvel::pattern
