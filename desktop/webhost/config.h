// The program's identity and its one configured window.
#pragma once

#include <gtk/gtk.h>

#include <string_view>

#include "desktop/webhost/app.h"

namespace quarvel::desktop {

inline constexpr std::string_view kProductName = "Quarvel";
inline constexpr std::string_view kVersion = "6.0.19";
inline constexpr std::string_view kPackageName = "quarvel-gui";
// Names the per-user folders of the web view and the window-state file; it
// must never change between versions.
inline constexpr const char* kAppIdentifier = "com.morvane.quarvel";
inline constexpr GdkRGBA kBackground{0x0F / 255.0, 0x11 / 255.0, 0x15 / 255.0, 1.0};

inline WindowOptions main_window_options() {
  WindowOptions o;
  o.label = "main";
  o.url = "/index.html";
  o.title = "Quarvel v6";
  o.width = 1400;
  o.height = 900;
  o.min_width = 1000;
  o.min_height = 640;
  o.decorations = false;  // the page draws its own title bar
  o.visible = false;      // the page shows it on its first frame
  return o;
}

}  // namespace quarvel::desktop
