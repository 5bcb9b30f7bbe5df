/*
 * Opens links and paths with the desktop's default handler through GIO. Both entry points first
 * offer the request to the test hook, and only if it declines do they call launch, which takes a
 * URI; paths are therefore converted to file URIs first.
 */
#include "desktop/webhost/opener.h"

#include <gio/gio.h>

#include "desktop/webhost/test_hooks.h"

namespace quarvel::desktop {
namespace {

std::string launch(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  std::string text = error ? error->message : "cannot open";
  // The message is copied before this call frees it.
  g_clear_error(&error);
  return text;
}

}  // namespace

std::string open_url_externally(const std::string& url) {
  if (test_hooks::log_opener("url", url)) return {};
  return launch(url);
}

std::string open_path_externally(const std::filesystem::path& path, bool reveal) {
  if (test_hooks::log_opener(reveal ? "reveal" : "path", path.string())) return {};
  // Revealing opens the folder that holds the item.
  GFile* file = g_file_new_for_path((reveal ? path.parent_path() : path).c_str());
  gchar* uri = g_file_get_uri(file);
  std::string out = launch(uri);
  g_free(uri);
  g_object_unref(file);
  return out;
}

}  // namespace quarvel::desktop
