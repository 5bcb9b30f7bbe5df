#include "desktop/webhost/stale_tooltips.h"

#include <string>
#include <string_view>

namespace quarvel::desktop {
namespace {

constexpr const char* kHandler = "quarvelStaleTooltip";
constexpr const char* kStale = "quarvel-stale-tooltip";

// The element last entered by the pointer; when it leaves the document or a
// title on its way up changes, the tooltip the view shows for it is stale.
constexpr std::string_view kWatch = R"JS((() => {
  if (window.top !== window) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quarvelStaleTooltip;
  if (!handler) return;
  let hovered = null;
  document.addEventListener("pointerover", (e) => { hovered = e.target; }, true);
  const stale = () => {
    hovered = null;
    handler.postMessage(null);
  };
  new MutationObserver((records) => {
    if (!hovered) return;
    if (!hovered.isConnected) return stale();
    for (const r of records)
      if (r.type === "attributes" && r.target.contains(hovered)) return stale();
  }).observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ["title"] });
})();)JS";

bool is_stale(GtkWidget* view) { return g_object_get_data(G_OBJECT(view), kStale) != nullptr; }

void set_stale(GtkWidget* view, bool stale) {
  g_object_set_data(G_OBJECT(view), kStale, stale ? GINT_TO_POINTER(1) : nullptr);
}

void on_stale(WebKitUserContentManager*, gpointer, gpointer data) {
  GtkWidget* view = GTK_WIDGET(data);
  set_stale(view, true);
  // Asks again at once: the guard answers "none", so GTK hides what it shows.
  gtk_widget_trigger_tooltip_query(view);
}

gboolean on_query_tooltip(GtkWidget* view, gint, gint, gboolean, GtkTooltip*, gpointer) {
  if (!is_stale(view)) return FALSE;
  // The view's own handler would answer with the removed element's title.
  g_signal_stop_emission_by_name(view, "query-tooltip");
  return FALSE;
}

gboolean on_motion(GtkWidget* view, GdkEventMotion*, gpointer) {
  // The view hit-tests again on this motion and updates its title.
  set_stale(view, false);
  return FALSE;
}

}  // namespace

void guard_stale_tooltips(WebKitUserContentManager* ucm, WebKitWebView* view) {
  WebKitUserScript* script = webkit_user_script_new(kWatch.data(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler(ucm, kHandler);
  g_signal_connect_object(ucm, (std::string("script-message-received::") + kHandler).c_str(), G_CALLBACK(on_stale),
                          view, GConnectFlags(0));
  g_signal_connect(view, "query-tooltip", G_CALLBACK(on_query_tooltip), nullptr);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), nullptr);
}

}  // namespace quarvel::desktop
