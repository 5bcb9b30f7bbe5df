// Writes the page's description of the wire (ui/src/protocol/wire.gen.ts) to
// standard output, from the descriptions the server reads and writes by: one
// TypeScript type per request, message and record with the wire's keys, and
// one checker per message and per record a message carries, and each message
// with every member at its least value, for the page's starting state and its
// tests. The page's formatter runs over the text afterwards (scripts/wire_ts).
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <boost/core/type_name.hpp>
#include <boost/describe/bases.hpp>
#include <boost/mp11/algorithm.hpp>

#include "json/value.h"
#include "protocol/client_msg.h"
#include "protocol/client_msg_fields.h"
#include "protocol/record_notes.h"
#include "protocol/record_wire.h"
#include "protocol/server_msg.h"
#include "protocol/server_msg_notes.h"

namespace quarvel::wire {
namespace {

template <class T>
inline constexpr bool no_ts_form = false;

// "quarvel::TriggerDefDesc::Edge" -> "TriggerDefDescEdge": the namespaces
// (lower case) dropped, the enclosing records kept.
template <class T>
std::string ts_name() {
  const std::string full = boost::core::type_name<T>();
  std::string out;
  std::size_t at = 0;
  while (at <= full.size()) {
    std::size_t end = full.find("::", at);
    if (end == std::string::npos) end = full.size();
    const std::string part = full.substr(at, end - at);
    if (!part.empty() && !(part[0] >= 'a' && part[0] <= 'z')) out += part;
    at = end + 2;
  }
  return out;
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Which side reads a record: the server (a request carries it) or the page
// (a message carries it). A member the server may miss is optional in the
// type; a record the page reads gets a checker.
struct Sides {
  bool request = false;
  bool message = false;
};

struct Field {
  std::string key;
  std::string type;
  std::string check;  // of `x.<key>`
  bool optional = false;
  std::string blank;  // the member's least value
};

class Generator {
 public:
  template <class Msg>
  void request() {
    Decl d;
    d.name = ts_name<Msg>() + "Request";
    d.fields.push_back({"type", quoted(Msg::kTag), {}, false, quoted(Msg::kTag)});
    fields_of<Msg>(Sides{true, false}, d.fields);
    requests_.push_back(std::move(d));
  }

  template <class Msg>
  void message() {
    Decl d;
    d.name = ts_name<Msg>() + "Msg";
    d.tag = std::string(Msg::kTag);
    d.fields.push_back({"type", quoted(Msg::kTag), "x.type === " + quoted(Msg::kTag), false, quoted(Msg::kTag)});
    fields_of<Msg>(Sides{false, true}, d.fields);
    messages_.push_back(std::move(d));
  }

  std::string text() {
    // A record reached from both sides is written once both are known.
    for (std::size_t i = 0; i < order_.size(); ++i) emit_[order_[i]]();
    std::string out;
    out +=
        "// Generated from the server's wire descriptions by server/protocol/wire_ts_gen.cpp: do not edit.\n"
        "// Regenerate with `cmake --build build --target wire_ts`.\n"
        "import { isArr, isBool, isNum, isObj, isStr, type Json } from \"./check\";\n\n";
    out += "// --- Records and enumerations\n\n";
    for (const auto& name : order_) out += written_[name];
    out += "// --- Requests\n\n";
    for (const auto& d : requests_) out += type_text(d.name, d.fields);
    out += "export type ClientRequest =";
    for (const auto& d : requests_) out += " | " + d.name;
    out += ";\n\n// --- Messages\n\n";
    for (const auto& d : messages_) {
      out += type_text(d.name, d.fields);
      out += checker_text(d.name, d.fields);
    }
    out += "export type ServerMsg =";
    for (const auto& d : messages_) out += " | " + d.name;
    out += ";\n\n";
    out += "const serverMsgChecks = new Map<string, (x: Json) => boolean>([";
    for (const auto& d : messages_) out += "[" + quoted(d.tag) + ", is" + d.name + "],";
    out +=
        "]);\n\n"
        "/** The message a value is, when it is one the server sends with every member of its kind's type; else null. */\n"
        "export function readServerMsg(x: unknown): ServerMsg | null {\n"
        "  if (!isObj(x) || !isStr(x.type)) return null;\n"
        "  const check = serverMsgChecks.get(x.type);\n"
        "  return check && check(x) ? (x as ServerMsg) : null;\n"
        "}\n\n"
        "/** Each message with every member at its least value: false, 0, \"\", null, [] and an enumeration's first. */\n"
        "export const blankServerMsgs: { [K in ServerMsg[\"type\"]]: () => Extract<ServerMsg, { type: K }> } = {";
    for (const auto& d : messages_) out += quoted(d.tag) + ": () => (" + object_text(d.fields) + "),";
    out += "};\n";
    return out;
  }

 private:
  struct Decl {
    std::string name;
    std::string tag;
    std::vector<Field> fields;
  };

  static std::string type_text(const std::string& name, const std::vector<Field>& fields) {
    std::string out = "export type " + name + " = {";
    for (const auto& f : fields) out += " " + f.key + (f.optional ? "?: " : ": ") + f.type + ";";
    return out + " };\n\n";
  }

  // An object of the members' least values; a member the page may miss is left out.
  static std::string object_text(const std::vector<Field>& fields) {
    std::string out = "{";
    for (const auto& f : fields)
      if (!f.optional) out += " " + f.key + ": " + f.blank + ",";
    return out + " }";
  }

  static std::string checker_text(const std::string& name, const std::vector<Field>& fields) {
    std::string out = "export function is" + name + "(x: unknown): x is " + name + " {\n  return isObj(x)";
    for (const auto& f : fields) {
      if (f.optional)
        out += " && (x." + f.key + " === undefined || " + f.check + ")";
      else
        out += " && " + f.check;
    }
    return out + ";\n}\n\n";
  }

  // Registers a record or enumeration once; its text is written by `emit`
  // after every side that reaches it is known. Returns whether `sides`
  // added a side, so that its members are walked again.
  bool reach(const std::string& name, Sides sides, std::function<void()> emit) {
    auto [it, fresh] = sides_.try_emplace(name, Sides{});
    if (fresh) {
      order_.push_back(name);
      emit_[name] = std::move(emit);
    }
    const bool more = (sides.request && !it->second.request) || (sides.message && !it->second.message);
    it->second.request = it->second.request || sides.request;
    it->second.message = it->second.message || sides.message;
    return more;
  }

  // The TypeScript type of a value, registering the records it names.
  template <class V>
  std::string type_of(Sides sides) {
    if constexpr (std::is_same_v<V, bool>) {
      return "boolean";
    } else if constexpr (std::is_same_v<V, std::string>) {
      return "string";
    } else if constexpr (std::is_floating_point_v<V>) {
      return sides.message ? "number | null" : "number";  // the server writes a value that is not finite as null
    } else if constexpr (std::is_arithmetic_v<V>) {
      return "number";
    } else if constexpr (std::is_same_v<V, json::Value>) {
      return "unknown";
    } else if constexpr (DescribedEnum<V>) {
      const std::string name = ts_name<V>();
      reach(name, sides, [this, name] { written_[name] = enum_text<V>(name); });
      return name;
    } else if constexpr (is_optional_v<V>) {
      std::string inner = type_of<typename V::value_type>(sides);
      return inner.ends_with(" | null") ? inner : inner + " | null";
    } else if constexpr (is_vector_v<V>) {
      const std::string inner = type_of<typename V::value_type>(sides);
      return inner.find(' ') == std::string::npos ? inner + "[]" : "(" + inner + ")[]";
    } else if constexpr (TaggedRecord<V>) {
      const std::string name = ts_name<V>();
      if (reach(name, sides, [this, name] { written_[name] = union_text<V>(name); })) {
        using Variant = typename Tagged<V>::Variant;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
          (alternative<V, std::variant_alternative_t<I, Variant>>(sides, Tagged<V>::tags[I]), ...);
        }(std::make_index_sequence<std::variant_size_v<Variant>>{});
      }
      return name;
    } else if constexpr (Described<V>) {
      const std::string name = ts_name<V>();
      if (reach(name, sides, [this, name] { written_[name] = record_text<V>(name); })) {
        std::vector<Field> unused;
        fields_of<V>(sides, unused);
      }
      return name;
    } else {
      static_assert(no_ts_form<V>, "this type has no TypeScript form");
    }
  }

  // The check that expression `e` holds a value of type V.
  template <class V>
  static std::string check_of(const std::string& e, int depth = 0) {
    if constexpr (std::is_same_v<V, bool>) {
      return "isBool(" + e + ")";
    } else if constexpr (std::is_same_v<V, std::string>) {
      return "isStr(" + e + ")";
    } else if constexpr (std::is_floating_point_v<V>) {
      return "(" + e + " === null || isNum(" + e + "))";
    } else if constexpr (std::is_arithmetic_v<V>) {
      return "isNum(" + e + ")";
    } else if constexpr (std::is_same_v<V, json::Value>) {
      return e + " !== undefined";
    } else if constexpr (DescribedEnum<V> || Described<V>) {
      return "is" + ts_name<V>() + "(" + e + ")";
    } else if constexpr (is_optional_v<V>) {
      using U = typename V::value_type;
      if constexpr (std::is_floating_point_v<U>) return check_of<U>(e, depth);
      else return "(" + e + " === null || " + check_of<U>(e, depth) + ")";
    } else if constexpr (is_vector_v<V>) {
      const std::string v = depth == 0 ? "v" : "v" + std::to_string(depth);
      const std::string inner = check_of<typename V::value_type>(v, depth + 1);
      const std::string simple = inner.substr(0, inner.find('(')) + "(" + v + ")";
      const std::string each = inner == simple ? inner.substr(0, inner.find('(')) : "(" + v + ") => " + inner;
      return "(isArr(" + e + ") && " + e + ".every(" + each + "))";
    } else {
      static_assert(no_ts_form<V>, "this type has no TypeScript form");
    }
  }

  // The least value of type V, as a TypeScript expression.
  template <class V>
  std::string blank_of(Sides sides) {
    if constexpr (std::is_same_v<V, bool>) {
      return "false";
    } else if constexpr (std::is_same_v<V, std::string>) {
      return "\"\"";
    } else if constexpr (std::is_arithmetic_v<V>) {
      return "0";
    } else if constexpr (std::is_same_v<V, json::Value> || is_optional_v<V>) {
      return "null";
    } else if constexpr (DescribedEnum<V>) {
      return quoted(EnumNames<V>::texts[0]);
    } else if constexpr (is_vector_v<V>) {
      return "[]";
    } else if constexpr (TaggedRecord<V>) {
      using First = std::variant_alternative_t<0, typename Tagged<V>::Variant>;
      std::vector<Field> fields;
      fields.push_back({std::string(Tagged<V>::tag_key), {}, {}, false, quoted(Tagged<V>::tags[0])});
      fields_of<First>(sides, fields);
      return object_text(fields);
    } else if constexpr (Described<V>) {
      std::vector<Field> fields;
      fields_of<V>(sides, fields);
      return object_text(fields);
    } else {
      static_assert(no_ts_form<V>, "this type has no TypeScript form");
    }
  }

  template <class T>
  void fields_of(Sides sides, std::vector<Field>& out) {
    static_assert(fully_described<T>());
    boost::mp11::mp_for_each<boost::describe::describe_bases<T, boost::describe::mod_public>>([&](auto b) {
      fields_of<typename decltype(b)::type>(sides, out);
    });
    boost::mp11::mp_for_each<members<T>>([&](auto d) {
      using D = decltype(d);
      using M = member_type<T, D>;
      if constexpr (Described<M> && !TaggedRecord<M>) {
        if (has_note<T, D>(Note::inline_record)) {
          type_of<M>(sides);  // the record's own type, for the page's rows
          fields_of<M>(sides, out);
          return;
        }
      }
      Field f;
      f.key = std::string(key_of<T, D>());
      f.type = type_of<M>(sides);
      f.check = check_of<M>("x." + f.key);
      f.blank = blank_of<M>(sides);
      const bool server_may_miss = all_defaulted<T>() || is_optional_v<M> || has_note<T, D>(Note::defaulted) ||
                                   has_note<T, D>(Note::default_none);
      const bool page_may_miss = has_note<T, D>(Note::omit_if_absent);
      f.optional = (sides.request && server_may_miss) || (sides.message && page_may_miss);
      if constexpr (std::is_same_v<M, std::optional<std::string>>) {
        if (has_note<T, D>(Note::empty_as_null)) f.type = "string | null";
      }
      out.push_back(std::move(f));
    });
  }

  template <class T>
  std::string record_text(const std::string& name) {
    std::vector<Field> fields;
    fields_of<T>(sides_[name], fields);
    std::string out = type_text(name, fields);
    if (sides_[name].message) out += checker_text(name, fields);
    return out;
  }

  template <class V, class A>
  void alternative(Sides sides, std::string_view tag) {
    const std::string name = ts_name<A>();
    reach(name, sides, [this, name, tag] {
      std::vector<Field> fields;
      const std::string key(Tagged<V>::tag_key);
      fields.push_back({key, quoted(tag), "x." + key + " === " + quoted(tag), false, quoted(tag)});
      fields_of<A>(sides_[name], fields);
      written_[name] = type_text(name, fields);
      if (sides_[name].message) written_[name] += checker_text(name, fields);
    });
    std::vector<Field> unused;
    fields_of<A>(sides, unused);
  }

  template <class V>
  std::string union_text(const std::string& name) {
    using Variant = typename Tagged<V>::Variant;
    std::vector<std::string> alts;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (alts.push_back(ts_name<std::variant_alternative_t<I, Variant>>()), ...);
    }(std::make_index_sequence<std::variant_size_v<Variant>>{});
    std::string out = "export type " + name + " =";
    for (const auto& a : alts) out += " | " + a;
    out += ";\n\n";
    if (sides_[name].message) {
      out += "export function is" + name + "(x: unknown): x is " + name + " {\n  return ";
      for (std::size_t i = 0; i < alts.size(); ++i) out += (i ? " || is" : "is") + alts[i] + "(x)";
      out += ";\n}\n\n";
    }
    return out;
  }

