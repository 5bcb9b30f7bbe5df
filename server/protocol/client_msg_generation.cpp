// Field tables of the pattern generator and signal builder requests.

#include "protocol/client_msg_fields.h"

namespace quarvel::protocol::request {

// Sets the member order and the optional members of the requests that configure patterns, builders
// and generation. The order matters twice: array values are matched to it, and of several missing
// members the first listed is reported, so UpdateBuilder with just an id reports instance_id and
// not values. PatternGui and BuilderGui keep page and values at the end, which lets an array stop
// after file_name or after page.
QV_FIELDS(PatternGui,
    QV_REQUIRED(id),
    QV_REQUIRED(file_name),
    QV_DEFAULTED(page),
    QV_DEFAULTED(values))

QV_FIELDS(AddPattern,
    QV_REQUIRED(id),
    QV_REQUIRED(file_name),
    QV_REQUIRED(values))

QV_FIELDS(PatternConfig,
    QV_REQUIRED(id))

QV_FIELDS(UpdatePattern,
    QV_REQUIRED(id),
    QV_REQUIRED(values))

QV_FIELDS(SetPatternEnabled,
    QV_REQUIRED(enabled))

QV_FIELDS(SetGenerateOnTrigger,
    QV_REQUIRED(enabled))

QV_FIELDS(SetGenerationLayout,
    QV_REQUIRED(samples),
    QV_REQUIRED(sample_rate))

QV_FIELDS(FillGenerationChannel,
    QV_REQUIRED(channel),
    QV_REQUIRED(source))

QV_FIELDS(BuilderGui,
    QV_REQUIRED(id),
    QV_REQUIRED(file_name),
    QV_DEFAULTED(page),
    QV_DEFAULTED(values))

QV_FIELDS(AddBuilder,
    QV_REQUIRED(id),
    QV_REQUIRED(file_name),
    QV_REQUIRED(values))

QV_FIELDS(BuilderConfig,
    QV_REQUIRED(id),
    QV_REQUIRED(instance_id))

QV_FIELDS(UpdateBuilder,
    QV_REQUIRED(id),
    QV_REQUIRED(instance_id),
    QV_REQUIRED(values))

QV_FIELDS(RemoveBuilder,
    QV_REQUIRED(instance_id))

QV_FIELDS(RebuildBuilder,
    QV_REQUIRED(instance_id))

}  // namespace quarvel::protocol::request
