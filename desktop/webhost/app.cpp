/*
 * Runs a GTK main loop around WebKit views whose pages talk to the program through an injected
 * script. A page's message is checked in on_message and goes on to a plugin, a test hook or
 * gui_invoke; its answer returns at once, from a timer, or from a worker by way of on_main_loop.
 * Events travel the other way as script calls built by emit_to. Windows are kept by label, and
 * delayed callbacks look the label up again instead of holding a pointer. run sets the order:
 * claim the data folder, create the main window, set up, loop, then tear down.
 */
#include "desktop/webhost/app.h"

#include <glib-unix.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "desktop/core/data_dir.h"
#include "desktop/core/diag.h"
#include "desktop/core/supervision.h"
#include "desktop/updater/install_kind.h"
#include "desktop/updater/swap_journal.h"
#include "desktop/webhost/config.h"
#include "desktop/webhost/drops.h"
#include "desktop/webhost/opener.h"
#include "desktop/webhost/plugins.h"
#include "desktop/webhost/resize_borders.h"
#include "desktop/webhost/scheme.h"
#include "desktop/webhost/shim.h"
#include "desktop/webhost/stale_tooltips.h"
#include "desktop/webhost/test_hooks.h"
#include "desktop/webhost/window_state.h"

// Handed to posix_spawn in restart_app, so the new instance gets this one's environment.
extern char** environ;

namespace quarvel::desktop {
namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

// Joins two random UUID strings of 36 characters into a 72-character token. The App constructor
// draws it once, create_window writes it into each window's shim, and on_message compares it.
std::string random_token() {
  gchar* a = g_uuid_string_random();
  gchar* b = g_uuid_string_random();
  std::string t = std::string(a) + b;
  g_free(a);
  g_free(b);
  return t;
}

// An unset, empty or relative variable is passed over: XDG_CACHE_HOME=tmp still gives
// $HOME/.cache. Without HOME the fallback is taken below the current folder.
fs::path xdg_folder(const char* var, const char* fallback) {
  if (const char* v = std::getenv(var); v && *v && fs::path(v).is_absolute()) return fs::path(v);
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : ".") / fallback;
}

// Navigations may stay on the program's own origin only; other links are
// never shown inside the program.
bool own_page(std::string_view uri) {
  return uri.starts_with("quarvel://app/") || uri == "about:blank" || uri.starts_with("blob:quarvel://app/");
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  // The raw pointer given as signal data stays valid because on_destroyed disconnects this handler
  // before the window is freed.
  auto* w = static_cast<PageWindow*>(data);
  w->app->on_message(*w, value, reply);
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // FALSE leaves the decision to WebKit's default handling; here that covers response decisions,
  // which are not navigations.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = raw ? raw : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Links meant for a new window (target _blank, or Ctrl/Shift held) open
    // through the system when their scheme allows it.
    if (link_allowed(uri)) open_url_externally(uri);
    // Ignored whether or not the link was opened outside, so a refused scheme does nothing and no
    // second view is asked for.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Foreign addresses are dropped without a message, and the view stays on the page it has.
  if (own_page(uri)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<PageWindow*>(data);
  // TRUE stops GTK from destroying the window. FALSE lets the destruction go on, which then
  // reaches on_destroy.
  return w->app->on_close_request(*w) ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<PageWindow*>(data);
  w->app->on_destroyed(*w);
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* w = static_cast<PageWindow*>(data);
  w->app->on_page_gone(*w, reason);
}

// A window found again by label: the page's callbacks may come after it closed.
struct WindowRef {
  App* app;
  std::string label;
};

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* w = static_cast<PageWindow*>(data);
  // The page follows its window's moves (re-docking a view window).
  int x = 0, y = 0;
  gtk_window_get_position(w->window, &x, &y);
  // Configure events come for resizes as well, so the event goes out only when the position
  // differs from the last one reported.
  if (x != w->reported_x || y != w->reported_y) {
    w->reported_x = x;
    w->reported_y = y;
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w->window));
    // GTK counts in logical pixels and the page gets physical ones: at scale 2, a window at 100,50
    // is reported at 200,100.
    w->app->emit_to(*w, "window://moved", json::object{{"x", x * scale}, {"y", y * scale}});
  }
  // Skipped while maximised or full screen, so these fields keep the size and place the window had
  // before.
  if (!w->maximized && !w->fullscreen) {
    gtk_window_get_position(w->window, &w->x, &w->y);
    gtk_window_get_size(w->window, &w->width, &w->height);
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer data) {
  auto* w = static_cast<PageWindow*>(data);
  // on_configure reads both flags to decide whether the geometry it sees is worth keeping.
  w->maximized = e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  w->fullscreen = e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  return FALSE;
}

