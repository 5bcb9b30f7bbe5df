// Field tables of the script library requests.

#include "protocol/client_msg_fields.h"

namespace quarvel::protocol::request {

// Lists, for the script library requests, which members a client message carries and whether each
// one is required or optional. Every table here begins with a required id. Only two requests have
// optional members: ScriptDetails, where file_name and url are both optional, so its table does
// not by itself demand that either is given, and OpenScriptInEditor, where editor may be left out.
// The remaining requests need all their members present.
QV_FIELDS(OnlineScripts,
    QV_REQUIRED(id),
    QV_REQUIRED(refresh))

QV_FIELDS(ScriptDetails,
    QV_REQUIRED(id),
    QV_OPTIONAL(file_name),
    QV_OPTIONAL(url))

QV_FIELDS(InstallScripts,
    QV_REQUIRED(id),
    QV_REQUIRED(urls),
    QV_REQUIRED(overwrite_modified))

QV_FIELDS(DeleteScripts,
    QV_REQUIRED(id),
    QV_REQUIRED(file_names))

QV_FIELDS(RenameScript,
    QV_REQUIRED(id),
    QV_REQUIRED(file_name),
    QV_REQUIRED(new_file_name))

QV_FIELDS(DuplicateScript,
    QV_REQUIRED(id),
    QV_REQUIRED(file_name),
    QV_REQUIRED(new_file_name))

QV_FIELDS(ImportScript,
    QV_REQUIRED(id),
    QV_REQUIRED(file_name),
    QV_REQUIRED(source))

QV_FIELDS(ImportScriptUrl,
    QV_REQUIRED(id),
    QV_REQUIRED(url))

QV_FIELDS(CreateScript,
    QV_REQUIRED(id),
    QV_REQUIRED(file_name),
    QV_REQUIRED(name),
    QV_REQUIRED(author),
    QV_REQUIRED(author_url),
    QV_REQUIRED(description),
    QV_REQUIRED(capabilities))

QV_FIELDS(OpenScriptInEditor,
    QV_REQUIRED(id),
    QV_REQUIRED(file_name),
    QV_OPTIONAL(editor))

QV_FIELDS(ScriptUsage,
    QV_REQUIRED(id))

QV_FIELDS(SetScriptFileAccess,
    QV_REQUIRED(id),
    QV_REQUIRED(file_name),
    QV_REQUIRED(enabled))

QV_FIELDS(SetScriptsDir,
    QV_REQUIRED(id),
    QV_REQUIRED(path))

}  // namespace quarvel::protocol::request
