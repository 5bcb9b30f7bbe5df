// quarvel: the desktop program. A window that shows the embedded page, and
// the supervisor of its own quarvel-server.
#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "desktop/core/command_line.h"
#include "desktop/core/diag.h"
#include "desktop/webhost/app.h"
#include "desktop/webhost/asset_table.h"
#include "desktop/webhost/config.h"

namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;

// Checks the embedded page on a thread with a large stack, where the
// configuration and the asset table are put together.
void* build_context(void* ok) {
  try {
    *static_cast<bool*>(ok) = quarvel::desktop::find_asset("/index.html").has_value();
  } catch (...) {
    *static_cast<bool*>(ok) = false;
  }
  return nullptr;
}

[[noreturn]] void fatal(const std::string& text) {
  quarvel::desktop::diag_line(text);
  _exit(101);
}

// The usage, the version or a refused command line end the program here,
// before a window, a lock or a server exists.
void answer_command_line(int argc, char** argv) {
  using quarvel::desktop::CommandLineAsk;
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto line = quarvel::desktop::read_command_line(args);
  switch (line.ask) {
    case CommandLineAsk::run:
      return;
    case CommandLineAsk::help:
      std::fputs((quarvel::desktop::usage_text() + "\n").c_str(), stdout);
      break;
    case CommandLineAsk::version:
      std::fputs((quarvel::desktop::version_line(quarvel::desktop::kVersion) + "\n").c_str(), stdout);
      break;
    case CommandLineAsk::refuse:
      std::fprintf(stderr, "quarvel: unknown option \"%s\"\n\n%s\n", line.bad_argument.c_str(),
                   quarvel::desktop::usage_text().c_str());
      std::fflush(stderr);
      _exit(quarvel::desktop::kUsageExitCode);
  }
  std::fflush(stdout);
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  // Window positions are only ours to set on X11.
  gdk_set_allowed_backends("x11");
  // GTK's own options (--display and the like) are taken out first; no display is opened yet.
  gtk_parse_args(&argc, &argv);
  answer_command_line(argc, argv);

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  bool context_ok = false;
  if (const int rc = pthread_create(&thread, &attr, build_context, &context_ok); rc != 0)
    fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!context_ok) fatal("the generated framework context panicked during creation: the page is missing");

  if (!gtk_init_check(&argc, &argv)) fatal("the desktop application failed to launch: cannot open the display");

  int code = 0;
  {
    quarvel::desktop::App app(argc, argv);
    code = app.run();
  }
  std::fflush(stdout);
  // The web processes end with us; nothing is left to tear down.
  _exit(code);
}
