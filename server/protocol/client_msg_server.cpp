// Field tables of the server settings and diagnostics requests.

#include "protocol/client_msg_fields.h"

namespace quarvel::protocol::request {

QV_FIELDS(SetAutosave,
    QV_REQUIRED(enabled),
    QV_REQUIRED(interval_s),
    QV_REQUIRED(max_mb))

QV_FIELDS(FetchReport,
    QV_REQUIRED(id),
    QV_DEFAULT_NONE(client))

QV_FIELDS(SendReport,
    QV_REQUIRED(id),
    QV_REQUIRED(text))

QV_FIELDS(SetProxy,
    QV_REQUIRED(mode),
    QV_DEFAULTED(host),
    QV_DEFAULTED(port),
    QV_DEFAULTED(user),
    QV_DEFAULT_NONE(password))

}  // namespace quarvel::protocol::request
