/*
 * Builds and drives the GTK notice that covers a window after its web process has ended. The box
 * is created once, hidden, with its buttons wired to the given callbacks; showing it fills in the
 * reason, and hiding it leaves it ready for the next time. One CSS provider, made on first use,
 * styles both the notice and the window background.
 */
#include "desktop/webhost/page_gone.h"

namespace quarvel::desktop {
namespace {

constexpr const char* kStyle = R"CSS(
.quarvel-page-window { background-color: #0f1115; }
.quarvel-page-gone { background-color: #1b1e24; color: #e6e8eb; border: 1px solid #3a3f48; border-radius: 6px; padding: 18px 22px; }
.quarvel-page-gone .title { font-weight: bold; font-size: 1.15em; }
)CSS";

// Holds the callbacks at a fixed heap address, because the buttons' signals keep plain pointers to
// the two members.
struct Actions {
  std::function<void()> reload, leave;
};

// One handler serves both buttons: the signal's data says which function to call.
void run(GtkButton*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); }

// The provider is created on the first call and its reference is kept for the rest of the run, so
// every window shares it.
GtkCssProvider* style() {
  static GtkCssProvider* css = [] {
    GtkCssProvider* p = gtk_css_provider_new();
    gtk_css_provider_load_from_data(p, kStyle, -1, nullptr);
    return p;
  }();
  return css;
}

}  // namespace

std::string termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "its web process crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "its web process ran out of memory";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "its web process was ended";
  }
  // Reached for a reason that is none of the values above, such as one added by a newer WebKit.
  return "its web process ended";
}

void paint_page_background(GtkWindow* window) {
  GtkStyleContext* c = gtk_widget_get_style_context(GTK_WIDGET(window));
  gtk_style_context_add_class(c, "quarvel-page-window");
  gtk_style_context_add_provider(c, GTK_STYLE_PROVIDER(style()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

PageGoneNotice add_page_gone_notice(GtkOverlay* overlay, const char* leave_text, std::function<void()> reload,
                                    std::function<void()> leave) {
  GtkCssProvider* css = style();
  PageGoneNotice n;
  n.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  gtk_style_context_add_class(gtk_widget_get_style_context(n.box), "quarvel-page-gone");
  // A provider added to a widget's context styles that widget alone and is not passed to its
  // children, which is why the title gets it again below.
  gtk_style_context_add_provider(gtk_widget_get_style_context(n.box), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_widget_set_halign(n.box, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(n.box, GTK_ALIGN_CENTER);

  GtkWidget* title = gtk_label_new("The window's page stopped working");
  gtk_style_context_add_class(gtk_widget_get_style_context(title), "title");
  gtk_style_context_add_provider(gtk_widget_get_style_context(title), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  n.detail = gtk_label_new("");
  gtk_widget_set_halign(title, GTK_ALIGN_START);
  gtk_widget_set_halign(n.detail, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(n.box), title, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(n.box), n.detail, FALSE, FALSE, 0);

  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_halign(buttons, GTK_ALIGN_END);
  n.reload = gtk_button_new_with_mnemonic("_Reload");
  GtkWidget* leave_button = gtk_button_new_with_mnemonic(leave_text);
  gtk_box_pack_start(GTK_BOX(buttons), n.reload, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(buttons), leave_button, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(n.box), buttons, FALSE, FALSE, 0);

  auto* actions = new Actions{std::move(reload), std::move(leave)};
  // Ties the callbacks' lifetime to the box: GObject runs the deleter when the box is finalized or
  // the key is replaced. Setting this key again would leave the buttons with dangling pointers.
  g_object_set_data_full(G_OBJECT(n.box), "quarvel-actions", actions,
                         [](gpointer d) { delete static_cast<Actions*>(d); });
  g_signal_connect(n.reload, "clicked", G_CALLBACK(run), &actions->reload);
  g_signal_connect(leave_button, "clicked", G_CALLBACK(run), &actions->leave);

  // The children are shown one by one while the box itself stays hidden, so a later
  // gtk_widget_show on the box is enough to reveal everything.
  gtk_widget_show_all(buttons);
  gtk_widget_show(title);
  gtk_widget_show(n.detail);
  // Keeps a gtk_widget_show_all on the window from revealing the notice while the page is alive.
  gtk_widget_set_no_show_all(n.box, TRUE);
  gtk_overlay_add_overlay(overlay, n.box);
  return n;
}

void show_page_gone_notice(const PageGoneNotice& n, WebKitWebProcessTerminationReason reason) {
  const std::string detail = "The page cannot answer: " + termination_text(reason) + ".";
  gtk_label_set_text(GTK_LABEL(n.detail), detail.c_str());
  // The box has to be visible before the focus can go to a button inside it.
  gtk_widget_show(n.box);
  gtk_widget_grab_focus(n.reload);
}

void hide_page_gone_notice(const PageGoneNotice& n) { gtk_widget_hide(n.box); }

}  // namespace quarvel::desktop