// Carries the label and not the window, which may be destroyed within the 200 ms.
struct ShowLater {
  App* app;
  std::string label;
};

// A hidden view runs no animation frames, so the page cannot show its window
// on its first frame until it is shown: show it ourselves after 200 ms.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<PageWindow*>(data);
  // Each load committed while the window is hidden starts its own timer. The timer checks shown
  // again, so it does nothing if the window has been shown meanwhile.
  if (event != WEBKIT_LOAD_COMMITTED || w->shown) return;
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 200,
      [](gpointer d) -> gboolean {
        auto* s = static_cast<ShowLater*>(d);
        if (auto* win = s->app->find_window(s->label); win && !win->shown) s->app->show(*win);
        return G_SOURCE_REMOVE;
      },
      new ShowLater{w->app, w->label}, [](gpointer d) { delete static_cast<ShowLater*>(d); });
}

void send_reply(WebKitScriptMessageReply* reply, JSCContext* context, const CommandReply& r) {
  if (r.kind == CommandReply::Kind::Value) {
    // Sent as JSON text and parsed by the shim, so the page gets exactly the
    // value written here, keys in their order.
    const std::string text = json::serialize(r.value);
    // JSON text writes a NUL character as an escape, so the C string is not cut short by one
    // inside the value.
    JSCValue* v = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
  } else {
    webkit_script_message_reply_return_error_message(reply, r.error.c_str());
  }
}

// Owned by the timer: the destroy function frees it once the callback returns G_SOURCE_REMOVE.
struct PointerWait {
  Reply answer;
  CommandReply reply;
};

// Looks every 15 ms on the main loop, so the window keeps working meanwhile.
void answer_when_pointer_released(Reply answer, CommandReply reply) {
  // send_reply treats every kind but Value as an error, so WhenPointerReleased has to be replaced
  // before the answer is sent.
  reply.kind = CommandReply::Kind::Value;
  if (!left_button_down()) return answer(reply);
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 15,
      [](gpointer d) -> gboolean {
        auto* w = static_cast<PointerWait*>(d);
        if (left_button_down()) return G_SOURCE_CONTINUE;
        w->answer(w->reply);
        return G_SOURCE_REMOVE;
      },
      new PointerWait{std::move(answer), std::move(reply)}, [](gpointer d) { delete static_cast<PointerWait*>(d); });
}

// Work handed from a worker thread to the main loop.
struct OnMainLoop {
  std::function<void()> run;
};

// Callable from any thread, since GLib lets sources be added from outside the loop's thread.
// Default priority puts the work ahead of GTK's redraws, where an ordinary idle source would wait
// behind them.
void on_main_loop(std::function<void()> f) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer d) -> gboolean {
        static_cast<OnMainLoop*>(d)->run();
        return G_SOURCE_REMOVE;
      },
      new OnMainLoop{std::move(f)}, [](gpointer d) { delete static_cast<OnMainLoop*>(d); });
}

// GLib calls this from the main loop and not inside the signal handler itself, so exit_app may use
// GTK and allocate memory. The source stays installed; a second signal finds exiting_ set and
// changes nothing.
gboolean on_terminate_signal(gpointer data) {
  static_cast<App*>(data)->exit_app(0);
  return G_SOURCE_CONTINUE;
}

}  // namespace

