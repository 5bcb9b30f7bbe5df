/*
 * Answers the calls a page makes on its host: windows, web views, events, files, links, program
 * details and saved window state. run_plugin splits the call's name into group and operation,
 * checks that the calling window has the grants, and hands over to the group's function. Those
 * functions return a CommandReply that is sent at once; dialogs instead take the reply along and
 * answer later. An operation that a group does not know ends in a refusal naming the caller's
 * window.
 */
#include "desktop/webhost/plugins.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <boost/json/array.hpp>

#include "desktop/core/state_files.h"
#include "desktop/webhost/config.h"
#include "desktop/webhost/dialogs.h"
#include "desktop/webhost/opener.h"
#include "desktop/webhost/window_state.h"

namespace quarvel::desktop {
namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

CommandReply ok(json::value v = nullptr) { return CommandReply::of(std::move(v)); }
CommandReply fail(std::string text) { return CommandReply::fail(std::move(text)); }

// Gives texts such as "fs.rename not allowed on window main".
CommandReply refused(std::string_view op, std::string_view label) {
  return fail(std::string(op) + " not allowed on window " + std::string(label));
}

// A missing key and a value that is not a string look the same to the caller: both give none.
std::optional<std::string> str(const json::object& args, std::string_view key) {
  auto* v = args.if_contains(key);
  if (!v || !v->is_string()) return std::nullopt;
  return std::string(v->get_string());
}

// Whole pixels; values beyond what a window can use are not numbers here.
std::optional<int> integer(const json::object& args, std::string_view key) {
  auto* v = args.if_contains(key);
  constexpr double kLimit = 1 << 24;
  double d;
  if (v && v->is_int64()) d = static_cast<double>(v->get_int64());
  else if (v && v->is_uint64()) d = static_cast<double>(v->get_uint64());
  else if (v && v->is_double()) d = v->get_double();
  else return std::nullopt;
  // Written as a negated range so that NaN, for which both comparisons are false, is turned away
  // too. The check must come before the cast, since converting a double that does not fit an int
  // is undefined. Fractions are cut toward zero: 10.9 becomes 10 and -10.9 becomes -10.
  if (!(d > -kLimit && d < kLimit)) return std::nullopt;
  return static_cast<int>(d);
}

json::object xy(int x, int y) { return {{"x", x}, {"y", y}}; }
json::object wh(int w, int h) { return {{"width", w}, {"height", h}}; }

// GDK measures in logical pixels and the page is told device pixels, so a monitor 1920 wide at
// scale 2 is reported as 3840. A null monitor gives an empty object.
json::object monitor_info(GdkMonitor* m) {
  if (!m) return {};
  GdkRectangle r;
  gdk_monitor_get_geometry(m, &r);
  const int scale = gdk_monitor_get_scale_factor(m);
  const char* model = gdk_monitor_get_model(m);
  return {{"name", model ? json::value(model) : json::value(nullptr)},
          {"position", xy(r.x * scale, r.y * scale)},
          {"size", wh(r.width * scale, r.height * scale)},
          {"scaleFactor", scale}};
}

// ---- windows

CommandReply window_op(App& app, PageWindow& caller, std::string_view op, const json::object& args) {
  PageWindow* w = &caller;
  if (auto label = str(args, "label")) {
    w = app.find_window(*label);
    if (!w) return fail("window not found");
  }
  GtkWindow* win = w->window;
  // Null until the window is realized. The state then reads as no flags set, so questions such as
  // is_minimized answer false instead of failing.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(win));
  // Taken from the target window, not the caller. Positions and sizes are multiplied by it on the
  // way out and divided by it on the way in.
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(win));
  const GdkWindowState st = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  GdkDisplay* display = gdk_display_get_default();

