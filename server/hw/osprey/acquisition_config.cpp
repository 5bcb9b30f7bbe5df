/*
 * Serialises an Osprey configuration into little-endian bytes. The bank, engine and output
 * encoders each append to one growing buffer, and the two top-level functions arrange those pieces
 * differently for the two requests. Field order and width are the wire layout, so moving or
 * resizing one push shifts all that follows.
 */
#include "hw/osprey/acquisition_config.h"

namespace quarvel::hw::osprey {
namespace {

template <class T>
void le(std::vector<uint8_t>& out, T v) {
  // The width comes from the argument's type, so a changed field type changes the layout.
  for (size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
}

bool has_values(const OspreyAcquisitionConfig& c) {
  for (const auto& g : c.groups)
    if (g.bank_a.values || g.bank_b.values) return true;
  return false;
}

}  // namespace

OspreyAcquisitionConfig default_config(OspreyModel model) {
  OspreyAcquisitionConfig c;
  c.groups.resize(group_count(model));
  // The last core is the master; the model must have at least one group.
  c.groups.back().master = 1;
  return c;
}

void encode_bank(std::vector<uint8_t>& out, const OspreyBank& bank) {
  // The tag announces whether 18 bytes of values follow the 23 fixed ones.
  out.push_back(bank.values ? 2 : 1);
  le(out, bank.threshold_mv);
  le(out, bank.level_mv);
  out.insert(out.end(), bank.pulls.begin(), bank.pulls.end());
  out.insert(out.end(), bank.drives.begin(), bank.drives.end());
  if (bank.values)
    for (uint16_t v : *bank.values) le(out, v);
}

void encode_engines(std::vector<uint8_t>& out, const OspreyGroupConfig& g) {
  out.push_back(2);
  for (int e = 0; e < 2; ++e) {
    out.push_back(1);
    le(out, g.engine_clock[e]);
    // Only the step count is written here, not the steps.
    out.push_back(static_cast<uint8_t>(g.engine_steps[e].size()));
  }
  for (const auto& f : g.fast_blocks) {
    out.insert(out.end(), {1, f.ext, f.ext_edge, f.skip_change, f.skip_level});
    le(out, f.mask);
    le(out, f.level);
  }
  out.insert(out.end(), {g.fast[0], g.fast[1], g.order, g.spare});
}

void encode_output_block(std::vector<uint8_t>& out, const OspreyGroupConfig& g) {
  out.insert(out.end(), {2, g.output_spare, g.generate_on_trigger, g.load_mode});
  le(out, g.idle_levels);
  out.insert(out.end(), {g.output_clock_a_on, g.output_clock_b_on});
  le(out, g.output_clock_a);
  le(out, g.output_clock_b);
}

std::vector<uint8_t> encode_config(const OspreyAcquisitionConfig& c) {
  std::vector<uint8_t> out;
  out.reserve(400);
  // One bank with values anywhere switches the leading byte for the whole blob.
  out.push_back(has_values(c) ? 3 : 2);
  // A record without values takes 120 bytes: 1 + 46 + 3 + 43 + 26 + 1. With 1 byte before the
  // records and 34 after, one group gives 155.
  for (const auto& g : c.groups) {
    out.push_back(2);
    encode_bank(out, g.bank_a);
    encode_bank(out, g.bank_b);
    out.insert(out.end(), {g.clock_bank, g.clock_edge, g.master});
    encode_engines(out, g);
    encode_output_block(out, g);
    out.push_back(g.record_spare);
  }
  out.push_back(3);
  le(out, c.sample_rate);
  le(out, c.samples);
  le(out, c.post_trigger);
  out.insert(out.end(), {0, 0, 1, c.ext_impedance, c.ext_edge, c.ext_off});
  le(out, c.constant_1000);
  out.push_back(0);
  le(out, uint32_t{0xAABBCCDD});
  return out;
}

std::vector<uint8_t> encode_output_config(const OspreyAcquisitionConfig& c) {
  std::vector<uint8_t> out;
  // 26 bytes of output block plus two banks of 23.
  out.reserve(c.groups.size() * 72);
  for (const auto& g : c.groups) {
    encode_output_block(out, g);
    encode_bank(out, g.bank_a);
    encode_bank(out, g.bank_b);
  }
  return out;
}

}  // namespace quarvel::hw::osprey