bool left_button_down() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  // Without a display, seat or pointer the button counts as released, so
  // answer_when_pointer_released cannot wait forever on a missing device.
  if (!pointer) return false;
  GdkModifierType mask{};
  // Asked of the root window, so the button counts wherever the pointer is.
  gdk_window_get_device_position(gdk_screen_get_root_window(gdk_display_get_default_screen(display)), pointer,
                                 nullptr, nullptr, &mask);
  return (mask & GDK_BUTTON1_MASK) != 0;
}

App::App(int argc, char** argv)
    : argv_(argv, argv + argc), executable_(executable_path()), files_({}), token_(random_token()) {
  // Both folders have to be known when the manager is built, because WebKit accepts these two
  // properties only at construction.
  const fs::path data = xdg_folder("XDG_DATA_HOME", ".local/share") / kAppIdentifier;
  const fs::path cache = xdg_folder("XDG_CACHE_HOME", ".cache") / kAppIdentifier;
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  // The context holds its own reference to the manager from here on.
  g_object_unref(manager);
  // Before the first page loads.
  register_app_scheme(context_);
}

App::~App() = default;

fs::path App::local_data() const { return local_app_data_folder().value_or(fs::path(".")); }
fs::path App::config_dir() const { return xdg_folder("XDG_CONFIG_HOME", ".config") / kAppIdentifier; }

// The order matters: scripts and the message handler go on the content manager before the view
// exists, signals are connected before the first load, and the window is in windows_ before
// anything looks it up by label. The returned pointer is not owned by the caller and lasts until
// the window is destroyed.
PageWindow* App::create_window(const WindowOptions& o) {
  auto owned = std::make_unique<PageWindow>();
  PageWindow* w = owned.get();
  w->app = this;
  w->label = o.label;

  w->ucm = webkit_user_content_manager_new();
  // Injected at document start, so the bridge is there before the page's own scripts run. Top
  // frame only, because the shim carries the token and child frames must not get it.
  WebKitUserScript* script =
      webkit_user_script_new(shim_source(token_, o.label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(w->ucm, script);
  webkit_user_script_unref(script);
  if (auto probe = test_hooks::page_probe()) {
    WebKitUserScript* extra = webkit_user_script_new(probe->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w->ucm, extra);
    webkit_user_script_unref(extra);
  }
  // The name registered here and the detail after :: in the signal name have to match, or no
  // message arrives.
  webkit_user_content_manager_register_script_message_handler_with_reply(w->ucm, "quarvel", nullptr);
  g_signal_connect(w->ucm, "script-message-with-reply-received::quarvel", G_CALLBACK(on_script_message), w);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (test_hooks::enabled()) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                         w->ucm, "settings", settings, nullptr));
  // The view keeps the settings alive by itself. The reference to ucm is kept on purpose and
  // released in on_destroyed.
  g_object_unref(settings);
  const GdkRGBA background = kBackground;
  webkit_web_view_set_background_color(w->view, &background);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w);
  connect_file_drops(*w);
  guard_stale_tooltips(w->ucm, w->view);

  w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w->window, o.title.c_str());
  gtk_window_set_default_size(w->window, o.width, o.height);
  w->width = o.width;
  w->height = o.height;
  // A limit of 0 sets no minimum on that side, so one of the two may be given alone.
  if (o.min_width > 0 || o.min_height > 0) {
    GdkGeometry g{};
    g.min_width = o.min_width;
    g.min_height = o.min_height;
    gtk_window_set_geometry_hints(w->window, nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(w->window, o.decorations);
  // The window is moved only when both coordinates are given; with one alone the window manager
  // chooses the place.
  if (o.x && o.y) gtk_window_move(w->window, *o.x, *o.y);
  // Above the page: the resize borders of a frameless window and the notice
  // shown when the page's web process ends.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(w->view));
  gtk_widget_show(GTK_WIDGET(w->view));
  // The buttons below run long after o is gone, so they capture a copy of the label and find the
  // window again.
  const std::string label = o.label;
  w->notice = add_page_gone_notice(
      GTK_OVERLAY(overlay), o.label == "main" ? "_Quit" : "_Close",
      [this, label] {
        if (auto* win = find_window(label)) reload_page(*win);
      },
      [this, label] {
        // The main window's button ends the program directly and does not go through the quit
        // guard, since a page that is gone cannot be asked. Other windows take the usual close
        // path through on_delete.
        if (label == "main") return exit_app(0);
        if (auto* win = find_window(label)) gtk_window_close(win->window);
      });
  if (!o.decorations) add_resize_borders(w->window, GTK_OVERLAY(overlay));
  gtk_container_add(GTK_CONTAINER(w->window), overlay);
  gtk_widget_show(overlay);
  paint_page_background(w->window);
  g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), w);
  g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), w);
  g_signal_connect(w->window, "configure-event", G_CALLBACK(on_configure), w);
  g_signal_connect(w->window, "window-state-event", G_CALLBACK(on_window_state), w);
  // Comes after the default size and position, so whatever it sets replaces them, and before the
  // window is realised.
  if (o.label == "main") restore_window_state(*w, config_dir());
  // Realised early, the first frame after showing comes much sooner.
  gtk_widget_realize(GTK_WIDGET(w->window));

  // Moving the unique_ptr leaves the object where it is, so the pointers given to the signals
  // above stay valid. The label must not be in use yet, because emplace leaves an existing entry
  // as it is.
  windows_.emplace(o.label, std::move(owned));
  const std::string url = o.url.starts_with("/") ? o.url : "/" + o.url;
  webkit_web_view_load_uri(w->view, ("quarvel://app" + url).c_str());
  if (o.visible) show(*w);
  // The new window is already in the map and is sent the event too, but its page has only begun to
  // load and may not have the shim yet.
  emit_to_all("window://created", json::object{{"label", o.label}});
  return w;
}

