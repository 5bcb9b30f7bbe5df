/*
 * Turns presses on eight strips, four edges and four corners laid over the page, into resize drags
 * run by the window manager. One constant table drives it: each row gives a strip's placement,
 * size and cursor, and a pointer to that row reaches the press and realize handlers as their
 * signal data. The list of strips hangs on the overlay as object data, where the window-state
 * handler finds it to hide or show them.
 */
#include "desktop/webhost/resize_borders.h"

#include <array>

namespace quarvel::desktop {
namespace {

constexpr int kEdge = 5;     // thickness of an edge strip
constexpr int kCorner = 14;  // length of a corner grip along each side

struct Grip {
  GdkWindowEdge edge;
  GtkAlign halign, valign;
  int width, height;  // -1: along the whole side
  const char* cursor;
};

// Signal handlers keep pointers to these rows for as long as the strips live, so the table needs
// static storage. The north-west grip, 14 by 14, covers the first 14 pixels of the 5-pixel north
// and west strips.
constexpr std::array<Grip, 8> kGrips{{
    {GDK_WINDOW_EDGE_NORTH, GTK_ALIGN_FILL, GTK_ALIGN_START, -1, kEdge, "n-resize"},
    {GDK_WINDOW_EDGE_SOUTH, GTK_ALIGN_FILL, GTK_ALIGN_END, -1, kEdge, "s-resize"},
    {GDK_WINDOW_EDGE_WEST, GTK_ALIGN_START, GTK_ALIGN_FILL, kEdge, -1, "w-resize"},
    {GDK_WINDOW_EDGE_EAST, GTK_ALIGN_END, GTK_ALIGN_FILL, kEdge, -1, "e-resize"},
    // Corners last: they lie above the edges' ends.
    {GDK_WINDOW_EDGE_NORTH_WEST, GTK_ALIGN_START, GTK_ALIGN_START, kCorner, kCorner, "nw-resize"},
    {GDK_WINDOW_EDGE_NORTH_EAST, GTK_ALIGN_END, GTK_ALIGN_START, kCorner, kCorner, "ne-resize"},
    {GDK_WINDOW_EDGE_SOUTH_WEST, GTK_ALIGN_START, GTK_ALIGN_END, kCorner, kCorner, "sw-resize"},
    {GDK_WINDOW_EDGE_SOUTH_EAST, GTK_ALIGN_END, GTK_ALIGN_END, kCorner, kCorner, "se-resize"},
}};

gboolean on_press(GtkWidget* strip, GdkEventButton* e, gpointer data) {
  // A double click also sends GDK_2BUTTON_PRESS after its two plain presses; the type test drops
  // it.
  if (e->type != GDK_BUTTON_PRESS || e->button != 1) return FALSE;
  const auto* grip = static_cast<const Grip*>(data);
  GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(strip));
  if (!gtk_window_get_resizable(window)) return FALSE;
  // Root coordinates, not strip-relative ones: the window manager takes the drag over from here.
  gtk_window_begin_resize_drag(window, grip->edge, static_cast<gint>(e->button), static_cast<gint>(e->x_root),
                               static_cast<gint>(e->y_root), e->time);
  return TRUE;
}

// The cursor belongs to the GdkWindow, which a strip has only once it is realized.
void on_realize(GtkWidget* strip, gpointer data) {
  const auto* grip = static_cast<const Grip*>(data);
  GdkWindow* gdk = gtk_widget_get_window(strip);
  GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(gdk), grip->cursor);
  // Null when the cursor theme lacks the name; the strip then keeps the cursor it inherits.
  if (cursor) {
    gdk_window_set_cursor(gdk, cursor);
    g_object_unref(cursor);
  }
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer data) {
  // A maximised or full-screen window has no edge to pull.
  const bool hide = e->new_window_state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN);
  for (GList* each = static_cast<GList*>(g_object_get_data(G_OBJECT(data), "quarvel-grips")); each; each = each->next)
    gtk_widget_set_visible(GTK_WIDGET(each->data), !hide);
  return FALSE;
}

}  // namespace

void add_resize_borders(GtkWindow* window, GtkOverlay* overlay) {
  GList* strips = nullptr;
  for (const Grip& grip : kGrips) {
    // A drawing area has its own input window, so its cursor is its own
    // and the page's cursor changes never reach it.
    GtkWidget* strip = gtk_drawing_area_new();
    gtk_widget_set_halign(strip, grip.halign);
    gtk_widget_set_valign(strip, grip.valign);
    gtk_widget_set_size_request(strip, grip.width, grip.height);
    gtk_widget_add_events(strip, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(strip, "button-press-event", G_CALLBACK(on_press), const_cast<Grip*>(&grip));
    g_signal_connect(strip, "realize", G_CALLBACK(on_realize), const_cast<Grip*>(&grip));
    gtk_overlay_add_overlay(overlay, strip);
    gtk_widget_show(strip);
    strips = g_list_prepend(strips, strip);
  }
  // Stored after the loop because each prepend changes the list's head. g_list_free frees the
  // nodes only; the strips belong to the overlay.
  g_object_set_data_full(G_OBJECT(overlay), "quarvel-grips", strips, reinterpret_cast<GDestroyNotify>(g_list_free));
  // Passes the overlay as data and disconnects when it is destroyed, so the handler cannot look
  // for strips on a dead overlay.
  g_signal_connect_object(window, "window-state-event", G_CALLBACK(on_window_state), overlay, GConnectFlags(0));
}

}  // namespace quarvel::desktop
