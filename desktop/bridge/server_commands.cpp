/*
 * Answers the page's requests about the server from two sources: state files in the data folder
 * and, where there is one, the supervisor. An empty server-target means the local server, and both
 * the secret handed to the page and the mode given to the supervisor depend on it.
 */
#include "desktop/bridge/server_commands.h"

#include <string>

#include "desktop/core/connection_secret.h"
#include "desktop/core/data_dir.h"
#include "desktop/core/loopback.h"
#include "desktop/core/state_files.h"
#include "desktop/core/supervisor.h"

namespace quarvel::desktop {
namespace json = boost::json;

namespace {

// The local server's connection secret, for the page's sockets; a remote
// server has its own, which this program does not know.
std::string page_secret(const std::filesystem::path& data_dir, const std::string& target) {
  return target.empty() ? read_connection_secret(data_dir) : std::string();
}

}  // namespace

json::object server_state_command(const std::filesystem::path& data_dir, ServerSupervisor* sup) {
  json::object o;
  const std::string target = read_state_file(data_dir, "server-target");
  // Without a supervisor the port comes from the state file; the reply has the same five keys
  // either way, so the page needs no special case.
  if (!sup) {
    o["owned"] = false;
    o["target"] = target;
    o["localPort"] = read_server_port(data_dir);
    o["blocked"] = "";
    o["secret"] = page_secret(data_dir, target);
    return o;
  }
  const auto snap = sup->snapshot();
  o["owned"] = snap.owned;
  o["target"] = target;
  o["localPort"] = snap.port;
  o["blocked"] = blocked_text(snap.state);
  o["secret"] = page_secret(data_dir, target);
  return o;
}

void set_server_target_command(const std::filesystem::path& data_dir, ServerSupervisor* sup, std::string_view addr,
                               uint16_t local_port) {
  const std::string target(trim(addr));
  // 0 means no choice was made; the default is stored and passed on in its place.
  const uint16_t port = local_port == 0 ? kDefaultServerPort : local_port;
  write_state_file(data_dir, "server-target", target);
  write_state_file(data_dir, "server-port", std::to_string(port));
  // Told only after both files are written, so the stored choice is already in place when the
  // supervisor acts on it.
  if (sup) sup->set_target(!target.empty(), port);
}

void restart_server_command(ServerSupervisor& sup) { sup.forced_restart(); }

uint16_t free_port_command(uint16_t from) { return free_port(from); }

}  // namespace quarvel::desktop