  if (op == "show") return app.show(*w), ok();
  if (op == "minimize") return gtk_window_iconify(win), ok();
  if (op == "toggle_maximize" || op == "internal_toggle_maximize") {
    if (gtk_window_is_maximized(win)) gtk_window_unmaximize(win);
    else gtk_window_maximize(win);
    return ok();
  }
  // Asks the window to close as its title bar button would, so a delete-event handler still has
  // its say.
  if (op == "close") return gtk_window_close(win), ok();
  if (op == "set_focus") return gtk_window_present(win), ok();
  if (op == "set_position") {
    const json::object* p = &args;
    // The position may sit inside "value" or directly among the arguments; the nested object wins
    // when both are there.
    if (auto* v = args.if_contains("value"); v && v->is_object()) p = &v->as_object();
    auto x = integer(*p, "x"), y = integer(*p, "y");
    if (!x || !y) return fail("invalid args `value` for command `set_position`: expected a position");
    // Integer division drops the remainder: x = 301 at scale 2 moves the window to logical 150,
    // which reads back as 300.
    gtk_window_move(win, *x / scale, *y / scale);
    return ok();
  }
  if (op == "start_dragging") {
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return fail("no pointer");
    // A move begun after the button is up would never end: the window
    // would follow the pointer until the next click.
    if (!left_button_down()) return ok();
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // The button must be the one held down, here the left one, and the coordinates are relative to
    // the root window, as gdk_device_get_position gives them.
    gtk_window_begin_move_drag(win, 1, x, y, GDK_CURRENT_TIME);
    return ok();
  }
  if (op == "title") return ok(gtk_window_get_title(win) ? gtk_window_get_title(win) : "");
  if (op == "scale_factor") return ok(static_cast<double>(scale));
  // Both names give the same answer, the position that GTK reports for the window.
  if (op == "inner_position" || op == "outer_position") {
    int x, y;
    gtk_window_get_position(win, &x, &y);
    return ok(xy(x * scale, y * scale));
  }
  if (op == "inner_size" || op == "outer_size") {
    int width, height;
    gtk_window_get_size(win, &width, &height);
    return ok(wh(width * scale, height * scale));
  }
  if (op == "is_maximized") return ok(bool(gtk_window_is_maximized(win)));
  if (op == "is_minimized") return ok(bool(st & GDK_WINDOW_STATE_ICONIFIED));
  if (op == "is_fullscreen") return ok(bool(st & GDK_WINDOW_STATE_FULLSCREEN));
  if (op == "is_focused") return ok(bool(gtk_window_is_active(win)));
  if (op == "is_visible") return ok(bool(gtk_widget_get_visible(GTK_WIDGET(win))));
  if (op == "is_decorated") return ok(bool(gtk_window_get_decorated(win)));
  if (op == "is_resizable") return ok(bool(gtk_window_get_resizable(win)));
  if (op == "is_maximizable" || op == "is_minimizable" || op == "is_closable" || op == "is_enabled") return ok(true);
  if (op == "is_always_on_top") return ok(bool(st & GDK_WINDOW_STATE_ABOVE));
  if (op == "theme") return ok("dark");
  if (op == "cursor_position") {
    // An unknown pointer position is answered as 0, 0 and not as an error.
    auto p = app.pointer_position();
    return ok(json::object{{"x", p ? p->first : 0.0}, {"y", p ? p->second : 0.0}});
  }
  if (op == "get_all_windows") {
    json::array labels;
    for (auto* each : app.windows()) labels.emplace_back(each->label);
    return ok(std::move(labels));
  }
  if (op == "current_monitor")
    return ok(display && gdk ? json::value(monitor_info(gdk_display_get_monitor_at_window(display, gdk)))
                             : json::value(nullptr));
  if (op == "primary_monitor")
    return ok(display ? json::value(monitor_info(gdk_display_get_primary_monitor(display))) : json::value(nullptr));
  if (op == "available_monitors") {
    json::array out;
    // Testing the display in the loop condition makes a missing display give an empty list.
    for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i)
      out.emplace_back(monitor_info(gdk_display_get_monitor(display, i)));
    return ok(std::move(out));
  }
  if (op == "monitor_from_point") {
    // The point arrives in device pixels and is brought to GDK's logical ones with the target
    // window's scale. A missing or out-of-range coordinate answers null, unlike set_position,
    // which fails.
    auto x = integer(args, "x"), y = integer(args, "y");
    if (!display || !x || !y) return ok(nullptr);
    return ok(monitor_info(gdk_display_get_monitor_at_point(display, *x / scale, *y / scale)));
  }
  // Hiding, resizing, retitling, direct maximise or restore, decorations,
  // size limits and stacking are not granted.
  return refused("window." + std::string(op), caller.label);
}

