// The frameless window's resize borders: thin strips along its edges and
// corners, above the page, that start a resize drag as a framed window's
// border does.
#pragma once

#include <gtk/gtk.h>

namespace quarvel::desktop {

// Adds the strips to `overlay`, which fills `window`; they hide while the
// window is maximised or full screen.
void add_resize_borders(GtkWindow* window, GtkOverlay* overlay);

}  // namespace quarvel::desktop
