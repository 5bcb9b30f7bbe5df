// Field tables of the workspace and file requests.

#include "protocol/client_msg_fields.h"

namespace quarvel::protocol::request {

// Says which members the workspace and file requests take and how an absent one is treated. Paths
// and ids are required, while device, attach and ui_state are marked default-none and mark_dirty
// is marked defaulted.
QV_FIELDS(OpenWorkspace,
    QV_DEFAULT_NONE(device),
    QV_DEFAULT_NONE(attach))

QV_FIELDS(ProbeFile,
    QV_REQUIRED(id),
    QV_REQUIRED(path))

QV_FIELDS(LoadWorkspace,
    QV_REQUIRED(path))

QV_FIELDS(SaveWorkspace,
    QV_REQUIRED(path),
    QV_DEFAULT_NONE(ui_state))

QV_FIELDS(ExportCsv,
    QV_REQUIRED(path),
    QV_REQUIRED(options))

QV_FIELDS(DuplicateWorkspace,
    QV_REQUIRED(id))

QV_FIELDS(SetUiState,
    QV_REQUIRED(state),
    QV_DEFAULTED(mark_dirty))

QV_FIELDS(WorkspaceList,
    QV_REQUIRED(id))

QV_FIELDS(CloseWorkspace,
    QV_REQUIRED(workspace_id))

}  // namespace quarvel::protocol::request
