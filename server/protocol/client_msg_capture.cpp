// Field tables of the capture and waveform requests.

#include <vector>

#include "protocol/client_msg_fields.h"

namespace quarvel::protocol::request {

// The capture settings follow samples and sample_rate at the request's own
// level, as CaptureRequest describes them.
const json::FieldTable<StartCapture>& StartCapture::fields() {
  using S = StartCapture;
  // Counts samples, sample_rate and capture, so a fourth member stops the build until it is given
  // a place in the table.
  static_assert(boost::pfr::tuple_size_v<S> == 3, "a member of StartCapture is missing from its field table");
  static const json::FieldTable<S> table = [] {
    // These two take the first and second places of the array form. The capture settings appended
    // below take the places after them.
    std::vector<json::Field<S>> fields{QV_DEFAULT_NONE(samples), QV_DEFAULT_NONE(sample_rate)};
    auto capture = wire::described_fields<S, &S::capture>();
    fields.insert(fields.end(), capture.begin(), capture.end());
    return json::FieldTable<S>{variant_name<S>(), std::move(fields)};
  }();
  return table;
}

// `generator_channels` came after the array form: objects alone carry it.
const json::FieldTable<Tile>& Tile::fields() {
  using S = Tile;
  // The order here is the array order, and generator_channels has to stay last: the limit of 7
  // below leaves out whatever follows the seventh entry.
  static constexpr json::Field<S> kFields[] = {
      QV_REQUIRED(id),       QV_REQUIRED(first),     QV_REQUIRED(spp),
      QV_REQUIRED(width),    QV_REQUIRED(channels),  QV_DEFAULTED(generator),
      QV_DEFAULT_NONE(replay_until), QV_DEFAULTED(generator_channels)};
  static_assert(std::size(kFields) == boost::pfr::tuple_size_v<S>, "a member of Tile is missing from its field table");
  // Eight fields are listed but 7 is passed, so an eighth array value is an error and does not
  // reach generator_channels.
  static const json::FieldTable<S> table{variant_name<S>(), {std::begin(kFields), std::end(kFields)}, 7};
  return table;
}

// VacTile has no member with a default: an array of five values fails with length 5.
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
