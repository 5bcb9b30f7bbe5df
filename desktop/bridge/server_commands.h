// server_state, set_server_target, restart_server and free_port.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include <boost/json/object.hpp>

namespace quarvel::desktop {

class ServerSupervisor;

// `sup` may be null; the state files alone then supply the answer.
boost::json::object server_state_command(const std::filesystem::path& data_dir, ServerSupervisor* sup);
// An empty `addr` selects the local server and a `local_port` of 0 the default port. `sup` may be
// null: the choice is then only stored.
void set_server_target_command(const std::filesystem::path& data_dir, ServerSupervisor* sup, std::string_view addr,
                               uint16_t local_port);
void restart_server_command(ServerSupervisor& sup);
uint16_t free_port_command(uint16_t from);

}  // namespace quarvel::desktop