  template <class E>
  std::string enum_text(const std::string& name) {
    std::string out = "export type " + name + " =";
    std::string set;
    for (auto t : EnumNames<E>::texts) {
      out += " | " + quoted(t);
      set += quoted(t) + ",";
    }
    out += ";\n\n";
    if (sides_[name].message) {
      out += "const " + name + "Texts: ReadonlySet<unknown> = new Set([" + set + "]);\n";
      out += "export const is" + name + " = (x: unknown): x is " + name + " => " + name + "Texts.has(x);\n\n";
    }
    return out;
  }

  std::map<std::string, Sides> sides_;
  std::vector<std::string> order_;
  std::map<std::string, std::function<void()>> emit_;
  std::map<std::string, std::string> written_;
  std::vector<Decl> requests_;
  std::vector<Decl> messages_;
};

template <class... Ms>
void requests(Generator& g, std::variant<Ms...>*) {
  (g.request<Ms>(), ...);
}
template <class... Ms>
void messages(Generator& g, std::variant<Ms...>*) {
  (g.message<Ms>(), ...);
}

}  // namespace
}  // namespace quarvel::wire

int main() {
  quarvel::wire::Generator g;
  quarvel::wire::requests(g, static_cast<quarvel::protocol::ClientMsg*>(nullptr));
  quarvel::wire::messages(g, static_cast<quarvel::ServerMsg*>(nullptr));
  const std::string text = g.text();
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
