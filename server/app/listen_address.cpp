/*
 * Works out the text of the address to listen on. The arguments are scanned first, the environment
 * value fills in if they leave none, and the chosen text is trimmed and then completed with the
 * default host or port. Completion judges only the shape of the text, so a host name or nonsense
 * passes through and gets a port like an address would.
 */
#include "app/listen_address.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/socket_address.h"
#include "core/text.h"

namespace quarvel::app {
namespace {

constexpr std::string_view kOption = "--listen";
constexpr std::string_view kDefaultHost = "127.0.0.1";
constexpr std::string_view kDefaultPort = "4911";

// Length of the Unicode white-space character at the start of `s`, or 0.
size_t space_len_front(std::string_view s) {
  if (s.empty()) return 0;
  // Plain char may be signed; the cast lets bytes from 0x80 up compare as positive numbers.
  auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  uint8_t c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (s.size() >= 2 && c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (s.size() >= 3) {
    // Joins the payload bits of a three-byte UTF-8 sequence: E3 80 80 gives 0x3000. The lead and
    // continuation bits are checked below, before the value counts.
    uint32_t cp = ((c & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    if ((c & 0xF0) == 0xE0 && (b(1) & 0xC0) == 0x80 && (b(2) & 0xC0) == 0x80 &&
        (cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000))
      return 3;
  }
  return 0;
}

size_t space_len_back(std::string_view s) {
  for (size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    std::string_view tail = s.substr(s.size() - len);
    // The match must span the whole tail; otherwise a space followed by other bytes would count as
    // trailing space.
    if (space_len_front(tail) == len) return len;
  }
  return 0;
}

// One or more decimal digits worth at most 65535, after an optional single "+".
bool is_bare_port(std::string_view s) {
  // Only this local view loses the sign, so the caller still writes "+80" into the address as
  // typed.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  return parse_port(s).has_value();
}

std::string complete(std::string_view s) {
  std::string out;
  if (is_bare_port(s)) {
    out.append(kDefaultHost).append(":").append(s);
    return out;
  }
  // Needs a non-empty `s`, which listen_address ensures by returning the default for blank text.
  if (s.front() == '[') {
    size_t close = s.find(']');
    if (close != std::string_view::npos) {
      // Searching from the "]" skips the colons inside the brackets: "[::1]:5000" is kept, while
      // "[::1]" gets the default port.
      if (s.substr(close).find(':') != std::string_view::npos) return std::string(s);
      out.append(s).append(":").append(kDefaultPort);
      return out;
    }
  } else if (std::count(s.begin(), s.end(), ':') == 1) {
    return std::string(s);
  }
  // Outside brackets a single colon has already returned, so "::1" is taken as an IPv6 host and
  // becomes "[::1]:4911".
  if (s.find(':') != std::string_view::npos) {
    out.append("[").append(s).append("]:").append(kDefaultPort);
  } else {
    out.append(s).append(":").append(kDefaultPort);
  }
  return out;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view s) {
  while (size_t n = space_len_front(s)) s.remove_prefix(n);
  while (size_t n = space_len_back(s)) s.remove_suffix(n);
  return s;
}

std::string listen_address(std::span<const std::string> args, const std::optional<std::string>& env) {
  std::optional<std::string> value;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    if (a == kOption) {
      if (i + 1 < args.size()) {
        // Advancing `i` consumes the value, so it is not examined as an option itself.
        value = args[++i];
      } else {
        value.reset();
      }
    } else if (a.size() > kOption.size() && a.starts_with("--listen=")) {
      value = std::string(a.substr(kOption.size() + 1));
    }
  }
  // An option that is present but empty still wins over the environment and leads to the default
  // address.
  std::string raw = value ? *value : env.value_or(std::string());
  // `trimmed` is a view into `raw`, which must stay alive and unchanged until the result is built.
  std::string_view trimmed = trim_unicode_space(raw);
  if (trimmed.empty()) return std::string(kDefaultListenAddress);
  return complete(trimmed);
}

std::string listen_address(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  std::optional<std::string> env;
  if (const char* v = std::getenv("QUARVEL_LISTEN"); v && is_valid_utf8(v)) env = v;
  return listen_address(args, env);
}

}  // namespace quarvel::app
