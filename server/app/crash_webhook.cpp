/*
 * Chooses the address for crash reports at each call, treating a variable that is not valid UTF-8
 * as unset.
 */
#include "app/crash_webhook.h"

#include <optional>

#include "core/folders.h"
#include "core/text.h"

namespace quarvel::app {

std::string crash_webhook_address() {
  std::optional<std::string> v = env_value("QUARVEL_CRASH_WEBHOOK");
  std::string address = v && is_valid_utf8(*v) ? *v : std::string(kBuiltInCrashWebhook);
  return std::string(trim(address));
}

}  // namespace quarvel::app
