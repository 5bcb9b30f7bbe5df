/*
 * Copies the workspace's annotations and script instances into plain records for its file, and
 * turns saved records back into live parts. The way out drops the trigger marker and carries no
 * measure results, so restored measures start as pending. Both kinds of script instance go through
 * one template, which reads only the members they share.
 */
#include "workspace/saved_records.h"

#include "analysis/measures.h"

#include <algorithm>
#include <utility>

namespace quarvel {

std::vector<SavedMarker> saved_markers(const std::vector<Marker>& markers) {
  std::vector<SavedMarker> out;
  out.reserve(markers.size());
  for (const Marker& m : markers)
    if (m.id != kTriggerMarkerId) out.push_back({m.id, m.sample});
  return out;
}

std::vector<SavedMeasure> saved_measures(const std::vector<Measure>& measures) {
  std::vector<SavedMeasure> out;
  out.reserve(measures.size());
  for (const Measure& m : measures)
    out.push_back({m.id, m.kind, m.channel, m.generator, m.marker_a, m.marker_b, m.kinds, m.time_precision,
                   m.freq_precision});
  return out;
}

std::vector<Marker> copy_markers(const std::vector<SavedMarker>& saved) {
  std::vector<Marker> out;
  out.reserve(saved.size());
  // Marker takes the sample first while SavedMarker takes the id first, so the swapped order here
  // is deliberate.
  for (const SavedMarker& m : saved) out.push_back({m.sample, m.id});
  return out;
}

std::vector<Measure> restore_measures(const std::vector<SavedMeasure>& saved) {
  std::vector<Measure> out;
  out.reserve(saved.size());
  for (const SavedMeasure& s : saved) {
    Measure m;
    m.id = s.id;
    m.kind = s.kind;
    m.channel = s.channel;
    m.generator = s.generator;
    m.marker_a = s.marker_a;
    m.marker_b = s.marker_b;
    // Filters the saved names, so a quantity this build does not know is dropped and a repeated
    // one is kept once.
    m.kinds = measures::parse_kinds(s.kinds);
    m.time_precision = s.time_precision;
    m.freq_precision = s.freq_precision;
    // The record holds the settings of a measure but no values, so they have to be computed again.
    m.pending = true;
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<SavedValue> collect_saved_values(const std::vector<GuiItem>& items) {
  std::vector<SavedValue> out;
  for (const GuiItem& i : items) {
    // Values are saved by id, so an item without one is left out and the result can be shorter
    // than the form.
    if (i.id.empty()) continue;
    std::optional<std::string> engineering;
    // An empty text is saved as absent rather than as an empty string.
    if (!i.engineering_value.empty()) engineering = i.engineering_value;
    out.push_back({i.id, i.value, std::move(engineering)});
  }
  return out;
}

std::vector<GuiValue> gui_values(const std::vector<SavedValue>& saved) {
  std::vector<GuiValue> out;
  out.reserve(saved.size());
  for (const SavedValue& v : saved) out.push_back({v.id, v.value, v.engineering_value});
  return out;
}

namespace {
template <class I>
ScriptInstance saved_instance(const I& i, const VersionOf& version) {
  // Calling an empty std::function would throw, so without a version reader the version is saved
  // as an empty string.
  return {i.file_name, version ? version(i.file_name, i.source) : std::string(), i.name, collect_saved_values(i.gui)};
}
}  // namespace

std::vector<ScriptInstance> saved_script_instances(const std::vector<DecoderInstance>& decoders,
                                                   const VersionOf& version) {
  std::vector<ScriptInstance> out;
  out.reserve(decoders.size());
  for (const DecoderInstance& d : decoders) out.push_back(saved_instance(d, version));
  return out;
}

std::vector<BuilderInstanceFile> saved_builder_instances(const std::vector<BuilderInstance>& builders,
                                                         const VersionOf& version) {
  std::vector<BuilderInstanceFile> out;
  out.reserve(builders.size());
  for (const BuilderInstance& b : builders) out.push_back({saved_instance(b, version), b.channels});
  return out;
}

}  // namespace quarvel
