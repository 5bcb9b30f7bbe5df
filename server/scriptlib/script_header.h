// What a library script says about itself: its meta header, what it can do
// and its digest.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/script_caps.h"

namespace quarvel::scriptlib {

struct ScriptOrigin {
  std::string url;
  std::string version;
  bool modified = false;
};

using Sha1 = std::array<std::uint8_t, 20>;

struct ScriptInfo {
  std::string file_name;
  std::string name;
  std::string version;
  std::string author;
  std::string description;
  std::string help_url;
  std::string release_notes;
  std::optional<ScriptOrigin> origin;
  Sha1 sha1{};
  ScriptCaps capabilities;
  bool file_access = false;
};

// The value between "<TAG>" and the first "</TAG>" after it, trimmed of
// Unicode white space; empty when either marker is missing.
std::string header_value(std::string_view text, std::string_view tag);

ScriptCaps detect_capabilities(std::string_view text);

ScriptInfo read_script_header(std::string_view file_name, std::string_view text);

Sha1 sha1_of(std::string_view bytes);
std::string sha1_hex(const Sha1& digest);

// Removes Unicode white space (the White_Space property) at both ends.
std::string_view trim_unicode(std::string_view s);

}  // namespace quarvel::scriptlib
