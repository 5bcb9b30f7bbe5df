#include "app/file_access_notifier.h"

#include <atomic>

#include "app/stand_in_messages.h"
#include "core/log.h"

namespace quarvel::app {
namespace {
std::atomic<FileAccessNotifier*> g_notifier{nullptr};  // filled once, never freed
}  // namespace

bool set_file_access_notifier(FileAccessNotifier notifier) {
  auto* fresh = new FileAccessNotifier(std::move(notifier));
  FileAccessNotifier* expected = nullptr;
  if (g_notifier.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) return true;
  delete fresh;  // the first one stays
  return false;
}

void notify_file_access(std::string_view file_name, std::string_view path) {
  if (FileAccessNotifier* n = g_notifier.load(std::memory_order_acquire)) (*n)(file_name, path);
}

FileAccessNotifier file_access_notifier(std::shared_ptr<ServerEventChannel> events) {
  return [events = std::move(events)](std::string_view file_name, std::string_view path) {
    log_info("scripts: {} asked for direct file system access ({})", file_name, path);
    events->send(script_file_access_request_text(file_name, path));
  };
}

}  // namespace quarvel::app