// ---- web views

CommandReply webview_op(App& app, PageWindow& caller, std::string_view op, const json::object& args) {
  // The options may be nested under "options" or given directly. All checks come before
  // create_window, so a refused request leaves no half-made window.
  if (op == "create_webview_window") {
    const json::object* o = &args;
    if (auto* v = args.if_contains("options"); v && v->is_object()) o = &v->as_object();
    auto label = str(*o, "label");
    if (!label || label->empty()) return fail("a window needs a label");
    // Labels are how find_window and emit_to address a window, so a second one with the same label
    // could not be told apart.
    if (app.find_window(*label)) return fail("a window labelled " + *label + " already exists");
    WindowOptions w;
    w.label = *label;
    // Windows show the program's own page only.
    auto page = own_page_path(str(*o, "url").value_or("/index.html"));
    if (!page) return fail("a window can only show the program's own page");
    w.url = *page;
    w.title = str(*o, "title").value_or("");
    // A size that is missing, not a number or out of range falls back to the default instead of
    // failing the call.
    w.width = integer(*o, "width").value_or(800);
    w.height = integer(*o, "height").value_or(600);
    w.min_width = integer(*o, "minWidth").value_or(0);
    w.min_height = integer(*o, "minHeight").value_or(0);
    // Left empty when the page gives no usable coordinate, which keeps "not given" distinct from
    // position 0.
    w.x = integer(*o, "x");
    w.y = integer(*o, "y");
    // A value that is not a boolean leaves the default from WindowOptions in place.
    if (auto* d = o->if_contains("decorations"); d && d->is_bool()) w.decorations = d->get_bool();
    if (auto* v = o->if_contains("visible"); v && v->is_bool()) w.visible = v->get_bool();
    app.create_window(w);
    return ok();
  }
  if (op == "get_all_webviews") {
    json::array labels;
    for (auto* each : app.windows()) labels.emplace_back(each->label);
    return ok(std::move(labels));
  }
  // The view's position is given as the origin for every window.
  if (op == "webview_position") return ok(xy(0, 0));
  if (op == "webview_size") {
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(caller.view), &a);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(caller.view));
    return ok(wh(a.width * scale, a.height * scale));
  }
  if (op == "internal_toggle_devtools") {
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(caller.view);
    // WebKit returns the inspector's own view only while the inspector is open, so a null here
    // means it has to be shown.
    if (webkit_web_inspector_get_web_view(inspector)) webkit_web_inspector_close(inspector);
    else webkit_web_inspector_show(inspector);
    return ok();
  }
  return refused("webview." + std::string(op), caller.label);
}

// ---- events between pages

CommandReply event_op(App& app, PageWindow& caller, std::string_view op, const json::object& args) {
  auto event = str(args, "event");
  // Answered before the event name is checked, so these two succeed even without one.
  if (op == "listen" || op == "unlisten") return ok();  // kept by the page-side API
  if (!event || event->empty()) return fail("invalid args `event`: expected a name");
  const json::value payload = args.contains("payload") ? args.at("payload") : json::value(nullptr);
  if (op == "emit") {
    app.emit_to_all(*event, payload);
    return ok();
  }
  if (op == "emit_to") {
    std::optional<std::string> target = str(args, "target");
    // The target is either a plain label or an object with a "label"; for an object, its label
    // replaces the string lookup above.
    if (auto* t = args.if_contains("target"); t && t->is_object()) target = str(t->as_object(), "label");
    PageWindow* w = target ? app.find_window(*target) : nullptr;
    if (w) app.emit_to(*w, *event, payload);
    // An event for a window that does not exist is dropped, and the sender still gets success.
    return ok();
  }
  return refused("event." + std::string(op), caller.label);
}

