// What the field tables of the request kinds are written with (internal to
// the request reader). Each table lists a kind's fields in declaration order;
// the key is the member's own name, so wire key and member cannot drift.
#pragma once

#include <iterator>
#include <string>

#include <boost/pfr/core.hpp>

#include "json/fields.h"
#include "protocol/client_msg.h"
#include "protocol/record_readers.h"
#include "protocol/record_wire.h"

namespace quarvel::protocol {

// "struct variant ClientMsg::Tile": how the expected texts name a kind, its
// tag in CamelCase.
template <class S>
std::string variant_name() {
  return "struct variant ClientMsg::" + wire::camel_case(S::kTag);
}

}  // namespace quarvel::protocol

// Every member of the kind has its field: one left out would never be read.
#define QV_FIELDS(Type, ...)                                                                       \
  const ::quarvel::json::FieldTable<Type>& Type::fields() {                                        \
    using S = Type;                                                                                \
    static constexpr ::quarvel::json::Field<S> kFields[] = {__VA_ARGS__};                          \
    static_assert(std::size(kFields) == ::boost::pfr::tuple_size_v<S>,                             \
                  "a member of " #Type " is missing from its field table");                        \
    static const ::quarvel::json::FieldTable<S> table{::quarvel::protocol::variant_name<S>(),     \
                                                     {std::begin(kFields), std::end(kFields)}};    \
    return table;                                                                                  \
  }

#define QV_FIELD_AS(presence, member) \
  ::quarvel::json::field<::quarvel::json::Presence::presence, &S::member>(#member)
#define QV_REQUIRED(member) QV_FIELD_AS(required, member)
#define QV_OPTIONAL(member) QV_FIELD_AS(optional, member)
#define QV_DEFAULT_NONE(member) QV_FIELD_AS(default_none, member)
#define QV_DEFAULTED(member) QV_FIELD_AS(defaulted, member)