// The map's transparent comparison lets a string_view be looked up without building a string.
// Callers must expect nullptr, since a label can outlive its window.
PageWindow* App::find_window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

// Returns a copied list in label order, so callers walk a snapshot and not the map itself.
std::vector<PageWindow*> App::windows() {
  std::vector<PageWindow*> out;
  for (auto& [_, w] : windows_) out.push_back(w.get());
  return out;
}

void App::show(PageWindow& w) {
  gtk_widget_show(GTK_WIDGET(w.window));
  // Tells the timer of on_load_changed that its work is done, and lets bring_to_front present the
  // window.
  w.shown = true;
}

void App::emit_to(PageWindow& w, std::string_view event, const json::value& payload) {
  const std::string script = "window.__QUARVEL__&&window.__QUARVEL__._dispatch(" +
                             json::serialize(json::value(std::string(event))) + "," + json::serialize(payload) + ")";
  webkit_web_view_evaluate_javascript(w.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void App::emit_to_all(std::string_view event, const json::value& payload) {
  for (auto* w : windows()) emit_to(*w, event, payload);
}

void App::emit_event(std::string_view event, const json::value& payload) {
  // The event name is copied because the caller's string_view may no longer be valid when the loop
  // runs this.
  on_main_loop([this, event = std::string(event), payload] { emit_to_all(event, payload); });
}

std::optional<fs::path> App::cache_folder() { return xdg_folder("XDG_CACHE_HOME", ".cache") / kAppIdentifier; }

// Origin and token are checked before the command is looked at. After that a command is answered
// once through answer, now or later, except for NoAnswer, which sends nothing.
void App::on_message(PageWindow& w, JSCValue* value, WebKitScriptMessageReply* reply) {
  // Only the top frame of the program's own page knows this run's token; a
  // child frame or a foreign page sees the handler but not the token.
  const char* uri = webkit_web_view_get_uri(w.view);
  gchar* text = jsc_value_to_json(value, 0);
  boost::system::error_code ec;
  // A value with no JSON form gives a null text; the empty string used instead fails to parse and
  // is refused below like any other malformed message.
  json::value msg = json::parse(text ? text : "", ec);
  g_free(text);
  const json::object* o = !ec && msg.is_object() ? &msg.as_object() : nullptr;
  const json::value* token = o ? o->if_contains("token") : nullptr;
  const json::value* cmd = o ? o->if_contains("cmd") : nullptr;
  // Stricter than own_page: about:blank and blob pages may be navigated to but cannot send
  // commands. All these failures share one reply, which does not tell the sender which check
  // failed.
  if (!uri || !std::string_view(uri).starts_with("quarvel://app/") || !token || !token->is_string() ||
      token->get_string() != token_ || !cmd || !cmd->is_string()) {
    webkit_script_message_reply_return_error_message(reply, "refused: not from the program's own page");
    return;
  }
  const json::value* args_v = o->if_contains("args");
  static const json::object no_args;
  // Missing args count as an empty object, but an explicit null or an array is refused.
  if (args_v && !args_v->is_object()) {
    webkit_script_message_reply_return_error_message(reply, "invalid args: expected an object");
    return;
  }
  const json::object& args = args_v ? args_v->as_object() : no_args;
  const std::string name(cmd->get_string());

  JSCContext* context = jsc_value_get_context(value);
  // Both objects belong to the signal emission, and the answer may come after it has returned. The
  // references taken here are given back inside answer, which therefore must not run twice.
  g_object_ref(context);
  webkit_script_message_reply_ref(reply);
  Reply answer = [reply, context](const CommandReply& r) {
    send_reply(reply, context, r);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  };
  if (name.starts_with("plugin:")) {
    // Drops the seven characters of the prefix, so plugin:x is passed on as x.
    run_plugin(*this, w, std::string_view(name).substr(7), args, std::move(answer));
    return;
  }
  if (test_hooks::enabled() && name == "test_drop") {
    // The test host's drop hook: the URIs go through the same handler a real drop reaches.
    std::vector<std::string> uris;
    // Entries that are not strings are skipped; without a uris array an empty list is delivered.
    if (auto* u = args.if_contains("uris"); u && u->is_array())
      for (const auto& each : u->as_array())
        if (each.is_string()) uris.emplace_back(each.get_string());
    deliver_dropped_uris(w, uris);
    return answer(CommandReply::of(nullptr));
  }
  const CommandReply r = gui_invoke(name, args, *this, guard_);
  if (r.kind == CommandReply::Kind::NoAnswer) return;  // the process is ending
  if (r.kind == CommandReply::Kind::WhenPointerReleased) return answer_when_pointer_released(std::move(answer), r);
  if (r.kind == CommandReply::Kind::OnWorker) {
    // Two places can need the answer: the job when it was accepted, the line after it when it was
    // not. std::function also needs copyable captures, which the shared pointer provides.
    auto shared = std::make_shared<Reply>(std::move(answer));
    const bool started = workers_.run([work = r.work, shared](std::stop_token stop) {
      CommandReply done = work(stop);
      // Only the work itself runs on the worker. The answer touches JavaScriptCore and WebKit
      // objects, so it goes back to the main loop first.
      on_main_loop([shared, done = std::move(done)] { (*shared)(done); });
    });
    // The job was not accepted, so it will never answer; this reply keeps the page from waiting
    // for nothing.
    if (!started) (*shared)(CommandReply::fail("the program is ending"));
    return;
  }
  answer(r);
}

bool App::on_close_request(PageWindow& w) {
  if (w.label != "main") return false;  // view windows just close
  // With no guard armed, or with quitting already confirmed, there is nothing to ask and the
  // program ends. True is still returned, so GTK does not destroy the window while the loop is
  // being left.
  if (!guard_.armed.load() || guard_.confirmed.load()) {
    exit_app(0);
    return true;
  }
  // Checked before asking, as the program would otherwise sit through the whole close timer for a
  // page known to be gone.
  if (w.page_gone) {
    diag_line("closing: the page is gone and cannot answer the close request");
    exit_app(0);
    return true;
  }
  // The other windows are only told. Just the main page's answer is watched, which is why it is
  // asked through ask_page_to_quit instead.
  for (auto* other : windows())
    if (other != &w) emit_to(*other, "app://quit-requested", nullptr);
  ask_page_to_quit(w);
  return true;
}

// The page answers by running the event's listeners; a page that does not
// within this time (hung, or its web process gone) cannot hold the window.
constexpr guint kCloseAnswerMs = 4000;

void App::ask_page_to_quit(PageWindow& w) {
  // A timer already running is kept. With requests at 0 s and 3 s and no answer to either, the
  // program ends at 4 s and not at 7 s.
  if (!w.close_wait) {
    w.close_wait = g_timeout_add_full(
        G_PRIORITY_DEFAULT, kCloseAnswerMs,
        [](gpointer d) -> gboolean {
          auto* r = static_cast<WindowRef*>(d);
          if (auto* win = r->app->find_window(r->label)) {
            // The source ends with this callback, so its id is cleared first; otherwise a later
            // g_source_remove would be given an id that no longer exists.
            win->close_wait = 0;
            diag_line("closing: the page did not answer the close request");
            r->app->exit_app(0);
          }
          return G_SOURCE_REMOVE;
        },
        new WindowRef{this, w.label}, [](gpointer d) { delete static_cast<WindowRef*>(d); });
  }
  const std::string script = "window.__QUARVEL__&&window.__QUARVEL__._dispatch(\"app://quit-requested\",null)";
  // Sends the same call as emit_to, but with a completion callback, which shows that the page was
  // able to run it.
  webkit_web_view_evaluate_javascript(
      w.view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer d) {
        // Takes the reference over, so it is freed on every way out. The timer has a WindowRef of
        // its own because either one may finish first.
        std::unique_ptr<WindowRef> r(static_cast<WindowRef*>(d));
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (v) g_object_unref(v);
        // Finishing without an error only stops the timer and does not close the window. On an
        // error the timer runs on and ends the program.
        const bool answered = !error;
        g_clear_error(&error);
        PageWindow* win = answered ? r->app->find_window(r->label) : nullptr;
        if (win && win->close_wait) {
          g_source_remove(win->close_wait);
          win->close_wait = 0;
        }
      },
      new WindowRef{this, w.label});
}

void App::on_page_gone(PageWindow& w, WebKitWebProcessTerminationReason reason) {
  w.page_gone = true;
  diag_line("window " + w.label + ": the page stopped, " + termination_text(reason));
  // A window still hidden would leave the notice unseen, and its page can no longer ask to be
  // shown.
  if (!w.shown) show(w);
  show_page_gone_notice(w.notice, reason);
}

void App::reload_page(PageWindow& w) {
  // Cleared so that the next close request asks the page again instead of ending the program at
  // once.
  w.page_gone = false;
  hide_page_gone_notice(w.notice);
  webkit_web_view_reload(w.view);
}

void App::on_destroyed(PageWindow& w) {
  const std::string label = w.label;
  // Freed later: GTK may still hold the callback data during this emission.
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // Ownership is taken out of the map before the entry is erased, because erasing it would free
  // the window at once.
  PageWindow* dying = it->second.release();
  windows_.erase(it);
  if (dying->close_wait) g_source_remove(dying->close_wait);
  // No message may reach the freed window; the manager was ours to release.
  g_signal_handlers_disconnect_by_data(dying->ucm, dying);
  g_object_unref(dying->ucm);
  dying->ucm = nullptr;
  // Runs on a later turn of the main loop, when the destroy emission has finished with the
  // pointer.
  g_idle_add(
      [](gpointer d) -> gboolean {
        delete static_cast<PageWindow*>(d);
        return G_SOURCE_REMOVE;
      },
      dying);
  // Without the main window the program ends, so the other windows hear of a destroyed window only
  // when it was a view window.
  if (label == "main") return exit_app(0);
  emit_to_all("window://destroyed", json::object{{"label", label}});
}

void App::save_window_state() {
  // Qualified because the member hides the free function of the same name. Does nothing once the
  // main window has left the map, as when exit_app is called from on_destroyed.
  if (auto* main = find_window("main")) quarvel::desktop::save_window_state(*main, config_dir());
}

void App::exit_app(int code) {
  // The first call decides the exit code; after exit_app(0), an exit_app(1) has no effect.
  if (exiting_) return;
  exiting_ = true;
  exit_code_ = code;
  // A later start waits for the folder instead of being told it was shown.
  instance_service_.reset();
  save_window_state();
  // Only leaves the main loop. run then joins the workers, stops the server and returns the code.
  gtk_main_quit();
}

void App::restart_app() {
  // A new instance with the same command line; this one then ends. The new
  // one restores the geometry saved here, and takes the data folder over.
  save_window_state();
  instance_service_.reset();
  // Released before the new program starts, which would otherwise find the folder held and wait
  // for it.
  instance_lock_.reset();
  // The path from the start: after a folder swap it names the new program.
  const std::string program = executable_ ? executable_->string() : argv_.front();
  // posix_spawn wants an array of char pointers ended by a null. They point into the strings of
  // argv_, which stay unchanged during the call.
  std::vector<char*> argv;
  for (auto& a : argv_) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Closes every descriptor from 3 up in the child, so it inherits the standard streams but none
  // of this program's sockets or files.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error code and does not set errno. A failed start is only logged, and
  // this program ends all the same.
  if (rc != 0) diag_line("restart failed: " + std::string(strerror(rc)));
  exit_app(0);
}

std::optional<std::pair<double, double>> App::pointer_position() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  double x = 0, y = 0;
  gdk_device_get_position_double(pointer, nullptr, &x, &y);
  // GDK gives logical pixels; the page asks for physical ones.
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, static_cast<int>(x), static_cast<int>(y));
  const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  // At scale 2 a pointer at 100.5,40 is returned as 201,80; with no monitor found the scale is 1.
  return std::pair<double, double>{x * scale, y * scale};
}

