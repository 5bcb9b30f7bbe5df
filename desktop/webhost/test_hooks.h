// Hooks that only test builds of the program carry: the start page, a page
// probe, canned dialog answers and a log of what the opener would have opened. The
// shipped program is built without QUARVEL_TEST_HOOKS and has none of them.
#pragma once

#include <optional>
#include <string>

#include <boost/json/value.hpp>

namespace quarvel::desktop::test_hooks {

constexpr bool enabled() {
#ifdef QUARVEL_TEST_HOOKS
  return true;
#else
  return false;
#endif
}

// QUARVEL_TEST_START: the main window's page instead of /index.html.
std::optional<std::string> start_page();
// QUARVEL_TEST_PROBE: a script file run in every window's page after the
// bridge, before the page's own scripts (to read what the page shows).
std::optional<std::string> page_probe();
// QUARVEL_TEST_DIALOG_ANSWERS: a JSON object of answer lists by dialog kind
// ("open", "save", "message"), taken in order.
std::optional<boost::json::value> dialog_answer(const std::string& kind);
// QUARVEL_TEST_OPENER_LOG: true when the request was written there instead.
bool log_opener(const std::string& what, const std::string& target);

}  // namespace quarvel::desktop::test_hooks
