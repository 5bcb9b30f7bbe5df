// The library file commands: create, rename, duplicate, delete, import,
// grant changes and the folder choice, each answered with script_op_result;
// and which workspaces use which script.
#pragma once

#include <string_view>

#include "protocol/client_msg.h"
#include "session/connection_session.h"

namespace quarvel::session {

namespace req = protocol::request;

Handled delete_scripts(ConnectionSession& s, req::DeleteScripts& r, std::string_view raw);
Handled rename_script(ConnectionSession& s, req::RenameScript& r, std::string_view raw);
Handled duplicate_script(ConnectionSession& s, req::DuplicateScript& r, std::string_view raw);
Handled import_script(ConnectionSession& s, req::ImportScript& r, std::string_view raw);
Handled create_script(ConnectionSession& s, req::CreateScript& r, std::string_view raw);
Handled open_script_in_editor(ConnectionSession& s, req::OpenScriptInEditor& r, std::string_view raw);
Handled set_script_file_access(ConnectionSession& s, req::SetScriptFileAccess& r, std::string_view raw);
Handled script_usage(ConnectionSession& s, req::ScriptUsage& r, std::string_view raw);
Handled set_scripts_dir(ConnectionSession& s, req::SetScriptsDir& r, std::string_view raw);

}  // namespace quarvel::session
