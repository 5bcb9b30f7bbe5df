// The conversions between the workspace's live parts and the records its
// file keeps: markers and measures, script instances with their form
// values, and the known measure quantities. Pure list copies; the caller
// holds whatever lock guards the source.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/gui_item.h"
#include "model/gui_value.h"
#include "model/saved_records.h"
#include "workspace/analysis_parts.h"

namespace quarvel {

// Every marker but the trigger marker, in order.
std::vector<SavedMarker> saved_markers(const std::vector<Marker>& markers);
std::vector<SavedMeasure> saved_measures(const std::vector<Measure>& measures);
std::vector<Marker> copy_markers(const std::vector<SavedMarker>& saved);
// New measures awaiting computation, their quantities those parse_kinds knows.
std::vector<Measure> restore_measures(const std::vector<SavedMeasure>& saved);

// One value per form item with an id: its value, and its engineering text
// when there is one.
std::vector<SavedValue> collect_saved_values(const std::vector<GuiItem>& items);
std::vector<GuiValue> gui_values(const std::vector<SavedValue>& saved);

// VERSION of a script's header, from the file name and the text it holds.
using VersionOf = std::function<std::string(std::string_view file_name, std::string_view source)>;
std::vector<ScriptInstance> saved_script_instances(const std::vector<DecoderInstance>& decoders, const VersionOf& version);
std::vector<BuilderInstanceFile> saved_builder_instances(const std::vector<BuilderInstance>& builders,
                                                         const VersionOf& version);

namespace measures {
// The known quantity names among `names`, in their order, each once.
std::vector<std::string> parse_kinds(const std::vector<std::string>& names);
}  // namespace measures

// Replaces the markers and measures by restored ones; a trigger marker the
// annotations had stays, after them; the id counters continue above the
// highest restored ids.
void restore_annotations(Annotations& a, std::vector<Marker> markers, std::vector<Measure> measures);

}  // namespace quarvel
