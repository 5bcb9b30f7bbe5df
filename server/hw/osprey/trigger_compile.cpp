/*
 * Turns a two-part trigger into the engine settings of each record in an acquisition
 * configuration. compile_trigger first decides which definition goes to which engine and the order
 * code between them, then gives each engine of each record either a fast block from fast_engine or
 * a braidmatch program. Channel numbers in a definition count across the whole device, and each
 * record translates them to its own core's bits. An error can come after earlier records were
 * rewritten, so the configuration is complete only when no text is returned.
 */
#include "hw/osprey/trigger_compile.h"

#include <fmt/format.h>

#include "hw/trigger/braidmatch.h"

namespace quarvel::hw::osprey {
namespace {

std::string out_of_range(uint64_t channel, uint32_t channels) {
  return fmt::format("trigger channel {} out of range (device has {})", channel, channels);
}

// Orders 1 and 2 are "A then B" and "B then A", so they trade places when the engines do. The
// other codes are symmetric and stay.
uint8_t swapped(uint8_t order) {
  if (order == 1) return 2;
  if (order == 2) return 1;
  return order;
}

}  // namespace

bool is_fast_kind(const TriggerDef& d) {
  return std::holds_alternative<TriggerDef::Edge>(d.kind) || std::holds_alternative<TriggerDef::Logic>(d.kind) ||
         std::holds_alternative<TriggerDef::Ext>(d.kind);
}

// A cleared mask bit selects a channel. An edge on channel first + 2 clears bit 2 and, if rising,
// sets level to 4; a falling edge leaves level 0. Call it only when is_fast_kind holds, since
// std::get throws for the remaining kinds.
Result<FastBlock, std::string> fast_engine(const TriggerDef& d, uint32_t first, uint32_t channels, bool record0) {
  FastBlock f;  // mask all ones, level 0, ext 0, ext edge 1, no skips
  if (const auto* e = std::get_if<TriggerDef::Edge>(&d.kind)) {
    if (e->channel >= channels) return err(out_of_range(e->channel, channels));
    // A channel on another core is valid, but this core's mask then stays all ones and selects
    // nothing.
    if (e->channel >= first && e->channel < first + kCoreChannels) {
      const uint32_t bit = e->channel - first;
      f.mask = ~(1u << bit);
      f.level = uint32_t{e->rising} << bit;
    }
    return f;
  }
  if (const auto* l = std::get_if<TriggerDef::Logic>(&d.kind)) {
    if (l->channels.empty()) return err(std::string("logic trigger needs at least one channel"));
    for (uint64_t c : l->channels) {
      if (c >= channels) return err(out_of_range(c, channels));
      if (c >= first && c < first + kCoreChannels) f.mask &= ~(1u << (c - first));
    }
    f.skip_level = 1;
    return f;
  }
  const auto& x = std::get<TriggerDef::Ext>(d.kind);
  // Only record 0 listens to the external input, while the edge choice is written for every
  // record.
  f.ext = record0 ? 1 : 0;
  f.ext_edge = x.rising ? 1 : 0;
  return f;
}

std::optional<std::string> compile_trigger(const TriggerSetup& setup, OspreyModel model,
                                           OspreyAcquisitionConfig& config) {
  const uint32_t m = static_cast<uint32_t>(model);
  const uint32_t channels = group_count(model) * kCoreChannels;
  const TriggerDef none{};
  const TriggerDef* a = &setup.a;
  const TriggerDef* b = m >= 1 ? &none : &setup.b;  // one engine per core on the M and L
  // Order 3 applies when either side is empty; otherwise the combination's numeric value is used
  // directly as the code, so its enumerators must keep matching the engine orders.
  uint8_t order = (a->is_none() || b->is_none()) ? 3 : static_cast<uint8_t>(setup.combination);
  // A lone fast definition goes to the first engine. With a pulse as A, an edge as B and order 1,
  // the edge moves to engine 0 and the order becomes 2, which keeps the pulse first in time.
  if (!is_fast_kind(*a) && is_fast_kind(*b)) {
    std::swap(a, b);
    order = swapped(order);
  }
  const TriggerDef* engines[2] = {a, b};
  for (const TriggerDef* d : engines)
    if (const auto* x = std::get_if<TriggerDef::Ext>(&d->kind)) {
      config.ext_off = 0;
      config.ext_edge = x->rising ? 1 : 0;
      config.ext_impedance = x->fifty_ohm ? 1 : 0;
    }
  for (uint32_t r = 0; r < config.groups.size(); ++r) {
    OspreyGroupConfig& g = config.groups[r];
    // Records run from the highest core down: with m = 2, record 0 starts at 2 * kCoreChannels and
    // record 2 at channel 0. The configuration must hold no more than m + 1 records, or this
    // unsigned subtraction wraps.
    const uint32_t first = (m - r) * kCoreChannels;
    for (int e = 0; e < 2; ++e) {
      const TriggerDef& d = *engines[e];
      // Reset first, so a configuration that is compiled again keeps no steps or fast block from
      // its previous trigger.
      g.engine_steps[e].clear();
      g.engine_clock[e] = kEngineClock;
      g.fast_blocks[e] = FastBlock{};
      if (is_fast_kind(d)) {
        auto block = fast_engine(d, first, channels, r == 0);
        if (!block) return block.error();
        g.fast[e] = 1;
        g.fast_blocks[e] = *block;
        continue;
      }
      g.fast[e] = 0;
      if (d.is_none()) continue;
      if (const auto* p = std::get_if<TriggerDef::Pulse>(&d.kind); p && p->channel >= channels)
        return out_of_range(p->channel, channels);
      auto program = braidmatch::compile_for_osprey(d, braidmatch::kOsprey, channels, first);
      if (!program) return program.error();
      g.engine_steps[e] = std::move(program->words);
      g.engine_clock[e] = program->tick_hz;
    }
    g.order = order;
  }
  return std::nullopt;
}

}  // namespace quarvel::hw::osprey
