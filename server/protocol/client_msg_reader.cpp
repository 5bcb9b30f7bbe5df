/*
 * Turns one JSON text into a ClientMsg in two stages. The first walks the text once, settles the
 * tag into an index and holds the other members or elements as a Value. The second hands that
 * Value to the reader stored at the same index, which builds the message from the kind's field
 * table. Errors of the tag and of the request's own object or array arise in the first stage, and
 * so come before field errors.
 */
#include "protocol/client_msg_reader.h"

#include <array>
#include <string>
#include <unordered_map>
#include <utility>

#include "json/reader.h"
#include "protocol/client_msg_fields.h"

namespace quarvel::protocol {

namespace {

using json::Error;
using json::Value;

// Reads the fields held after the tag into kind I, made in place: `out` is
// dropped when reading fails. By index rather than by type, so that no kind
// needs the variant's overload set to find its place.
template <std::size_t I>
bool read_kind(Value&& held, ClientMsg& out, Error& e) {
  using T = std::variant_alternative_t<I, ClientMsg>;
  if constexpr (has_fields<T>) {
    return json::read_fields(fields_of<T>(), std::move(held), out.emplace<I>(), e);
  } else {
    // A kind without fields lets an object carry unknown members, but its array must end after the
    // tag: `["shutdown",1]` fails with invalid length 1.
    if (!json::read_no_fields(held, e)) return false;
    out.emplace<I>();
    return true;
  }
}

using KindReader = bool (*)(Value&&, ClientMsg&, Error&);

template <std::size_t... I>
constexpr std::array<KindReader, sizeof...(I)> make_readers(std::index_sequence<I...>) {
  return {&read_kind<I>...};
}
template <std::size_t... I>
constexpr std::array<std::string_view, sizeof...(I)> make_tags(std::index_sequence<I...>) {
  return {std::variant_alternative_t<I, ClientMsg>::kTag...};
}

// Lists one kind's keys and presence in table order, with the number of places in its array form;
// a kind without a table gives an empty list.
template <class T>
KindFields kind_fields() {
  KindFields out;
  if constexpr (has_fields<T>) {
    const auto& table = fields_of<T>();
    for (const auto& f : table.fields()) out.fields.push_back({f.key, f.presence});
    out.array_fields = table.array_fields();
  }
  return out;
}

template <std::size_t... I>
constexpr std::array<KindFields (*)(), sizeof...(I)> make_kind_fields(std::index_sequence<I...>) {
  return {&kind_fields<std::variant_alternative_t<I, ClientMsg>>...};
}

// The three arrays come from the same index sequence, so slot i of each describes alternative i of
// ClientMsg, and reordering the variant moves them together.
constexpr auto kReaders = make_readers(std::make_index_sequence<kClientMsgKinds>());
constexpr auto kKindFields = make_kind_fields(std::make_index_sequence<kClientMsgKinds>());
constexpr auto kTags = make_tags(std::make_index_sequence<kClientMsgKinds>());

// Built on first use and then shared; the keys are views of the kTag constants, so they outlive
// each call.
const std::unordered_map<std::string_view, std::size_t>& tag_index() {
  static const auto map = [] {
    std::unordered_map<std::string_view, std::size_t> m;
    for (std::size_t i = 0; i < kTags.size(); ++i) m.emplace(kTags[i], i);
    return m;
  }();
  return map;
}

// The tag value, met at its place in the text: a string naming a kind.
bool read_tag(json::Reader& r, std::size_t& kind, Error& e) {
  const auto c = r.peek();
  if (!c) {
    e = r.error_peek(json::ErrorCode::EofWhileParsingValue);
    return false;
  }
  if (*c != '"') {
    e = r.invalid_type_here("variant identifier");
    return false;
  }
  std::string tag;
  if (!r.read_string(tag)) {
    e = r.take_error();
    return false;
  }
  const auto& index = tag_index();
  const auto it = index.find(tag);
  if (it == index.end()) {
    // The string is consumed by now, so the position is that of its closing quote: column 14 for
    // `{"type":"nope"}`.
    e = r.at_here(json::unknown_variant(tag, kTags.data(), kTags.size()));
    return false;
  }
  kind = it->second;
  return true;
}

// Takes the request's object apart: the tag out, every other member held.
bool read_object_form(json::Reader& r, std::size_t& kind, Value& held, Error& e) {
  if (!r.enter()) return e = r.take_error(), false;
  bool tagged = false, first = true, more = false;
  Value::Object rest;
  std::string key;
  for (;;) {
    if (!r.next_key(first, more, key)) return e = r.take_error(), false;
    if (!more) break;
    if (key == "type") {
      // Checked before the colon, so a second tag is refused at its key whatever value follows.
      if (tagged) return e = r.at_here(json::duplicate_field("type")), false;
      if (!r.colon()) return e = r.take_error(), false;
      if (!read_tag(r, kind, e)) return false;
      tagged = true;
      continue;
    }
    if (!r.colon()) return e = r.take_error(), false;
    // Repeated keys are kept, in text order: refusing them is left to the field reader, since a
    // kind without fields accepts them.
    rest.push_back(json::Member{std::move(key), Value()});
    if (!r.read_value(rest.back().value)) return e = r.take_error(), false;
  }
  r.leave();
  if (!r.end_object()) return e = r.take_error(), false;
  // The tag may stand after any other member, so its absence is known only once the object has
  // closed.
  if (!tagged) return e = r.at_here(json::missing_field("type")), false;
  held = Value::object(std::move(rest));
  return true;
}

// Takes the request's array apart: the tag first, the fields after it.
bool read_array_form(json::Reader& r, std::size_t& kind, Value& held, Error& e) {
  if (!r.enter()) return e = r.take_error(), false;
  bool first = true, more = false;
  if (!r.next_element(first, more)) return e = r.take_error(), false;
  if (!more) {
    r.leave();
    if (!r.end_array()) return e = r.take_error(), false;
    return e = r.at_here(json::missing_field("type")), false;
  }
  if (!read_tag(r, kind, e)) return false;
  Value::Array items;
  for (;;) {
    // `first` carries over from the tag's element, so the loop goes on within the same array and
    // `items` begins with the first field.
    if (!r.next_element(first, more)) return e = r.take_error(), false;
    if (!more) break;
    items.emplace_back();
    if (!r.read_value(items.back())) return e = r.take_error(), false;
  }
  r.leave();
  if (!r.end_array()) return e = r.take_error(), false;
  held = Value::array(std::move(items));
  return true;
}

}  // namespace

// Throws std::out_of_range for an index at or past kClientMsgKinds.
std::string_view client_msg_tag(std::size_t index) { return kTags.at(index); }

KindFields client_msg_kind_fields(std::size_t index) { return kKindFields.at(index)(); }

Result<ClientMsg, json::Error> parse_client_msg(std::string_view text) {
  json::Reader r(text);
  Error e;
  std::size_t kind = 0;
  Value held;
  const auto c = r.peek();
  if (!c) return err(r.error_peek(json::ErrorCode::EofWhileParsingValue));
  if (*c == '{') {
    if (!read_object_form(r, kind, held, e)) return err(std::move(e));
  } else if (*c == '[') {
    if (!read_array_form(r, kind, held, e)) return err(std::move(e));
  } else {
    return err(r.invalid_type_here("internally tagged enum ClientMsg"));
  }
  ClientMsg msg;
  // `kind` needs no bounds check: it came from tag_index, whose values are positions in kTags, an
  // array as long as kReaders.
  if (!kReaders[kind](std::move(held), msg, e)) return err(std::move(e));
  // A field error wins over whatever follows the request.
  if (!r.finish()) return err(r.take_error());
  return msg;
}

}  // namespace quarvel::protocol