std::string App::webview_version() {
  return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
         "." + std::to_string(webkit_get_micro_version());
}

std::string App::framework_version() {
  return std::to_string(gtk_get_major_version()) + "." + std::to_string(gtk_get_minor_version()) + "." +
         std::to_string(gtk_get_micro_version());
}

std::optional<fs::path> App::resource_folder() {
  auto exe = executable_path();
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  return exe->parent_path();
}

fs::path App::data_dir() { return gui_data_dir(); }
ServerSupervisor* App::supervisor() { return quarvel::desktop::supervisor().get(); }
// The process ends soon after, but not at once: the supervisor stops first,
// so no tick starts a new server in between.
void App::stop_server() {
  end_supervision();
  quarvel::desktop::stop_server();
}

void App::setup() {
  // An update cut short by a crash is undone before its files are used.
  if (detect_install_kind(executable_).kind == InstallKind::Portable)
    for (const auto& line : undo_interrupted_swaps(executable_->parent_path())) diag_line(line);
  // Used for the server and the icon. It is empty when the executable's path is unknown, and the
  // icon is then looked for below the current folder.
  const auto resources = resource_folder();
  start_server_supervision(resources);
  files_.admit_folder(gui_data_dir());
  PageWindow* main = find_window("main");
  if (!main) return;
  GError* error = nullptr;
  const fs::path icon = resources.value_or(fs::path(".")) / "icons" / "quarvel.png";
  // A missing icon is logged and nothing more; the window works without it.
  if (!gtk_window_set_icon_from_file(main->window, icon.c_str(), &error)) {
    diag_line(std::string("window icon: ") + (error ? error->message : "unknown error"));
    g_clear_error(&error);
  }
}