// ---- files

CommandReply forbidden(const fs::path& p) { return fail("forbidden path: " + p.string()); }

// Opened in binary mode so that the bytes come through unchanged. An empty file gives an empty
// string, which is distinct from none.
std::optional<std::string> read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return s;
}

CommandReply fs_op(App& app, PageWindow& caller, std::string_view op, const json::object& args) {
  auto path_text = str(args, "path");
  if (!path_text) return fail("invalid args `path` for command `" + std::string(op) + "`: expected a string");
  const fs::path path(*path_text);
  // The scope is checked before the operation is looked at, so even "exists" tells nothing about a
  // path outside it, and an unknown operation there is answered as a forbidden path.
  if (!app.files().allows(path)) return forbidden(path);
  std::error_code ec;
  if (op == "exists") return ok(fs::exists(path, ec));
  if (op == "read_dir") {
    json::array out;
    for (const auto& e : fs::directory_iterator(path, ec)) {
      // The status of the entry itself, without following links: a link to a folder has isSymlink
      // true and isDirectory false.
      const auto s = e.symlink_status(ec);
      out.emplace_back(json::object{{"name", e.path().filename().string()},
                                    {"isDirectory", fs::is_directory(s)},
                                    {"isFile", fs::is_regular_file(s)},
                                    {"isSymlink", fs::is_symlink(s)}});
    }
    if (ec) return fail(ec.message());
    return ok(std::move(out));
  }
  if (op == "read_file" || op == "read_text_file" || op == "read_text_file_lines") {
    auto bytes = read_bytes(path);
    if (!bytes) return fail(std::string("cannot read ") + path.string() + ": " + std::strerror(errno));
    if (op == "read_text_file") return ok(json::value(*bytes));
    if (op == "read_text_file_lines") {
      json::array lines;
      size_t start = 0;
      // Splits at line feeds and drops one carriage return before each: "a\r\nb\n" gives "a" and
      // "b". A final line feed adds no empty line, and an empty file gives an empty array.
      while (start < bytes->size()) {
        size_t end = bytes->find('\n', start);
        if (end == std::string::npos) end = bytes->size();
        std::string line = bytes->substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.emplace_back(line);
        start = end + 1;
      }
      return ok(std::move(lines));
    }
    json::array out;
    out.reserve(bytes->size());
    // Read as unsigned so that byte 0xFF becomes 255 and not -1. The page gets one number per
    // byte.
    for (unsigned char c : *bytes) out.emplace_back(c);
    return ok(std::move(out));
  }
  if (op == "write_file" || op == "write_text_file") {
    std::string data;
    if (op == "write_text_file") {
      auto c = str(args, "contents");
      if (!c) return fail("invalid args `contents` for command `write_text_file`: expected a string");
      data = *c;
    } else {
      auto* d = args.if_contains("data");
      if (!d || !d->is_array()) return fail("invalid args `data` for command `write_file`: expected bytes");
      for (const auto& b : d->as_array()) {
        // Only whole numbers from 0 to 255 pass. One bad element fails the call before anything is
        // written, so the old file stays.
        if (!b.is_int64() || b.get_int64() < 0 || b.get_int64() > 255)
          return fail("invalid args `data` for command `write_file`: expected bytes");
        data.push_back(static_cast<char>(b.get_int64()));
      }
    }
    // Replaced through a temporary file, which also never follows a link
    // put in the target's place.
    const fs::path parent = path.parent_path();
    // The error_code overload reports failure as false instead of throwing. A bare file name has
    // an empty parent and is refused here as well.
    if (!fs::is_directory(parent, ec)) return fail("cannot write " + path.string() + ": no such folder");
    write_state_file(parent, path.filename().string(), data);
    // Success is judged by reading the file back and comparing it with the data, since no result
    // is taken from the write itself.
    auto back = read_bytes(path);
    if (!back || *back != data) return fail("cannot write " + path.string());
    return ok();
  }
  return refused("fs." + std::string(op), caller.label);
}

