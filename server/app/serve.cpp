#include "app/serve.h"

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <boost/asio/signal_set.hpp>
#include <boost/asio/strand.hpp>

#include <fmt/format.h>

#include "app/build_identity.h"
#include "app/command_line.h"
#include "app/connection_secret.h"
#include "app/data_folder_lock.h"
#include "app/file_access_notifier.h"
#include "app/listen_address.h"
#include "app/listener.h"
#include "app/probe.h"
#include "app/server_state.h"
#include "app/socket_address.h"
#include "app/script_catalogue.h"
#include "app/script_sync.h"
#include "app/startup_steps.h"
#include "scriptlib/script_files.h"
#include "core/folders.h"
#include "core/log.h"

namespace quarvel::app {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

[[noreturn]] void refuse_start(StartRefusal reason, std::string_view message) {
  log_line(false, fmt::format("not starting: {}", message));
  flush_log();
  std::fflush(nullptr);
  std::_Exit(static_cast<int>(reason));
}

// How long the work may take to end once the server is asked to stop.
constexpr std::chrono::seconds kStopDeadline{10};
// How long the clients get to take their close frames; one that does not
// read is let go with the socket.
constexpr std::chrono::seconds kCloseDeadline{3};

bool out_of_resources(const boost::system::error_code& ec) {
  int v = ec.value();
  return ec.category() == boost::system::system_category() &&
         (v == EMFILE || v == ENFILE || v == ENOBUFS || v == ENOMEM);
}

}  // namespace

std::string banner_text(std::string_view address_text) {
  return fmt::format("{} — ws://{}", version_line(), address_text);
}

void serve(Runtime& runtime, int argc, char** argv, const ConnectionStarter& start_connection) {
  // The address is settled first, before anything touches the data folder: a
  // second server that finds the first one answering must leave its log,
  // records and autosaves alone.
  std::string address_text = listen_address(argc, argv);
  auto parsed = parse_socket_address(address_text);
  if (!parsed) refuse_start(StartRefusal::unreadable_address, fmt::format("{}: {}", address_text, parsed.error()));
  Endpoint endpoint = *parsed;

  switch (probe_listen_address(runtime.io(), endpoint)) {
    case ProbeOutcome::served:
      log_line(false, fmt::format("not starting: another Quarvel server already answers on {}", address_text));
      return;
    case ProbeOutcome::foreign:
      refuse_start(StartRefusal::port_taken,
                   fmt::format("{} is held by something that does not speak this protocol", address_text));
    case ProbeOutcome::free:
      break;
  }
  auto bound = bind_listener(runtime.io(), endpoint, address_text);
  if (!bound)
    refuse_start(bound.error().busy ? StartRefusal::port_taken : StartRefusal::cannot_listen, bound.error().message);
  tcp::acceptor acceptor = std::move(*bound);

  // The address is ours. The data folder must be too before its log is
  // rotated or its autosaves are listed.
  if (auto held = hold_data_folder(data_dir()); !held) {
    if (held.error().kind == DataFolderLockError::Kind::held)
      refuse_start(StartRefusal::data_folder_in_use, data_folder_held_text(data_dir(), held.error().held));
    log_info("data folder: {} cannot be locked ({}): another server on it would not be noticed",
             data_dir().string(), held.error().message);
  }
  // Now the folders, the log and the background work.
  init_diagnostics(kServerVersion, kBuildCommit, kBuildDate);
  if (auto raised = raise_open_files_limit(); !raised)
    log_info("open files: the soft limit stays below the hard one: {}", raised.error().message());
  auto logs = logs_dir();
  auto crashes = pending_crash_records(logs);
  if (!crashes.empty()) log_info("crash: {} record(s) waiting to be reported", crashes.size());
  auto secret = ensure_connection_secret(data_dir());
  if (!secret)
    refuse_start(StartRefusal::no_connection_secret,
                 fmt::format("cannot keep the connection secret: {}", secret.error()));
  auto autosaves_folder = autosave_dir();
  auto recovered = list_recoverable_autosaves(autosaves_folder);
  if (!recovered.empty()) log_info("autosave: {} workspace(s) recoverable", recovered.size());

  ServerStateInit init;
  init.library_dir = scripts_dir();
  init.vscode_path = find_vscode();
  init.workspace_id_seed = random_id_seed();
  init.autosave_dir = autosaves_folder;
  init.logs_dir = logs;
  init.connection_secret = std::move(*secret);
  init.recovered = std::move(recovered);
  init.pending_crashes = std::move(crashes);
  init.environment = workspace_environment(runtime);
  auto state = std::make_shared<ServerState>(std::move(init));

  start_hotplug_monitor(state);
  start_catalogue_watcher(state);
  set_file_access_notifier(file_access_notifier(state->events));
  scriptlib::set_file_access_request_hook(
      [](std::string_view file, std::string_view path) { notify_file_access(file, path); });
  start_catalogue_check(state);
  spawn_autosave_ticker(runtime, state);

  log_line(true, banner_text(address_text));
  boost::system::error_code local_ec;
  auto local = acceptor.local_endpoint(local_ec);
  if (local_ec || !is_loopback(local.address())) {
    log_info("listening beyond loopback on {}: whoever reaches this port and holds the connection secret drives the devices",
             address_text);
  }

  // SIGINT, SIGTERM, SIGHUP and the shutdown request end the server in
  // order: no new connection, every client told it is going away, then the
  // workspaces' work stopped and joined.
  state->stop.watch_acceptor(acceptor.native_handle());
  asio::signal_set signals(runtime.io(), SIGINT, SIGTERM, SIGHUP);
  signals.async_wait([&state](const boost::system::error_code& ec, int sig) {
    if (ec) return;
    const char* name = sig == SIGINT ? "SIGINT" : sig == SIGHUP ? "SIGHUP" : "SIGTERM";
    log_line(false, fmt::format("{} received: stopping", name));
    state->stop.request();
  });

  for (;;) {
    boost::system::error_code ec;
    tcp::socket socket(asio::make_strand(runtime.io()));
    acceptor.accept(socket, ec);
    if (state->stop.requested()) break;
    if (ec) {
      // Out of descriptors, accepting again at once would only spin.
      if (out_of_resources(ec)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    socket.set_option(tcp::no_delay(true), ec);
    start_connection(runtime, std::move(socket), state);
  }
  signals.cancel();
  // The clients first, so that what their ends log comes before "stopped".
  if (!state->stop.close_connections(kCloseDeadline))
    log_info("stopping: some connections did not close in time");
  // No new server job from here and the running ones are asked to stop;
  // they are waited for after the workspaces' work.
  state->gate.begin_close();
  const bool workspaces_ended = stop_workspaces(state->workspaces, kStopDeadline);
  const bool server_ended = state->gate.close(kStopDeadline);
  log_line(false, !workspaces_ended ? "stopped: some workspace work did not end in time"
                  : !server_ended   ? "stopped: some server work did not end in time"
                                    : "stopped: the work of every workspace has ended and been joined");
}

}  // namespace quarvel::app
