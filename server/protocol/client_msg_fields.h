// What the field tables of the request kinds are written with (internal to
// the request reader). Each table lists a kind's fields in declaration order;
// the key is the member's own name, so wire key and member cannot drift.
#pragma once

#include <string>

#include "json/fields.h"
#include "protocol/client_msg.h"
#include "protocol/record_readers.h"

namespace quarvel::protocol {

// "struct variant ClientMsg::Tile": how the expected texts name a kind.
template <class S>
std::string variant_name() {
  return "struct variant ClientMsg::" + std::string(S::kVariant);
}

}  // namespace quarvel::protocol

#define QV_FIELDS(Type, ...)                                                                   \
  const ::quarvel::json::FieldTable<Type>& Type::fields() {                                    \
    using S = Type;                                                                            \
    static const ::quarvel::json::FieldTable<S> table{::quarvel::protocol::variant_name<S>(), \
                                                     {__VA_ARGS__}};                           \
    return table;                                                                              \
  }

#define QV_FIELD_AS(presence, member) \
  ::quarvel::json::field<::quarvel::json::Presence::presence, &S::member>(#member)
#define QV_REQUIRED(member) QV_FIELD_AS(required, member)
#define QV_OPTIONAL(member) QV_FIELD_AS(optional, member)
#define QV_DEFAULT_NONE(member) QV_FIELD_AS(default_none, member)
#define QV_DEFAULTED(member) QV_FIELD_AS(defaulted, member)
