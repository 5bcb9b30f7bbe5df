// Queries over a workspace's capture and decoder output: the baud estimate,
// one instance's items, hex page and VACs, and the pages merged across
// instances (items, packets, packet groups, hex bytes) with the hex search.
// None changes the workspace or fails: unknown instances or channels give
// empty answers. Decoded output is read from snapshots of its lists, without
// the decoders' locks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/row_filter.h"
#include "protocol/client_msg.h"
#include "protocol/server_msg_decoder.h"
#include "protocol/server_msg_query.h"
#include "script/decoder_output.h"
#include "trs/trs_snapshot.h"
#include "workspace/scripts_service.h"

namespace quarvel {
class Workspace;
}

namespace quarvel::query {

inline constexpr uint32_t kMaxPageRows = 2048;
inline constexpr uint32_t kMaxHexRows = 4096;
inline constexpr uint32_t kMaxVacColumns = 8192;
inline constexpr size_t kBaudEntries = 1000;

// The `tile` reply frame over the rows' current snapshots.
std::vector<uint8_t> tile(const Workspace& ws, const protocol::request::Tile& req);
// Whether rendering the tile may take long enough to keep it off the network threads.
bool tile_is_heavy(const protocol::request::Tile& req);
// The frame of the request's id without rows.
std::vector<uint8_t> tile_without_rows(uint32_t request_id);
// The stored entries of one channel (or generator row) from the last one
// before `from` up to `to`, at most `max` (and never more than a million).
std::vector<uint8_t> transitions(const Workspace& ws, uint32_t request_id, uint16_t channel, int64_t from, int64_t to,
                                 std::optional<uint32_t> max, bool generator);
// The nearest transition after `from` (direction >= 0) or before it.
std::optional<int64_t> next_transition(const Workspace& ws, uint16_t channel, int64_t from, int8_t direction,
                                       bool generator);

struct BaudEstimate {
  double real = 0;
  double nearest = 0;
};
// Over the first entries of one channel at the given sample rate.
BaudEstimate estimate_baud(const TrsSnapshot& snapshot, uint64_t sample_rate);

// A filter with title and content lowered (ASCII only).
RowFilter lowercased(const RowFilter& f);
bool filter_is_empty(const RowFilter& f);
// `needle` (lowered) in `haystack`, ASCII capitals lowered; an empty needle
// always matches.
bool contains_lowered(std::string_view haystack, std::string_view needle);
// One packet against a lowered filter, with `end` as its end.
bool packet_matches(const RowFilter& lowered, const script::Packet& p, int64_t end);

// Every position of `pattern` in `bytes`, overlapping ones included.
std::vector<uint64_t> find_all(std::span<const uint8_t> bytes, std::span<const uint8_t> pattern);

// The instances a merged query visits: not hidden and, with a non-empty
// source list, named in it; in list order.
std::vector<DecoderOutputRef> visible(std::vector<DecoderOutputRef> all, std::span<const uint32_t> hidden,
                                      std::span<const uint32_t> sources = {});

std::vector<VacInfo> collect_vacs(const script::DecoderOutput& out);

// The queries themselves, over a list of instances in list order.
std::vector<uint8_t> items_frame(uint32_t request_id, const std::vector<script::DecItem>& items, bool with_points);
server_msg::ItemRows items_page(uint32_t request_id, const std::vector<DecoderOutputRef>& instances, uint32_t offset,
                                uint32_t count, std::span<const uint32_t> hidden, const RowFilter& filter);
server_msg::PacketGroups packet_groups(uint32_t request_id, const std::vector<DecoderOutputRef>& instances,
                                       const RowFilter& filter);
server_msg::Packets packet_page(uint32_t request_id, const std::vector<DecoderOutputRef>& instances, uint32_t offset,
                                uint32_t count, const RowFilter& filter);
server_msg::HexRows hex_page_merged(uint32_t request_id, const std::vector<DecoderOutputRef>& instances,
                                    uint32_t offset, uint32_t count, std::span<const uint32_t> hidden);
server_msg::HexMatch hex_find(uint32_t request_id, const std::vector<DecoderOutputRef>& instances,
                              std::span<const uint8_t> pattern, uint64_t from, bool backwards,
                              std::span<const uint32_t> hidden);
server_msg::Vacs vacs(uint32_t request_id, const std::vector<DecoderOutputRef>& instances, uint32_t instance_id);
std::vector<uint8_t> vac_tile_frame(uint32_t request_id, const script::DecoderOutput* out, int64_t vac_id,
                                    double first, double spp, uint32_t width);
std::vector<uint8_t> hex_page_frame(uint32_t request_id, const script::DecoderOutput* out, uint32_t offset,
                                    uint32_t count);

// The same, on a workspace.
server_msg::BaudDetect detect_baud(const Workspace& ws, uint32_t request_id, uint16_t channel);
std::vector<uint8_t> items(const Workspace& ws, uint32_t request_id, uint32_t instance_id, int64_t from, int64_t to,
                           int64_t min_len, bool with_points);
std::vector<uint8_t> hex_page(const Workspace& ws, uint32_t request_id, uint32_t instance_id, uint32_t offset,
                              uint32_t count);
std::vector<uint8_t> vac_tile(const Workspace& ws, uint32_t request_id, uint32_t instance_id, int64_t vac_id,
                              double first, double spp, uint32_t width);

}  // namespace quarvel::query