// An empty result means go on starting, and a number means return it from run. Each round tries
// the lock first, then asks the program holding it, and gives up only after the time limit.
std::optional<int> App::claim_data_folder() {
  const fs::path data = gui_data_dir();
  const auto socket = instance_socket_path(data);
  InstanceRequest request;
  if (auto file = startup_file(argv_)) {
    std::error_code ec;
    // Made absolute because the running program that receives the path may have another current
    // folder.
    const fs::path absolute = fs::absolute(*file, ec);
    request.file = ec ? *file : absolute.string();
  }
  // A program that is ending no longer answers but holds the folder until
  // it has gone: then this one takes it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  for (;;) {
    auto claimed = InstanceLock::acquire(data);
    if (claimed.outcome == InstanceLock::Outcome::Unavailable) {
      diag_line("data folder not locked (" + claimed.reason + ")");
      // Locking being unavailable does not stop the start: the program goes on without a lock and
      // without listening for later starts.
      return std::nullopt;
    }
    if (claimed.outcome == InstanceLock::Outcome::Acquired) {
      instance_lock_ = std::move(claimed.lock);
      break;
    }
    if (socket && ask_running_instance(*socket, request, std::chrono::seconds(1))) {
      diag_line("Quarvel already runs for the data folder " + data.string() + ": its window was brought to the front");
      // Zero is an exit code here: the other program took the request, so this one ends as a
      // success.
      return 0;
    }
    // Tested after asking, so the running program is asked at least once however long the lock
    // attempt took.
    if (std::chrono::steady_clock::now() >= end) {
      const std::string text = "Quarvel already runs for the data folder " + data.string() +
                               " but does not answer. A second window on the same folder would share, and could "
                               "stop, its server.";
      diag_line(text);
      // The text goes through "%s" because it contains a folder path, in which a percent sign
      // would be read as a format. The dialog runs a loop of its own, as gtk_main has not started
      // yet.
      GtkWidget* dialog =
          gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", text.c_str());
      gtk_window_set_title(GTK_WINDOW(dialog), "Quarvel");
      gtk_dialog_run(GTK_DIALOG(dialog));
      gtk_widget_destroy(dialog);
      return 1;
    }
  }
  if (!socket) {
    diag_line("a later start cannot reach this one: the data folder's path is too long for a local socket");
    return std::nullopt;
  }
  instance_service_ = std::make_unique<InstanceService>(*socket, [this](InstanceRequest request) {
    // The service's callback only queues the request; bring_to_front touches GTK and so runs on
    // the main loop.
    on_main_loop([this, request = std::move(request)] { bring_to_front(request); });
  });
  if (!instance_service_->error().empty()) diag_line("a later start cannot reach this one: " + instance_service_->error());
  return std::nullopt;
}

