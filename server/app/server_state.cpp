/*
 * Builds the server state by moving the start-up values into place, and makes the seed for
 * workspace ids.
 */
#include "app/server_state.h"

#include <random>

namespace quarvel::app {

// An absent environment is replaced by a default one, so the member starts out non-null.
ServerState::ServerState(ServerStateInit init)
    : library_dir(std::move(init.library_dir)),
      autosave_dir(std::move(init.autosave_dir)),
      logs_dir(std::move(init.logs_dir)),
      connection_secret(std::move(init.connection_secret)),
      vscode_path(std::move(init.vscode_path)),
      environment(init.environment ? std::move(init.environment) : std::make_shared<const WorkspaceEnvironment>()),
      next_workspace_id(init.workspace_id_seed),
      recovered(std::move(init.recovered)),
      pending_crashes(std::move(init.pending_crashes)) {}

// Keeps the low 48 bits and forces the lowest to 1, so the seed is odd and never zero: 0 gives 1,
// 6 gives 7.
uint64_t id_seed_from(uint64_t random_bits) { return (random_bits & 0x0000FFFFFFFFFFFEull) | 1u; }

uint64_t random_id_seed() {
  std::random_device rd;
  uint64_t bits = (static_cast<uint64_t>(rd()) << 32) | rd();
  return id_seed_from(bits);
}

}  // namespace quarvel::app
