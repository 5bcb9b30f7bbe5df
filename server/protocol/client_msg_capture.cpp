// Field tables of the capture and waveform requests.

#include "protocol/client_msg_fields.h"

namespace quarvel::protocol::request {

QV_FIELDS(StartCapture,
    QV_DEFAULT_NONE(samples),
    QV_DEFAULT_NONE(sample_rate),
    QV_CAPTURE_FIELD(default_none, mode),
    QV_CAPTURE_FIELD(default_none, state_clock_channel),
    QV_CAPTURE_FIELD(default_none, state_edge),
    QV_CAPTURE_FIELD(defaulted, logic_levels),
    QV_CAPTURE_FIELD(defaulted, channel_thresholds),
    QV_CAPTURE_FIELD(defaulted, industrial),
    QV_CAPTURE_FIELD(defaulted, pulls),
    QV_CAPTURE_FIELD(defaulted, probes),
    QV_CAPTURE_FIELD(default_none, trigger),
    QV_CAPTURE_FIELD(default_none, operation),
    QV_CAPTURE_FIELD(default_none, generator_samples),
    QV_CAPTURE_FIELD(default_none, generator_loop),
    QV_CAPTURE_FIELD(defaulted, channel_io),
    QV_CAPTURE_FIELD(defaulted, differential))

QV_FIELDS(Tile,
    QV_REQUIRED(id),
    QV_REQUIRED(first),
    QV_REQUIRED(spp),
    QV_REQUIRED(width),
    QV_REQUIRED(channels),
    QV_DEFAULTED(generator),
    QV_DEFAULT_NONE(replay_until))

QV_FIELDS(VacTile,
    QV_REQUIRED(id),
    QV_REQUIRED(instance_id),
    QV_REQUIRED(vac_id),
    QV_REQUIRED(first),
    QV_REQUIRED(spp),
    QV_REQUIRED(width))

QV_FIELDS(Vacs,
    QV_REQUIRED(id),
    QV_REQUIRED(instance_id))

QV_FIELDS(NextTransition,
    QV_REQUIRED(id),
    QV_REQUIRED(channel),
    QV_REQUIRED(from),
    QV_REQUIRED(dir),
    QV_DEFAULTED(generator))

QV_FIELDS(Transitions,
    QV_REQUIRED(id),
    QV_REQUIRED(channel),
    QV_REQUIRED(from),
    QV_REQUIRED(to),
    QV_DEFAULT_NONE(max),
    QV_DEFAULTED(generator))

}  // namespace quarvel::protocol::request
