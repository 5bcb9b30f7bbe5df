// Field tables of the decoded item, hex and packet view requests.

#include "protocol/client_msg_fields.h"

namespace quarvel::protocol::request {

// The tables say which keys each request takes, in what order, and which may be left out. Table
// order counts: an object lacking several required fields is refused for the first one listed, so
// a bare `items` request reports `id`, and the array form takes its elements by place.
QV_FIELDS(Items,
    QV_REQUIRED(id),
    QV_REQUIRED(instance_id),
    QV_REQUIRED(from),
    QV_REQUIRED(to),
    QV_REQUIRED(min_len),
    QV_DEFAULTED(with_points))

QV_FIELDS(HexPage,
    QV_REQUIRED(id),
    QV_REQUIRED(instance_id),
    QV_REQUIRED(offset),
    QV_REQUIRED(count))

QV_FIELDS(PacketPage,
    QV_REQUIRED(id),
    QV_REQUIRED(offset),
    QV_REQUIRED(count),
    QV_DEFAULTED(filter))

QV_FIELDS(PacketGroups,
    QV_REQUIRED(id),
    QV_DEFAULTED(filter))

QV_FIELDS(ItemsPage,
    QV_REQUIRED(id),
    QV_REQUIRED(offset),
    QV_REQUIRED(count),
    QV_DEFAULTED(hidden),
    QV_DEFAULTED(filter))

QV_FIELDS(HexPageMerged,
    QV_REQUIRED(id),
    QV_REQUIRED(offset),
    QV_REQUIRED(count),
    QV_DEFAULTED(hidden))

QV_FIELDS(HexFind,
    QV_REQUIRED(id),
    QV_REQUIRED(pattern),
    QV_REQUIRED(from),
    QV_DEFAULTED(backwards),
    QV_DEFAULTED(hidden))

}  // namespace quarvel::protocol::request