// ---- opener

CommandReply opener_op(App& app, PageWindow& caller, std::string_view op, const json::object& args) {
  if (op == "open_url") {
    auto url = str(args, "url");
    // The link is checked before it reaches the system, and a missing url gives the same refusal
    // with nothing after the text.
    if (!url || !link_allowed(*url)) return fail("not allowed to open url " + url.value_or(""));
    auto e = open_url_externally(*url);
    return e.empty() ? ok() : fail(e);
  }
  if (op == "open_path" || op == "reveal_item_in_dir") {
    auto p = str(args, "path");
    if (!p) return fail("invalid args `path` for command `" + std::string(op) + "`: expected a string");
    const bool reveal = op == "reveal_item_in_dir";
    // The two operations have separate scopes: opening also takes the resource folder into
    // account, while revealing is decided from the local data folder alone.
    const auto scopes = reveal ? reveal_scopes(app.local_data()) : open_path_scopes(app.local_data(), app.resource_folder());
    if (!in_scope(*p, scopes)) return fail("not allowed to open path " + *p);
    auto e = open_path_externally(*p, reveal);
    return e.empty() ? ok() : fail(e);
  }
  return refused("opener." + std::string(op), caller.label);
}

CommandReply app_op(App& app, PageWindow& caller, std::string_view op) {
  if (op == "version") return ok(json::string_view(kVersion));
  if (op == "name") return ok(json::string_view(kProductName));
  if (op == "identifier") return ok(kAppIdentifier);
  if (op == "framework_version") return ok(json::string_view(app.framework_version()));
  if (op == "supports_multiple_windows") return ok(true);
  return refused("app." + std::string(op), caller.label);
}

CommandReply window_state_op(App& app, PageWindow& caller, std::string_view op) {
  if (op == "filename") return ok(kWindowStateFile);
  // Saving and restoring act on the main window whichever window asks. Without a main window there
  // is nothing to do and the call still succeeds.
  PageWindow* main = app.find_window("main");
  if (op == "save_window_state") {
    if (main) save_window_state(*main, app.config_dir());
    return ok();
  }
  if (op == "restore_state") {
    if (main) restore_window_state(*main, app.config_dir());
    return ok();
  }
  return refused("window-state." + std::string(op), caller.label);
}

}  // namespace

void run_plugin(App& app, PageWindow& caller, std::string_view op, const json::object& args, Reply reply) {
  // "fs|read_file" splits into group "fs" and name "read_file". Without a bar the whole text is
  // the group and the name is empty, so a bare "window" ends as a refusal of "window.".
  const auto bar = op.find('|');
  const std::string_view group = op.substr(0, bar);
  const std::string_view name = bar == std::string_view::npos ? std::string_view() : op.substr(bar + 1);
  // The grants cover the main window and view windows only.
  if (!window_granted(caller.label)) return reply(refused(std::string(group) + "." + std::string(name), caller.label));
  if (group == "window") return reply(window_op(app, caller, name, args));
  if (group == "webview") return reply(webview_op(app, caller, name, args));
  if (group == "event") return reply(event_op(app, caller, name, args));
  if (group == "fs") return reply(fs_op(app, caller, name, args));
  if (group == "opener") return reply(opener_op(app, caller, name, args));
  if (group == "app") return reply(app_op(app, caller, name));
  if (group == "window-state") return reply(window_state_op(app, caller, name));
  // The reply is handed over, not called here, because the answer comes only when the user closes
  // the dialog.
  if (group == "dialog") return run_dialog(app, caller, name, args, std::move(reply));
  reply(refused(std::string(group) + "." + std::string(name), caller.label));
}

}  // namespace quarvel::desktop
