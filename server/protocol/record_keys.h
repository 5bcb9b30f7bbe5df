// Key tables of the records shared by requests, messages and the workspace
// file, in written order.
#pragma once

#include <array>
#include <string_view>
#include <tuple>

#include "protocol/record_writer.h"
#include "model/channel_desc.h"
#include "model/gui_item.h"
#include "model/hw_device_info.h"
#include "model/industrial_desc.h"
#include "model/model_capabilities.h"
#include "model/proxy_mode.h"
#include "model/script_caps.h"
#include "model/trigger.h"

namespace quarvel::wire {

// Ties the key texts of the shared records to the struct members that hold their values. A plain
// record gets a Keys specialization with a tuple of fields whose order is the written order; a
// tagged one names its tag key and its variant member, and each alternative has its own tag and
// fields. Enums get an array of texts through EnumTexts. The keys are string literals, so renaming
// a C++ member leaves the written form alone, while changing a literal or moving an entry alters
// it.
template <>
struct Keys<ChannelDesc> {
  using T = ChannelDesc;
  static constexpr auto fields = std::tuple{field("name", &T::name), field("color", &T::color),
                                            field("ch_label", &T::ch_label)};
};

template <>
struct Keys<IndustrialDesc> {
  using T = IndustrialDesc;
  static constexpr auto fields = std::tuple{field("enabled", &T::enabled), field("termination", &T::termination)};
};

template <>
struct Keys<TrigStepDesc> {
  using T = TrigStepDesc;
  // One step of a trigger: its cells, then the lower and upper time.
  static constexpr auto fields =
      std::tuple{field("cells", &T::cells), field("t_min", &T::t_min), field("t_max", &T::t_max)};
};

// Has no field list of its own: the members written beside the tag come from the alternative that
// the variant holds.
template <>
struct Keys<TriggerDefDesc> {
  // Reading takes the tag key from the description of the record, so both sides have to agree on
  // it.
  static constexpr std::string_view tag_key = "kind";
  static constexpr auto variant = &TriggerDefDesc::kind;
};

// The tags of this and the next five specializations have to match the list in
// Wire<TriggerDefDesc> in record_notes.h. The reader looks names up there and refuses a tag it
// does not find.
template <>
struct Keys<TriggerDefDesc::None> {
  static constexpr std::string_view tag = "none";
  // Nothing stands beside the tag; the reader likewise refuses fields for an alternative without
  // members.
  static constexpr auto fields = std::tuple{};
};

template <>
struct Keys<TriggerDefDesc::Edge> {
  using T = TriggerDefDesc::Edge;
  static constexpr std::string_view tag = "edge";
  // The key "edge" inside this record is separate from the tag "edge", which is stored under
  // "kind". Both appear in the same object, so a field of an alternative must never be called
  // "kind".
  static constexpr auto fields = std::tuple{field("channel", &T::channel), field("edge", &T::edge)};
};

template <>
struct Keys<TriggerDefDesc::Logic> {
  using T = TriggerDefDesc::Logic;
  static constexpr std::string_view tag = "logic";
  // Takes a plural "channels", unlike the edge and pulse alternatives with their single "channel".
  static constexpr auto fields = std::tuple{field("channels", &T::channels)};
};

template <>
struct Keys<TriggerDefDesc::Pulse> {
  using T = TriggerDefDesc::Pulse;
  static constexpr std::string_view tag = "pulse";
  static constexpr auto fields = std::tuple{field("channel", &T::channel), field("polarity", &T::polarity),
                                            field("min_width", &T::min_width), field("max_width", &T::max_width)};
};

template <>
struct Keys<TriggerDefDesc::Steps> {
  using T = TriggerDefDesc::Steps;
  static constexpr std::string_view tag = "steps";
  // Here too the tag and the one field share a word, without a clash, because the tag is a value
  // and the field is a key.
  static constexpr auto fields = std::tuple{field("steps", &T::steps)};
};

template <>
struct Keys<TriggerDefDesc::Ext> {
  using T = TriggerDefDesc::Ext;
  static constexpr std::string_view tag = "ext";
  // Names no channel, only the edge and the impedance.
  static constexpr auto fields = std::tuple{field("edge", &T::edge), field("impedance", &T::impedance)};
};

template <>
struct Keys<TriggerRequest> {
  using T = TriggerRequest;
  // The position must be finite when written: a number outside the float range would come out as
  // null, and read_trigger_position refuses that on the way back. The mode may be absent on
  // reading, as record_notes.h marks it defaulted, but it has its fixed place here.
  static constexpr auto fields = std::tuple{field("trig_a", &T::trig_a), field("trig_b", &T::trig_b),
                                            field("sequence", &T::sequence), field("position", &T::position),
                                            field("mode", &T::mode)};
};

template <>
struct Keys<ScriptCaps> {
  using T = ScriptCaps;
  static constexpr auto fields =
      std::tuple{field("decode", &T::decode), field("trigger", &T::trigger), field("builder", &T::builder),
                 field("builder_object", &T::builder_object), field("demo", &T::demo), field("pattern", &T::pattern)};
};

template <>
struct EnumTexts<ProxyMode> {
  // A reference to the table that belongs to the enum, so the names exist in one place only.
  static constexpr const auto& texts = kProxyModeTexts;
};

template <>
struct EnumTexts<ProbeModel> {
  // The array size is spelled out, so a new model needs both a text and a larger number; one text
  // too many does not compile.
  static constexpr std::array<std::string_view, 4> texts = {"Q710", "Q711", "Q712", "UNKNOWN"};
};

template <>
struct Keys<HwDeviceInfo> {
  using T = HwDeviceInfo;
  static constexpr auto fields = std::tuple{field("serial", &T::serial), field("description", &T::description),
                                            field("model", &T::model), field("probes", &T::probes),
                                            field("booting", &T::booting)};
};

template <>
struct EnumTexts<GuiItemType> {
  // Sixteen texts for a stated size of 16. If one were removed without lowering the size, the last
  // entry would silently become an empty text, as the array fills up with empty views.
  static constexpr std::array<std::string_view, 16> texts = {
      "combo",     "baud_selector", "ch_selector", "separator",  "text_input",           "info_label",
      "checkbox",  "file_save",     "file_load",   "tab",        "hidden_txt",           "hidden_int",
      "selectable_containers",      "container",   "directory",  "engineering_input"};
};

template <>
struct Keys<GuiItem> {
  using T = GuiItem;
  // One flat list serves all item types, so a key that matters to just some of them, such as
  // "combo_items" or "file_extension", is listed for the record as a whole.
  static constexpr auto fields = std::tuple{
      field("id", &T::id),
      field("item_type", &T::item_type),
      field("caption", &T::caption),
      field("parent_id", &T::parent_id),
      field("value", &T::value),
      field("combo_items", &T::combo_items),
      field("unit", &T::unit),
      field("engineering_value", &T::engineering_value),
      field("def_ch_name", &T::def_ch_name),
      field("file_extension", &T::file_extension),
      field("page_id", &T::page_id),
  };
};

template <>
struct Keys<ThresholdPreset> {
  using T = ThresholdPreset;
  static constexpr auto fields = std::tuple{field("logic", &T::logic), field("threshold", &T::threshold)};
};

template <>
struct Keys<ThresholdRange> {
  using T = ThresholdRange;
  // The range and step come first, then the named presets.
  static constexpr auto fields = std::tuple{field("min", &T::min), field("max", &T::max), field("step", &T::step),
                                            field("presets", &T::presets)};
};

template <>
struct Keys<IndustrialInputInfo> {
  using T = IndustrialInputInfo;
  // Describes an input of the model; the "enabled" switch belongs to IndustrialDesc, which shares
  // only the "termination" key with this record.
  static constexpr auto fields =
      std::tuple{field("channel", &T::channel), field("bus", &T::bus), field("termination", &T::termination)};
};

template <>
struct Keys<DifferentialPair> {
  using T = DifferentialPair;
  static constexpr auto fields = std::tuple{field("first", &T::first), field("second", &T::second)};
};

template <>
struct Keys<ChannelIoCaps> {
  using T = ChannelIoCaps;
  static constexpr auto fields =
      std::tuple{field("open_drain", &T::open_drain), field("pulls", &T::pulls),
                 field("input_impedance_ohm", &T::input_impedance_ohm), field("series_ohm", &T::series_ohm),
                 field("series_on_input", &T::series_on_input)};
};

template <>
struct Keys<PreTrigLimit> {
  using T = PreTrigLimit;
  static constexpr auto fields = std::tuple{field("kind", &T::kind), field("samples", &T::samples)};
};

template <>
struct Keys<TrigTiming> {
  using T = TrigTiming;
  static constexpr auto fields =
      std::tuple{field("base_clock_hz", &T::base_clock_hz), field("delta_time_bits", &T::delta_time_bits),
                 field("clk_div_bits", &T::clk_div_bits), field("min_clock_hz", &T::min_clock_hz),
                 field("max_steps", &T::max_steps)};
};

template <>
struct Keys<ModelCapabilities> {
  using T = ModelCapabilities;
  // The last and longest record. A capability added to the struct is written only once it has an
  // entry here, and its place in this list is its place in the output.
  static constexpr auto fields = std::tuple{
      field("sample_rates", &T::sample_rates),
      field("sample_depths", &T::sample_depths),
      field("logic_levels", &T::logic_levels),
      field("custom_threshold", &T::custom_threshold),
      field("logic_level_groups", &T::logic_level_groups),
      field("probes", &T::probes),
      field("state_clock_channels", &T::state_clock_channels),
      field("default_state_edge", &T::default_state_edge),
      field("industrial_inputs", &T::industrial_inputs),
      field("channel_pulls", &T::channel_pulls),
      field("per_channel_threshold", &T::per_channel_threshold),
      field("pattern_generator", &T::pattern_generator),
      field("signal_generator", &T::signal_generator),
      field("differential_pairs", &T::differential_pairs),
      field("channel_io", &T::channel_io),
      field("pre_trig_limit", &T::pre_trig_limit),
      field("trigger_engines", &T::trigger_engines),
      field("can_ext_trig_in", &T::can_ext_trig_in),
      field("can_ext_trig_out", &T::can_ext_trig_out),
      field("trig_timing", &T::trig_timing),
  };
};

}  // namespace quarvel::wire
