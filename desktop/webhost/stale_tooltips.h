// The web view shows an element's title as a GTK tooltip and updates it only
// when the pointer moves. An element removed (or retitled) under a resting
// pointer would leave its tooltip on screen: the page tells the view, which
// takes the tooltip down and gives none until the pointer moves again.
#pragma once

#include <webkit2/webkit2.h>

namespace quarvel::desktop {

// Adds the page's watch to `ucm` and the tooltip guard to `view`; call before
// the view loads its page.
void guard_stale_tooltips(WebKitUserContentManager* ucm, WebKitWebView* view);

}  // namespace quarvel::desktop
