// .window-state.json: the main window's size, position, maximised and full
// screen states (never visibility or decorations, never view windows).
#pragma once

#include <filesystem>

#include "desktop/webhost/app.h"

namespace quarvel::desktop {

inline constexpr const char* kWindowStateFile = ".window-state.json";

void save_window_state(const PageWindow& w, const std::filesystem::path& config_dir);
void restore_window_state(PageWindow& w, const std::filesystem::path& config_dir);

}  // namespace quarvel::desktop
