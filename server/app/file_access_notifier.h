// The process-wide callback a script's file functions call when a script asks
// for direct file-system access. Filled once at start-up; later fills are
// ignored.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "app/server_events.h"

namespace quarvel::app {

using FileAccessNotifier = std::function<void(std::string_view file_name, std::string_view path)>;

// Returns whether this call filled the slot.
bool set_file_access_notifier(FileAccessNotifier notifier);

// Calls the installed notifier; does nothing while the slot is empty.
void notify_file_access(std::string_view file_name, std::string_view path);

// The notifier start-up installs: logs the request and tells every connected
// client on the server-wide channel (dropped when nobody listens).
FileAccessNotifier file_access_notifier(std::shared_ptr<ServerEventChannel> events);

}  // namespace quarvel::app
