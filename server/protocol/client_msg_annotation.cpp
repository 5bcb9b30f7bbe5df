// Field tables of the marker, measure and overlay requests.

#include "protocol/client_msg_fields.h"

namespace quarvel::protocol::request {

// Each table settles two things about a request: which members an object must carry, and the place
// of each member in the array form, where values follow the tag in the listed order. For
// MoveMeasure that is measure_id, sample_a, sample_b, channel, generator. Members that may be left
// out stand last in their tables, so an array can stop before them. Moving an entry changes what
// an array's values mean.
QV_FIELDS(AddMarker,
    QV_REQUIRED(id),
    QV_REQUIRED(sample))

QV_FIELDS(MoveMarker,
    QV_REQUIRED(marker_id),
    QV_REQUIRED(sample))

QV_FIELDS(MoveMeasure,
    QV_REQUIRED(measure_id),
    QV_REQUIRED(sample_a),
    QV_REQUIRED(sample_b),
    QV_DEFAULT_NONE(channel),
    QV_DEFAULTED(generator))

QV_FIELDS(RemoveMarker,
    QV_REQUIRED(marker_id))

QV_FIELDS(AddMeasure,
    QV_REQUIRED(id),
    QV_REQUIRED(kind),
    QV_REQUIRED(channel),
    QV_REQUIRED(marker_a),
    QV_REQUIRED(marker_b),
    QV_DEFAULTED(kinds),
    QV_DEFAULT_NONE(time_precision),
    QV_DEFAULT_NONE(freq_precision),
    QV_DEFAULTED(generator))

QV_FIELDS(SetMeasureKinds,
    QV_REQUIRED(measure_id),
    QV_REQUIRED(kinds),
    QV_DEFAULT_NONE(time_precision),
    QV_DEFAULT_NONE(freq_precision))

QV_FIELDS(RemoveMeasure,
    QV_REQUIRED(measure_id))

QV_FIELDS(OverlayDraw,
    QV_REQUIRED(channel),
    QV_REQUIRED(start_sample),
    QV_REQUIRED(end_sample),
    QV_REQUIRED(level),
    QV_DEFAULTED(generator))

QV_FIELDS(OverlayMoveEdge,
    QV_REQUIRED(channel),
    QV_REQUIRED(index),
    QV_REQUIRED(sample),
    QV_DEFAULTED(shift_right),
    QV_DEFAULTED(generator))

}  // namespace quarvel::protocol::request
