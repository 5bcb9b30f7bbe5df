// The notice over a window whose page's web process has ended: a short
// message with Reload and Quit (Close in a view window), drawn by GTK
// because no page is left to draw it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace quarvel::desktop {

struct PageGoneNotice {
  GtkWidget* box = nullptr;
  GtkWidget* detail = nullptr;
  GtkWidget* reload = nullptr;
};

// Builds the notice, hidden, in `overlay`. `leave_text` names the second
// button; the callbacks run on the main loop and outlive nothing but the box.
PageGoneNotice add_page_gone_notice(GtkOverlay* overlay, const char* leave_text, std::function<void()> reload,
                                    std::function<void()> leave);

// Shows the notice with the reason and puts the focus on Reload.
void show_page_gone_notice(const PageGoneNotice& n, WebKitWebProcessTerminationReason reason);
void hide_page_gone_notice(const PageGoneNotice& n);

std::string termination_text(WebKitWebProcessTerminationReason reason);

// The window behind the page in the page's own colour, so a window whose
// page is gone is not a light-grey sheet.
void paint_page_background(GtkWindow* window);

}  // namespace quarvel::desktop
