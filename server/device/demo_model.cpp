/*
 * Holds the fixed table of simulated devices and derives their channels from it. A model lists
 * kind numbers, demo_kind_names() turns each into channel names, and both channel_count() and
 * device_channel_descs() walk that list once per group, which keeps their totals equal. The table
 * and its strings are constants with static storage, so the pointers, spans and views handed out
 * stay valid while the program runs.
 */
#include "device/demo_model.h"

#include <array>
#include <string>

namespace quarvel {
namespace {

constexpr std::string_view kKind0[] = {"UART TX", "UART RX"};
constexpr std::string_view kKind1[] = {"SPI CS", "SPI CLK", "SPI MOSI"};
constexpr std::string_view kKind2[] = {"I2C SCL", "I2C SDA"};
constexpr std::string_view kKind3[] = {"PWM"};
// The literal is split because a hex escape takes every hex digit that follows: unsplit, the F of
// Fs would join \xBD.
constexpr std::string_view kKind4[] = {"CLK \xC2\xBD" "Fs"};  // "CLK ½Fs"

constexpr std::string_view kFour[] = {"#006EF5", "#FFC139", "#D80000", "#00E700"};
constexpr std::string_view kNine[] = {"#AA5500", "#EF0000", "#FF5500", "#E6E600", "#00D800",
                                      "#006AEA", "#D1009D", "#9E9E9E", "#DEDEDE"};

constexpr uint8_t kSmall[] = {0, 2};
constexpr uint8_t kFull[] = {0, 1, 2, 3, 4};

const std::array<DemoModel, 12> kModels = {{
    {"plover", "Plover (demo)", kSmall, kFour, 250000000, 2000000000, 1, false},
    {"curlew-1", "Curlew-1 (demo)", kSmall, kFour, 25000000, 256000, 1, false},
    {"curlew-2", "Curlew-2 (demo)", kSmall, kFour, 50000000, 1000000, 1, false},
    {"curlew-3", "Curlew-3 (demo)", kSmall, kFour, 100000000, 2000000, 1, false},
    {"curlew-4", "Curlew-4 (demo)", kSmall, kFour, 200000000, 4000000, 1, false},
    {"heron", "Heron (demo)", kFull, kNine, 200000000, 800000000, 1, false},
    {"heron-x", "Heron-X (demo)", kFull, kNine, 200000000, 800000000, 1, false},
    {"egret", "Egret (demo)", kFull, kNine, 250000000, 2000000000, 1, false},
    {"egret-x", "Egret-X (demo)", kFull, kNine, 250000000, 2000000000, 1, false},
    {"ospreys", "Osprey-S (demo)", kFull, kNine, 1000000000, 10000000000, 2, true},
    {"ospreym", "Osprey-M (demo)", kFull, kNine, 1000000000, 10000000000, 4, true},
    {"ospreyl", "Osprey-L (demo)", kFull, kNine, 1000000000, 10000000000, 6, true},
}};

}  // namespace

std::span<const std::string_view> demo_kind_names(uint8_t kind) {
  switch (kind) {
    case 0: return kKind0;
    case 1: return kKind1;
    case 2: return kKind2;
    case 3: return kKind3;
    case 4: return kKind4;
  }
  // An unknown kind has no names, so it adds nothing to the count or to the descriptions.
  return {};
}

const DemoModel* DemoModel::from_id(std::string_view id) {
  for (const auto& m : kModels)
    if (m.id == id) return &m;
  return nullptr;
}

std::span<const DemoModel> DemoModel::all() { return kModels; }

uint32_t DemoModel::channel_count() const {
  uint32_t per_group = 0;
  for (uint8_t k : kinds) per_group += static_cast<uint32_t>(demo_kind_names(k).size());
  // For ospreym the five kinds give 2 + 3 + 2 + 1 + 1 = 9 names, and 4 groups make 36 channels.
  return per_group * groups;
}

std::vector<ChannelDesc> device_channel_descs(const DemoModel& model) {
  std::vector<ChannelDesc> out;
  out.reserve(model.channel_count());
  uint32_t n = 0;
  for (uint32_t g = 1; g <= model.groups; ++g) {
    // c restarts with each group and picks the colour and the lettered label; n runs on across
    // groups for the plain CH number.
    uint32_t c = 0;
    for (uint8_t kind : model.kinds) {
      for (std::string_view name : demo_kind_names(kind)) {
        ChannelDesc d;
        if (model.groups == 1) d.name = std::string(name);
        else d.name = std::string("G").append(std::to_string(g)).append(" ").append(name);
        // The palette must not be empty, as its size is the divisor. The table's palettes match
        // their group sizes (4 and 9), so no colour repeats within a group.
        d.color = std::string(model.palette[c % model.palette.size()]);
        // Group 2, channel 1 becomes "CH B1"; single letters last for 26 groups, and the table
        // goes up to 6.
        if (model.letter_labels)
          d.ch_label = "CH " + std::string(1, static_cast<char>('A' + (g - 1))) + std::to_string(c + 1);
        else
          d.ch_label = "CH" + std::to_string(n + 1);
        out.push_back(std::move(d));
        ++c;
        ++n;
      }
    }
  }
  return out;
}

}  // namespace quarvel