void App::bring_to_front(const InstanceRequest& request) {
  PageWindow* main = find_window("main");
  // The request waited in the queue, so the window may have closed or the exit may have begun
  // since it arrived.
  if (!main || exiting_) return;
  diag_line("a later start asked for the window");
  // A window the page has not shown yet shows itself on its first frame.
  if (main->shown) gtk_window_present(main->window);
  if (request.file)
    emit_to(*main, "window://file-drop", json::object{{"paths", json::array{json::value(*request.file)}}});
}

int App::run() {
  // Comes before any window or server exists, so a second start leaves without touching what the
  // first one uses.
  if (auto code = claim_data_folder()) return *code;
  WindowOptions main = main_window_options();
  if (auto page = test_hooks::start_page()) main.url = *page;
  create_window(main);
  setup();
  // Installed once the window exists; from here on these signals take the ordinary exit, which
  // saves the geometry and stops the server.
  g_unix_signal_add(SIGTERM, on_terminate_signal, this);
  g_unix_signal_add(SIGINT, on_terminate_signal, this);
  g_unix_signal_add(SIGHUP, on_terminate_signal, this);
  gtk_main();
  instance_service_.reset();
  // The jobs are joined before the server is stopped, so none of them is still running while it
  // goes down.
  workers_.stop_and_join();
  stop_server();
  return exit_code_;
}

}  // namespace quarvel::desktop
