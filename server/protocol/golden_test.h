// Golden tables for the message writer: each row a message and its exact text.
#pragma once

#include <span>
#include <string_view>

#include <gtest/gtest.h>

#include "protocol/server_msg.h"

namespace quarvel {

struct Golden {
  const char* name;
  ServerMsg msg;
  std::string_view json;
};

inline void expect_golden(std::span<const Golden> table) {
  for (const auto& row : table) EXPECT_EQ(server_msg_to_json(row.msg), row.json) << row.name;
}

}  // namespace quarvel
