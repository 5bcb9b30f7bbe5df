// Field tables of the decoder requests.

#include "protocol/client_msg_fields.h"

namespace quarvel::protocol::request {

// Gives each decoder request its member order, which is also the order of the array form, and
// marks what may be left out. Only ScriptGui has such members, page and values, and they stand
// last so that an array can stop after file_name.
QV_FIELDS(ScriptGui,
    QV_REQUIRED(id),
    QV_REQUIRED(file_name),
    QV_DEFAULTED(page),
    QV_DEFAULTED(values))

QV_FIELDS(AddDecoder,
    QV_REQUIRED(id),
    QV_REQUIRED(file_name),
    QV_REQUIRED(values))

QV_FIELDS(RemoveDecoder,
    QV_REQUIRED(instance_id))

QV_FIELDS(RelaunchDecoder,
    QV_REQUIRED(instance_id))

QV_FIELDS(StopDecoder,
    QV_REQUIRED(instance_id))

QV_FIELDS(DecoderConfig,
    QV_REQUIRED(id),
    QV_REQUIRED(instance_id))

QV_FIELDS(UpdateDecoder,
    QV_REQUIRED(id),
    QV_REQUIRED(instance_id),
    QV_REQUIRED(values))

QV_FIELDS(DetectBaud,
    QV_REQUIRED(id),
    QV_REQUIRED(channel))

}  // namespace quarvel::protocol::request
