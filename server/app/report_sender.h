// Sends a diagnostic report to the crash-report chat webhook.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/crash_webhook.h"
#include "app/server_records.h"
#include "core/result.h"

namespace quarvel::app {

// The JSON body: {"text": "```\n" report "\n```"}.
std::string report_body(std::string_view report);

// Posts the report (20 seconds at most, through the proxy the settings
// choose). An error text never contains the address.
Result<void, std::string> send_report(std::string_view report, const ProxySettings& proxy);

// The same to a given address (tests).
Result<void, std::string> send_report_to(std::string_view address, std::string_view report,
                                         const ProxySettings& proxy);

}  // namespace quarvel::app
