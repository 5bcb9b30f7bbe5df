// How a workspace file job ends when it does not succeed: cancelled by the
// user, or failed with a text meant for the user.
#pragma once

#include <string>
#include <utility>

namespace quarvel {

struct FileJobError {
  enum class Kind { cancelled, failed };
  Kind kind = Kind::failed;
  std::string text;

  static FileJobError cancelled() { return {Kind::cancelled, "cancelled"}; }
  static FileJobError failed(std::string text) { return {Kind::failed, std::move(text)}; }

  bool is_cancelled() const { return kind == Kind::cancelled; }
  const std::string& display_text() const { return text; }
  bool operator==(const FileJobError&) const = default;
};

}  // namespace quarvel
