#include "protocol/record_readers.h"

#include <array>
#include <cmath>
#include <string_view>

#include "protocol/client_msg_fields.h"
#include "model/proxy_mode.h"

namespace quarvel::json {

namespace {

template <class S>
const FieldTable<S>& table();

#define QV_RECORD(Type, name, ...)                   \
  template <>                                        \
  const FieldTable<Type>& table<Type>() {            \
    using S = Type;                                  \
    static const FieldTable<S> t{name, {__VA_ARGS__}}; \
    return t;                                        \
  }

QV_RECORD(ExportOptions, "struct ExportOptions", QV_REQUIRED(source), QV_DEFAULTED(channels),
          QV_DEFAULTED(instances), QV_REQUIRED(separator), QV_DEFAULTED(decimal_comma),
          QV_DEFAULT_NONE(from_marker), QV_DEFAULT_NONE(to_marker))

QV_RECORD(RowFilter, "struct RowFilter", QV_DEFAULTED(title), QV_DEFAULTED(content), QV_DEFAULTED(sources),
          QV_DEFAULTED(channels), QV_DEFAULT_NONE(from), QV_DEFAULT_NONE(to), QV_DEFAULT_NONE(dur_min),
          QV_DEFAULT_NONE(dur_max))

QV_RECORD(GuiValue, "struct GuiValue", QV_REQUIRED(id), QV_REQUIRED(value), QV_DEFAULT_NONE(engineering_value))

QV_RECORD(ClientDiag, "struct ClientDiag", QV_REQUIRED(version), QV_REQUIRED(commit), QV_REQUIRED(date),
          QV_DEFAULTED(user_agent), QV_DEFAULTED(log))

QV_RECORD(ScriptCaps, "struct ScriptCaps", QV_REQUIRED(decode), QV_REQUIRED(trigger), QV_REQUIRED(builder),
          QV_REQUIRED(builder_object), QV_REQUIRED(demo), QV_REQUIRED(pattern))

QV_RECORD(IndustrialDesc, "struct IndustrialDesc", QV_REQUIRED(enabled), QV_REQUIRED(termination))

QV_RECORD(TrigStepDesc, "struct TrigStepDesc", QV_REQUIRED(cells), QV_OPTIONAL(t_min), QV_OPTIONAL(t_max))

// The trigger point must be a finite fraction: the capture start, the
// capture_config message and the workspace file all need one, and a
// magnitude beyond the float range would come back as a null the readers
// refuse.
bool read_position(Value&& v, TriggerRequest& out, Error& e) {
  if (!read_f32(v, out.position, e)) return false;
  if (std::isfinite(out.position)) return true;
  e = invalid_value(describe(v), "f32");
  return false;
}

QV_RECORD(TriggerRequest, "struct TriggerRequest", QV_REQUIRED(trig_a), QV_REQUIRED(trig_b),
          QV_REQUIRED(sequence), (Field<S>{"position", Presence::required, &read_position}),
          QV_DEFAULTED(mode))

using Def = TriggerDefDesc;
QV_RECORD(Def::Edge, "struct variant TriggerDefDesc::Edge", QV_REQUIRED(channel), QV_REQUIRED(edge))
QV_RECORD(Def::Logic, "struct variant TriggerDefDesc::Logic", QV_REQUIRED(channels))
QV_RECORD(Def::Pulse, "struct variant TriggerDefDesc::Pulse", QV_REQUIRED(channel), QV_REQUIRED(polarity),
          QV_OPTIONAL(min_width), QV_OPTIONAL(max_width))
QV_RECORD(Def::Steps, "struct variant TriggerDefDesc::Steps", QV_REQUIRED(steps))
QV_RECORD(Def::Ext, "struct variant TriggerDefDesc::Ext", QV_REQUIRED(edge), QV_REQUIRED(impedance))

#undef QV_RECORD

constexpr std::array<std::string_view, 6> kTriggerKinds = {"none", "edge", "logic", "pulse", "steps", "ext"};

// The `kind` tag: a name, or the index of a kind.
bool read_trigger_kind(const Value& v, std::size_t& kind, Error& e) {
  switch (v.kind()) {
    case Kind::String:
      for (std::size_t i = 0; i < kTriggerKinds.size(); ++i) {
        if (kTriggerKinds[i] == v.str()) {
          kind = i;
          return true;
        }
      }
      e = unknown_variant(v.str(), kTriggerKinds.data(), kTriggerKinds.size());
      return false;
    case Kind::UInt:
      if (v.as_uint() < kTriggerKinds.size()) {
        kind = static_cast<std::size_t>(v.as_uint());
        return true;
      }
      e = invalid_value(describe(v), "variant index 0 <= i < 6");
      return false;
    default:
      e = invalid_type(describe(v), "variant identifier");
      return false;
  }
}

template <class Alt>
bool read_trigger_fields(Value&& held, TriggerDefDesc& out, Error& e) {
  Alt alt{};
  if (!read_fields(table<Alt>(), std::move(held), alt, e)) return false;
  out.kind = std::move(alt);
  return true;
}

}  // namespace

#define QV_RECORD_READER(Type)                                    \
  bool ValueReader<Type>::read(Value&& v, Type& out, Error& e) {  \
    return read_record(table<Type>(), std::move(v), out, e);      \
  }

QV_RECORD_READER(ExportOptions)
QV_RECORD_READER(RowFilter)
QV_RECORD_READER(GuiValue)
QV_RECORD_READER(ClientDiag)
QV_RECORD_READER(ScriptCaps)
QV_RECORD_READER(IndustrialDesc)
QV_RECORD_READER(TrigStepDesc)
QV_RECORD_READER(TriggerRequest)

#undef QV_RECORD_READER

bool ValueReader<TriggerDefDesc>::read(Value&& v, TriggerDefDesc& out, Error& e) {
  // The tag is found first (its problems in text order); only then does the
  // kind look at the fields held beside it.
  std::size_t kind = 0;
  Value held;
  if (v.is_object()) {
    bool tagged = false;
    Value::Object rest;
    for (auto& m : v.members()) {
      if (m.key != "kind") {
        rest.push_back(std::move(m));
        continue;
      }
      if (tagged) {
        e = duplicate_field("kind");
        return false;
      }
      if (!read_trigger_kind(m.value, kind, e)) return false;
      tagged = true;
    }
    if (!tagged) {
      e = missing_field("kind");
      return false;
    }
    held = Value::object(std::move(rest));
  } else if (v.is_array()) {
    auto& items = v.items();
    if (items.empty()) {
      e = missing_field("kind");
      return false;
    }
    if (!read_trigger_kind(items.front(), kind, e)) return false;
    items.erase(items.begin());
    held = std::move(v);
  } else {
    e = invalid_type(describe(v), "internally tagged enum TriggerDefDesc");
    return false;
  }
  switch (kind) {
    case 0:
      if (!read_no_fields(held, e)) return false;
      out.kind = Def::None{};
      return true;
    case 1: return read_trigger_fields<Def::Edge>(std::move(held), out, e);
    case 2: return read_trigger_fields<Def::Logic>(std::move(held), out, e);
    case 3: return read_trigger_fields<Def::Pulse>(std::move(held), out, e);
    case 4: return read_trigger_fields<Def::Steps>(std::move(held), out, e);
    default: return read_trigger_fields<Def::Ext>(std::move(held), out, e);
  }
}

bool ValueReader<ProxyMode>::read(Value&& v, ProxyMode& out, Error& e) {
  // A name, or an object whose single key is the name and whose value is
  // null or an empty object.
  const Value* payload = nullptr;
  const std::string* name = nullptr;
  if (v.kind() == Kind::String) {
    name = &v.str();
  } else if (v.is_object()) {
    if (v.members().size() != 1) {
      e = invalid_value("map", "map with a single key");
      return false;
    }
    name = &v.members().front().key;
    payload = &v.members().front().value;
  } else {
    e = invalid_type(describe(v), "string or map");
    return false;
  }
  std::size_t index = kProxyModeTexts.size();
  for (std::size_t i = 0; i < kProxyModeTexts.size(); ++i) {
    if (kProxyModeTexts[i] == *name) index = i;
  }
  if (index == kProxyModeTexts.size()) {
    e = unknown_variant(*name, kProxyModeTexts.data(), kProxyModeTexts.size());
    return false;
  }
  if (payload && !payload->is_null() && !(payload->is_object() && payload->members().empty())) {
    e = invalid_type(describe(*payload), "unit");
    return false;
  }
  out = static_cast<ProxyMode>(index);
  return true;
}

}  // namespace quarvel::json
