// Where crash reports go: the address send_report posts to, and whether there is one.
#pragma once

#include <string>
#include <string_view>

namespace quarvel::app {

// The build's own webhook address. Empty: no key is compiled into the
// program, so sending needs QUARVEL_CRASH_WEBHOOK.
inline constexpr std::string_view kBuiltInCrashWebhook = "";

// QUARVEL_CRASH_WEBHOOK when set and valid text, else the built-in address;
// trimmed. Never logged or shown.
std::string crash_webhook_address();

}  // namespace quarvel::app
