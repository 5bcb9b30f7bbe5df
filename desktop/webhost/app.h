// The desktop program's application: the shared web context, the page
// windows, the bridge between pages and program, and the run events.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "desktop/bridge/commands.h"
#include "desktop/bridge/grants.h"
#include "desktop/bridge/update_commands.h"
#include "desktop/core/instance.h"
#include "desktop/core/workers.h"
#include "desktop/webhost/page_gone.h"

namespace quarvel::desktop {

class App;

struct WindowOptions {
  std::string label;
  std::string url = "/index.html";  // path below quarvel://app
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  std::optional<int> x, y;
  bool decorations = true;
  bool visible = true;
};

struct PageWindow {
  App* app = nullptr;
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* ucm = nullptr;
  bool shown = false;
  // Last geometry while neither maximised nor full screen.
  int x = 0, y = 0, width = 0, height = 0;
  bool maximized = false, fullscreen = false;
  // Last position sent to the page.
  int reported_x = -1, reported_y = -1;
  // Set while the page's web process is gone and the notice shows.
  bool page_gone = false;
  PageGoneNotice notice;
  // The timer that closes the main window when the page leaves a close
  // request unanswered.
  guint close_wait = 0;
};

// Whether the pointer's left button is down, wherever the pointer is.
bool left_button_down();

using Reply = std::function<void(const CommandReply&)>;

class App final : public AppHost {
 public:
  App(int argc, char** argv);
  ~App() override;

  // Creates the main window, runs the setup step and the event loop; returns
  // the exit code.
  int run();

  // AppHost
  void exit_app(int code) override;
  void restart_app() override;
  std::optional<std::pair<double, double>> pointer_position() override;
  std::string webview_version() override;
  std::string framework_version() override;
  std::optional<std::filesystem::path> resource_folder() override;
  std::vector<std::string> command_line() override { return argv_; }
  std::filesystem::path data_dir() override;
  ServerSupervisor* supervisor() override;
  void stop_server() override;
  std::optional<std::filesystem::path> own_executable() override { return executable_; }
  std::optional<std::filesystem::path> cache_folder() override;
  void emit_event(std::string_view event, const boost::json::value& payload) override;
  VerifiedDownloads& verified_downloads() override { return verified_; }

  PageWindow* create_window(const WindowOptions& o);
  PageWindow* find_window(std::string_view label);
  std::vector<PageWindow*> windows();
  void emit_to_all(std::string_view event, const boost::json::value& payload);
  void emit_to(PageWindow& w, std::string_view event, const boost::json::value& payload);
  void show(PageWindow& w);

  FileScope& files() { return files_; }
  QuitGuard& guard() { return guard_; }
  std::optional<std::filesystem::path>& last_dialog_folder() { return last_dialog_folder_; }
  std::filesystem::path local_data() const;
  std::filesystem::path config_dir() const;

  // Signal handlers.
  void on_message(PageWindow& w, JSCValue* value, WebKitScriptMessageReply* reply);
  bool on_close_request(PageWindow& w);
  void on_destroyed(PageWindow& w);
  void on_page_gone(PageWindow& w, WebKitWebProcessTerminationReason reason);
  void reload_page(PageWindow& w);

 private:
  void setup();
  void save_window_state();
  void ask_page_to_quit(PageWindow& w);
  // Takes the data folder for this program; an exit code when another
  // program has it and this one must end.
  std::optional<int> claim_data_folder();
  void bring_to_front(const InstanceRequest& request);

  std::vector<std::string> argv_;
  const std::optional<std::filesystem::path> executable_;
  VerifiedDownloads verified_;
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, std::unique_ptr<PageWindow>, std::less<>> windows_;
  QuitGuard guard_;
  FileScope files_;
  std::optional<std::filesystem::path> last_dialog_folder_;
  std::string token_;
  std::optional<InstanceLock> instance_lock_;
  std::unique_ptr<InstanceService> instance_service_;
  int exit_code_ = 0;
  bool exiting_ = false;
  // Last member: its jobs use the others and are joined first.
  Workers workers_;
};

}  // namespace quarvel::desktop
