// An I/O failure as a value: its kind and a display text.
#pragma once

#include <string>
#include <system_error>

namespace quarvel {

enum class IoErrorKind { not_found, permission_denied, invalid_data, other };

struct IoError {
  IoErrorKind kind = IoErrorKind::other;
  std::string message;

  static IoError from(const std::error_code& ec) {
    auto kind = IoErrorKind::other;
    if (ec == std::errc::no_such_file_or_directory) kind = IoErrorKind::not_found;
    else if (ec == std::errc::permission_denied) kind = IoErrorKind::permission_denied;
    return {kind, ec.message()};
  }
};

inline IoError invalid_data_error(std::string text) { return {IoErrorKind::invalid_data, std::move(text)}; }

}  // namespace quarvel
