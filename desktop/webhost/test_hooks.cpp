/*
 * Takes test overrides from environment variables when QUARVEL_TEST_HOOKS is defined; otherwise
 * stubs answer that no hook applies, which is nullopt or false. Variables and files are read anew
 * at each call, but the position in the dialog answers lasts as long as the process.
 */
#include "desktop/webhost/test_hooks.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include <boost/json/parse.hpp>

namespace quarvel::desktop::test_hooks {

#ifdef QUARVEL_TEST_HOOKS

std::optional<std::string> start_page() {
  if (const char* p = std::getenv("QUARVEL_TEST_START")) return std::string(p);
  return std::nullopt;
}

std::optional<std::string> page_probe() {
  const char* path = std::getenv("QUARVEL_TEST_PROBE");
  if (!path) return std::nullopt;
  std::ifstream in(path);
  // An unreadable file counts as no probe, whereas an empty one gives an empty string.
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Gives nullopt when there is no usable list for the kind, and JSON null once the list is used up.
// With {"open": ["a", "b"]}, calls for "open" return "a", "b" and then null each time.
std::optional<boost::json::value> dialog_answer(const std::string& kind) {
  static std::map<std::string, size_t> taken;
  const char* path = std::getenv("QUARVEL_TEST_DIALOG_ANSWERS");
  if (!path) return std::nullopt;
  std::ifstream in(path);
  // A missing file reads as empty text, which fails to parse and so ends in nullopt.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  boost::system::error_code ec;
  auto v = boost::json::parse(text, ec);
  if (ec || !v.is_object()) return std::nullopt;
  auto it = v.as_object().find(kind);
  if (it == v.as_object().end() || !it->value().is_array()) return std::nullopt;
  const auto& list = it->value().as_array();
  // A kind's first use starts at 0, and each kind advances on its own.
  size_t& n = taken[kind];
  if (n >= list.size()) return boost::json::value(nullptr);
  return list[n++];
}

bool log_opener(const std::string& what, const std::string& target) {
  const char* path = std::getenv("QUARVEL_TEST_OPENER_LOG");
  if (!path) return false;
  // The temporary stream closes at the end of this statement, so the line is not left in a buffer.
  std::ofstream(path, std::ios::app) << what << ' ' << target << '\n';
  return true;
}

#else

std::optional<std::string> start_page() { return std::nullopt; }
std::optional<std::string> page_probe() { return std::nullopt; }
std::optional<boost::json::value> dialog_answer(const std::string&) { return std::nullopt; }
bool log_opener(const std::string&, const std::string&) { return false; }

#endif

}  // namespace quarvel::desktop::test_hooks
