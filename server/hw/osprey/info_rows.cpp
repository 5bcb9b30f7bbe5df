/*
 * Formats one status into labelled text rows, keeping their order fixed and showing missing parts
 * as text instead of leaving rows out.
 */
#include "hw/osprey/info_rows.h"

#include <fmt/format.h>

namespace quarvel::hw::osprey {
namespace {

std::string probe_model(uint8_t code) {
  switch (code) {
    case 0:
    case 1: return "Q710";
    case 2: return "Q711";
    case 3: return "Q712";
  }
  return "unknown model";
}

InfoRow plain(std::string label, std::string value) { return {std::move(label), std::move(value), std::nullopt, false}; }

}  // namespace

std::vector<InfoRow> info_rows(const OspreyStatus& s) {
  std::vector<InfoRow> rows;
  rows.push_back(plain("Controller version", fmt::format("{}.{}.{}", s.major, s.minor, s.build)));
  // The version packs two numbers into one byte: 0x23 shows as 2.3.0. Zero, also used when there
  // are no cores, means not started.
  const uint8_t core = s.cores.empty() ? 0 : s.cores.front().core_version;
  rows.push_back(plain("Core version", core ? fmt::format("{}.{}.0", core >> 4, core & 0x0F) : "core not started"));
  rows.push_back(plain("Device temperature", fmt::format("{} \u00B0C", s.temperature)));
  rows.push_back({"Motherboard clock", s.clock_locked ? "locked" : "NOT locked", s.clock_locked, false});
  char letter = 'A';
  // Cores run from last to first: with three, the last holds probes A and B and the first E and F.
  // An empty slot still uses up its letter.
  for (auto it = s.cores.rbegin(); it != s.cores.rend(); ++it)
    for (const ProbeSlot* slot : {&it->probe_a, &it->probe_b})
      rows.push_back(plain(fmt::format("Probe {}", letter++),
                           slot->present ? fmt::format("{} ({} \u00B0C)", probe_model(slot->model_code), slot->temperature)
                                         : "N/A"));
  return rows;
}

}  // namespace quarvel::hw::osprey
