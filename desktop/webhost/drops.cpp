#include "desktop/webhost/drops.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "desktop/webhost/app.h"

namespace quarvel::desktop {
namespace json = boost::json;

namespace {

// Runs before the web view's own handler: a drop of files is ours, so the
// page is not navigated to the file.
void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                           guint time, gpointer user) {
  gchar** list = data ? gtk_selection_data_get_uris(data) : nullptr;
  if (!list) return;
  std::vector<std::string> uris;
  for (gchar** u = list; *u; ++u) uris.emplace_back(*u);
  g_strfreev(list);
  auto* w = static_cast<PageWindow*>(user);
  deliver_dropped_uris(*w, uris);
  gtk_drag_finish(context, TRUE, FALSE, time);
  g_signal_stop_emission_by_name(widget, "drag-data-received");
}

}  // namespace

void connect_file_drops(PageWindow& w) {
  g_signal_connect(w.view, "drag-data-received", G_CALLBACK(on_drag_data_received), &w);
}

void deliver_dropped_uris(PageWindow& w, const std::vector<std::string>& uris) {
  json::array paths;
  for (const auto& uri : uris) {
    // Only local files have a path; other URIs (links, remote files) are left out.
    gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (!path) continue;
    paths.emplace_back(path);
    g_free(path);
  }
  if (paths.empty()) return;
  w.app->emit_to(w, "window://file-drop", json::object{{"paths", std::move(paths)}});
}

}  // namespace quarvel::desktop
