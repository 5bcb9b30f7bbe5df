/*
 * Keeps one callback behind an atomic pointer that leaves null only once, so callers on any thread
 * need no lock and the object they load stays alive.
 */
#include "app/file_access_notifier.h"

#include <atomic>

#include "core/log.h"
#include "protocol/server_msg.h"

namespace quarvel::app {
namespace {
std::atomic<FileAccessNotifier*> g_notifier{nullptr};  // filled once, never freed
}  // namespace

bool set_file_access_notifier(FileAccessNotifier notifier) {
  auto* fresh = new FileAccessNotifier(std::move(notifier));
  FileAccessNotifier* expected = nullptr;
  // The release side publishes the finished object; the acquire load in notify_file_access pairs
  // with it, so a thread that sees the pointer also sees the whole callback.
  if (g_notifier.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) return true;
  delete fresh;  // the first one stays
  return false;
}

void notify_file_access(std::string_view file_name, std::string_view path) {
  if (FileAccessNotifier* n = g_notifier.load(std::memory_order_acquire)) (*n)(file_name, path);
}

FileAccessNotifier file_access_notifier(ServerEvents events) {
  // The sender is shared; a std::function needs a copyable one.
  auto shared = std::make_shared<ServerEvents>(std::move(events));
  return [shared](std::string_view file_name, std::string_view path) {
    log_info("scripts: {} asked for direct file system access ({})", file_name, path);
    // One JSON text is built per request and passed on as a shared, immutable string.
    shared->send(std::make_shared<const std::string>(
        server_msg_to_json(server_msg::ScriptFileAccessRequest{std::string(file_name), std::string(path)})));
  };
}

}  // namespace quarvel::app
