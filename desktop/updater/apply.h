// update_apply's work: installs a verified package the way this copy was
// installed. GTK-free.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "desktop/updater/install_kind.h"

namespace quarvel::desktop {

enum class UpdateAction { Restart, Quit };
std::string_view update_action_name(UpdateAction a);

// A step of the folder swap may be made to fail (tests): called before each
// move with the step ("set aside" or "put in place") and the entry's name; a
// text makes that move fail with it.
using SwapFault = std::function<std::optional<std::string>(std::string_view step, const std::string& name)>;

struct ApplyContext {
  InstallInfo install;
  std::optional<std::filesystem::path> executable;
  // server_state's `owned`: this program holds the server child.
  std::function<bool()> server_owned;
  // A server not started by us runs from this folder.
  std::function<bool(const std::filesystem::path& folder)> foreign_server_running;
  SwapFault fault;
};

// True when a process other than ours runs `folder`/quarvel-server.
bool server_runs_from(const std::filesystem::path& folder);

std::variant<UpdateAction, std::string> apply_update(const ApplyContext& context, const std::filesystem::path& package);

// The portable swap: unpacks into a fresh folder inside `root`, sets every
// entry of `root` but `data` aside, puts the package's content in place, and
// on any failure puts the previous entries back. The failure text, if any.
std::optional<std::string> swap_folder(const std::filesystem::path& root, const std::filesystem::path& package,
                                       const SwapFault& fault = {});

inline constexpr std::string_view kServerInUse =
    "a Quarvel server is running from this folder and was not started by this window, so its files cannot be "
    "replaced. Close it and try again.";

}  // namespace quarvel::desktop
