// Readers of the records nested in requests (and in the workspace file):
// each reads one held value, given as an object or an array, by the generic
// field-table rules, with the fields its description lists (record_wire.h);
// a tagged union by its tag, ProxyMode as a name.
#pragma once

#include <vector>

#include "json/fields.h"
#include "model/proxy_mode.h"
#include "protocol/record_notes.h"

namespace quarvel::wire {

template <class T, class D>
constexpr json::Presence presence_of() {
  using M = member_type<T, D>;
  if (has_note<T, D>(Note::default_none)) return json::Presence::default_none;
  if (has_note<T, D>(Note::defaulted)) return json::Presence::defaulted;
  if (all_defaulted<T>()) return is_optional_v<M> ? json::Presence::default_none : json::Presence::defaulted;
  return is_optional_v<M> ? json::Presence::optional : json::Presence::required;
}

// The fields of a described record as a table of S reads them: S's own, or,
// with a path of member pointers, those of the record it leads to. A member
// noted inline_record gives its own record's fields in its place (a request
// that carries a record's keys at its own level).
template <class S, auto... Path>
std::vector<json::Field<S>> described_fields() {
  using T = std::remove_cvref_t<decltype(json::follow<Path...>(std::declval<S&>()))>;
  static_assert(fully_described<T>());
  std::vector<json::Field<S>> out;
  boost::mp11::mp_for_each<members<T>>([&](auto d) {
    using D = decltype(d);
    constexpr auto read = reader_of<T, D>();
    if constexpr (has_note<T, D>(Note::inline_record)) {
      auto inner = described_fields<S, Path..., D::pointer>();
      out.insert(out.end(), inner.begin(), inner.end());
    } else if constexpr (read != nullptr)
      out.push_back(json::field_with<presence_of<T, D>(), read, Path..., D::pointer>(key_of<T, D>()));
    else
      out.push_back(json::field<presence_of<T, D>(), Path..., D::pointer>(key_of<T, D>()));
  });
  return out;
}

}  // namespace quarvel::wire

namespace quarvel::json {

#define QV_DECLARE_READER(Type) \
  template <>                   \
  struct ValueReader<Type> {    \
    static bool read(Value&& v, Type& out, Error& e); \
  }

QV_DECLARE_READER(CaptureRequest);
QV_DECLARE_READER(ChannelDesc);
QV_DECLARE_READER(ClientDiag);
QV_DECLARE_READER(ExportOptions);
QV_DECLARE_READER(GuiValue);
QV_DECLARE_READER(IndustrialDesc);
QV_DECLARE_READER(RowFilter);
QV_DECLARE_READER(ScriptCaps);
QV_DECLARE_READER(TrigStepDesc);
QV_DECLARE_READER(TriggerDefDesc);
QV_DECLARE_READER(TriggerRequest);
QV_DECLARE_READER(ProxyMode);

#undef QV_DECLARE_READER

}  // namespace quarvel::json
