/*
 * Keeps the main window's geometry in a JSON file in the config directory. Saving replaces the
 * "main" object in what the file already holds; restoring applies that object to the GTK window
 * and copies size and position back into the PageWindow. Windows with another label are ignored
 * both ways, and a missing or damaged file counts as an empty object.
 */
#include "desktop/webhost/window_state.h"

#include <fstream>
#include <iterator>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "desktop/core/state_files.h"

namespace quarvel::desktop {
namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

json::object read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  boost::system::error_code ec;
  auto v = json::parse(text, ec);
  if (ec || !v.is_object()) return {};
  return v.as_object();
}

// Only integers count: 800.0 parses as a double and gives the fallback, as a missing key does.
int int_or(const json::object& o, std::string_view key, int fallback) {
  auto* v = o.if_contains(key);
  return v && v->is_int64() ? static_cast<int>(v->get_int64()) : fallback;
}

bool bool_or(const json::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  return v && v->is_bool() && v->get_bool();
}

}  // namespace

void save_window_state(const PageWindow& w, const fs::path& config_dir) {
  if (w.label != "main") return;
  // Read first so that other keys in the file survive the rewrite.
  auto all = read_all(config_dir / kWindowStateFile);
  json::object s;
  s["width"] = w.width;
  s["height"] = w.height;
  s["x"] = w.x;
  s["y"] = w.y;
  s["maximized"] = w.maximized;
  s["fullscreen"] = w.fullscreen;
  all["main"] = std::move(s);
  write_state_file(config_dir, kWindowStateFile, json::serialize(all));
}

void restore_window_state(PageWindow& w, const fs::path& config_dir) {
  if (w.label != "main") return;
  auto all = read_all(config_dir / kWindowStateFile);
  auto* v = all.if_contains("main");
  if (!v || !v->is_object()) return;
  const auto& s = v->as_object();
  const int width = int_or(s, "width", 0), height = int_or(s, "height", 0);
  // With 0 as the fallback, one missing or unusable dimension leaves both at their defaults.
  if (width > 0 && height > 0) {
    gtk_window_set_default_size(w.window, width, height);
    w.width = width;
    w.height = height;
  }
  // Presence is tested, not the value, since 0 and negative positions are valid.
  if (s.contains("x") && s.contains("y")) {
    w.x = int_or(s, "x", 0);
    w.y = int_or(s, "y", 0);
    gtk_window_move(w.window, w.x, w.y);
  }
  // Comes after size and position, which stay the geometry to return to when the window is
  // unmaximised.
  if (bool_or(s, "maximized")) gtk_window_maximize(w.window);
  if (bool_or(s, "fullscreen")) gtk_window_fullscreen(w.window);
}

}  // namespace quarvel::desktop
