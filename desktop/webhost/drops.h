// Files dropped on a window of the program: the web view's drop handler takes
// the dropped file URIs and reports their paths to that window's page as the
// event "window://file-drop" ({paths: [...]}).
#pragma once

#include <string>
#include <vector>

namespace quarvel::desktop {

struct PageWindow;

// Connects the drop handler to the window's web view.
void connect_file_drops(PageWindow& w);

// What the drop handler does with the URIs of a drop (also the test host's
// drop hook): local files become paths, anything else is left out; nothing
// is sent when no path remains.
void deliver_dropped_uris(PageWindow& w, const std::vector<std::string>& uris);

}  // namespace quarvel::desktop
