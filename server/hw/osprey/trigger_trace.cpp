/*
 * Writes log lines that follow a trigger from set-up to firing: the clocking and engines of each
 * record, the cores' trigged flags and the time from RUN. The configuration and status are only
 * read. The one state changed is the caller's `last` string, which has to live across polls for
 * repeated flags to be dropped.
 */
#include "hw/osprey/trigger_trace.h"

#include <fmt/format.h>

#include "core/log.h"

namespace quarvel::hw::osprey {
namespace {

const char* order_name(uint8_t order) {
  switch (order) {
    case 0: return "AOrB";
    case 1: return "AThenB";
    case 2: return "BThenA";
    default: return "AAndB";
  }
}

const char* edge_name(uint8_t edge) {
  switch (edge) {
    case 1: return "Rising";
    case 2: return "Falling";
    case 3: return "Dual";
    default: return "Disable";
  }
}

// An engine without a definition shows as "flex steps=0", because compile_trigger clears both its
// fast flag and its steps.
std::string engine_text(const OspreyGroupConfig& g, int e) {
  const char letter = e == 0 ? 'A' : 'B';
  if (g.fast[e]) {
    const FastBlock& f = g.fast_blocks[e];
    return fmt::format("{}=fast mask={:#07x} level={:#07x} skip_change={} skip_level={} ext={}/{}", letter, f.mask,
                       f.level, f.skip_change, f.skip_level, f.ext, f.ext_edge);
  }
  return fmt::format("{}=flex steps={} clk={}", letter, g.engine_steps[e].size(), g.engine_clock[e]);
}

}  // namespace

void trace_trigger_setup(const OspreyAcquisitionConfig& config, bool debug) {
  for (size_t r = 0; r < config.groups.size(); ++r) {
    const OspreyGroupConfig& g = config.groups[r];
    if (g.clock_edge != 0)
      log_info("osprey grp{}: state mode, clock on {} {}, master={}", r, g.clock_bank ? "Ch18" : "Ch9",
               edge_name(g.clock_edge), g.master ? "true" : "false");
    log_info("osprey trig grp{}: order={} {} {}", r, order_name(g.order), engine_text(g, 0), engine_text(g, 1));
    if (debug) {
      std::vector<uint8_t> header;
      encode_engines(header, g);
      std::string hex;
      // Starts at 1, so the logged blob leaves out the first byte that encode_engines wrote.
      for (size_t i = 1; i < header.size(); ++i) hex += fmt::format("{:02x}", header[i]);
      log_info("osprey trig grp{}: blob {}", r, hex);
    }
  }
}

void trace_trigged(const OspreyStatus& status, std::string& last) {
  std::string now;
  for (const CoreStatus& c : status.cores) now += c.trigged ? '1' : '0';
  // With `last` at "00" and the second core now trigged, "01" is logged once and further polls
  // stay silent until a flag changes.
  if (now == last) return;
  last = now;
  log_info("osprey trig: trigged grp0.. = {}", now);
}

void trace_fired(std::chrono::milliseconds elapsed) {
  log_info("osprey trig: fired {} ms after RUN", elapsed.count());
}

}  // namespace quarvel::hw::osprey
