/*
 * Keeps the decoder list, the pattern slots and the preview flag under one lock, which each method
 * takes for the length of its own call. Getters return copies, but a copied decoder still shares
 * its output, progress cell and running flag with the list through pointers. Two calls are not one
 * step: a change made between decoders() and set_decoders() is overwritten, which edit_decoders
 * avoids.
 */
#include "workspace/scripts_service.h"

#include <utility>

#include <fmt/format.h>

#include "workspace/ws_messages.h"

namespace quarvel {

std::string too_many_decoders_text() {
  return fmt::format("a workspace holds at most {} decoders", kMaxDecoderInstances);
}

std::vector<DecoderInstance> ScriptsService::decoders() const {
  std::lock_guard g(lock_);
  return decoders_;
}

std::vector<DecoderOutputRef> ScriptsService::decoder_outputs() const {
  std::lock_guard g(lock_);
  std::vector<DecoderOutputRef> out;
  out.reserve(decoders_.size());
  for (const auto& i : decoders_) out.push_back({i.id, i.name, i.output, i.flags.running});
  return out;
}

// The callback runs with the lock held, so it must not call back into this service, whose methods
// take the same lock.
void ScriptsService::edit_decoders(const std::function<void(std::vector<DecoderInstance>&)>& f) {
  std::lock_guard g(lock_);
  f(decoders_);
}

void ScriptsService::set_decoders(std::vector<DecoderInstance> d) {
  std::lock_guard g(lock_);
  decoders_ = std::move(d);
}

uint32_t ScriptsService::decoder_count() const {
  std::lock_guard g(lock_);
  return static_cast<uint32_t>(decoders_.size());
}

uint32_t ScriptsService::take_decoder_id() {
  std::lock_guard g(lock_);
  // The counter moves on regardless of the list, so removing a decoder does not free its id: after
  // 1, 2 and 3 the next is 4, even if 3 is gone.
  return next_decoder_id_++;
}

std::string ScriptsService::decoders_message() const {
  std::lock_guard g(lock_);
  // The qualifier is needed because the member of the same name hides the free function.
  return quarvel::decoders_message(decoders_);
}

std::vector<std::string> ScriptsService::decode_progress_messages() const {
  std::vector<std::pair<uint32_t, std::shared_ptr<Guarded<DecodeProgressState>>>> cells;
  {
    // Only the cell pointers are gathered under the service lock. Each cell is read after it is
    // released, so the two locks are not nested, and the shared pointer keeps a cell alive if its
    // decoder is removed meanwhile.
    std::lock_guard g(lock_);
    cells.reserve(decoders_.size());
    for (const auto& i : decoders_) cells.emplace_back(i.id, i.last_progress);
  }
  std::vector<std::string> out;
  out.reserve(cells.size());
  for (const auto& [id, cell] : cells) {
    // A decoder without a cell still gets a message, built from the default state, so the list
    // stays one message per decoder.
    const DecodeProgressState p = cell ? cell->copy() : DecodeProgressState{};
    out.push_back(quarvel::decode_progress_message(id, p.progress, p.items, p.sub_items, p.done));
  }
  return out;
}

std::vector<std::string> ScriptsService::files_in_use() const {
  std::lock_guard g(lock_);
  std::vector<std::string> names;
  names.reserve(decoders_.size() + 1);
  // Names are not made unique: two decoders of one script list its file twice.
  for (const auto& i : decoders_) names.push_back(i.file_name);
  if (pattern_generator_) names.push_back(pattern_generator_->file_name);
  return names;
}

void ScriptsService::relaunch_decoders_of(std::string_view file_name) {
  std::lock_guard g(lock_);
  for (auto& i : decoders_)
    if (i.file_name == file_name) i.flags.relaunch->store(true);
}

std::vector<DemoBuilderInstance> ScriptsService::demo_builders() const {
  std::lock_guard g(lock_);
  std::vector<DemoBuilderInstance> out;
  for (const auto& i : decoders_)
    if (i.demo_builder) out.push_back({i.file_name, i.name, i.source, i.gui, i.file_paths_held});
  return out;
}

void ScriptsService::clear_decoder_outputs() {
  std::lock_guard g(lock_);
  // Empties each output in place, so holders of a handle from decoder_outputs() see it cleared
  // too.
  for (auto& i : decoders_) i.output->clear();
}

std::optional<PatternGeneratorAttachment> ScriptsService::pattern_generator() const {
  std::lock_guard g(lock_);
  return pattern_generator_;
}

void ScriptsService::set_pattern_generator(std::optional<PatternGeneratorAttachment> p) {
  std::lock_guard g(lock_);
  pattern_generator_ = std::move(p);
}

void ScriptsService::set_pausable(bool pausable) {
  std::lock_guard g(lock_);
  if (pattern_generator_) pattern_generator_->pausable = pausable;
}

void ScriptsService::attach_pattern(PatternGeneratorAttachment p) {
  std::lock_guard g(lock_);
  // The flags that came in with the new attachment are overwritten in both branches. Replacing a
  // disabled generator therefore leaves the new one disabled.
  if (pattern_generator_) {
    p.enabled = pattern_generator_->enabled;
    p.pausable = pattern_generator_->pausable;
  } else {
    p.enabled = true;
    p.pausable = false;
  }
  pattern_generator_ = std::move(p);
}

bool ScriptsService::remove_pattern() {
  std::lock_guard g(lock_);
  return std::exchange(pattern_generator_, std::nullopt).has_value();
}

void ScriptsService::set_pattern_enabled(bool enabled) {
  std::lock_guard g(lock_);
  if (pattern_generator_) pattern_generator_->enabled = enabled;
}

std::shared_ptr<script::PatternGeneratorLink> ScriptsService::device_generator() const {
  std::lock_guard g(lock_);
  return device_generator_;
}

void ScriptsService::set_device_generator(std::shared_ptr<script::PatternGeneratorLink> link) {
  std::lock_guard g(lock_);
  device_generator_ = std::move(link);
}

bool ScriptsService::pattern_running() const {
  std::lock_guard g(lock_);
  // No stored run, a run without a flag and a lowered flag all count as not running.
  return pattern_run_ && pattern_run_->active && pattern_run_->active->load();
}

void ScriptsService::set_pattern_run(std::optional<PatternRun> r) {
  std::lock_guard g(lock_);
  pattern_run_ = std::move(r);
}

std::optional<PatternRun> ScriptsService::take_pattern_run() {
  std::lock_guard g(lock_);
  // Reads and empties the slot under one lock, so of two callers only one gets the run.
  return std::exchange(pattern_run_, std::nullopt);
}

bool ScriptsService::begin_preview() {
  std::lock_guard g(lock_);
  // The exchange returns the old value: the first call finds false and returns true, a second
  // finds true and returns false, leaving the flag raised. Only a caller that got true may call
  // end_preview, which clears the flag without asking whose it is.
  return !std::exchange(preview_running_, true);
}

void ScriptsService::end_preview() {
  std::lock_guard g(lock_);
  preview_running_ = false;
}

bool ScriptsService::preview_running() const {
  std::lock_guard g(lock_);
  return preview_running_;
}

}  // namespace quarvel
