// Prints what a capture of the simulated devices must hold, for the
// end-to-end tests: the channels over a window of the test waveform as JSON
// [{"start": 0|1, "changes": [...]}, ...] (README.md beside this file).
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "sim/waveform/osprey_stream.h"
#include "sim/waveform/test_waveform.h"

using namespace quarvel::sim;

namespace {

// The numbered form %1$s lets the single argument passed by usage() fill all three places. Any
// literal percent sign added here must be doubled, since the text is a printf format.
constexpr const char* kUsage =
    "usage: %1$s heron|egret|curlew|plover <armed_from> <pre_buffer> <edge_channel> <pre> <length>\n"
    "       %1$s osprey <core> <first> <length>\n"
    "       %1$s osprey-history <core> <origin> <trigger> <limit>\n"
    "\n"
    "Prints, as JSON, each channel's level at the window's first sample and the\n"
    "positions (from that sample) where it changes.\n"
    "\n"
    "heron, egret, curlew, plover: the nine channels of the capture of a device\n"
    "armed at waveform sample <armed_from> (the scenario's trigger_from).\n"
    "  <edge_channel>  -1 without a trigger: the window starts where the\n"
    "                  stream does (an Egret 64 samples later, a Plover 41);\n"
    "                  else the channel (0 = CH1) whose first rising edge at or\n"
    "                  after <armed_from> (a Curlew: <armed_from> + <pre>) is\n"
    "                  the trigger sample, and the window starts <pre> before it.\n"
    "  <pre>           the capture's pre-trigger samples (0 without a trigger);\n"
    "                  a Curlew's rounded down to whole 4-sample words (at\n"
    "                  least 4), plus 1: its trigger sample is one past them.\n"
    "  <pre_buffer>    not read; the device's pre_buffer must be at least <pre>.\n"
    "  <length>        samples of the window (one more is printed).\n"
    "\n"
    "osprey: the 18 channels of data core <core> (group g: the device's stores\n"
    "18 * (groups - 1 - g) on) over <length> samples from waveform sample\n"
    "<first> (the arming's trigger= from QUARVEL_SIM_OSPREY_LOG minus the\n"
    "capture's pre-trigger samples).\n"
    "\n"
    "osprey-history: where a core's pre-trigger history begins when it keeps at\n"
    "most <limit> changes of its 18 channels: {\"changes\": <changes after\n"
    "<origin> and before <trigger>>, \"kept_from\": <the waveform sample of the\n"
    "oldest change kept>}.\n";

// Writes to stderr, which keeps stdout for JSON alone, and hands back 2 for main to return as the
// exit status.
int usage(const char* self) {
  std::fprintf(stderr, kUsage, self);
  return 2;
}

// Separators go before each item except the first, so no trailing comma can break the JSON. A
// channel that starts high and changes at 3 and 8 prints as {"start": 1, "changes": [3, 8]}; one
// that never changes gets an empty list.
void print(const std::vector<ChannelTrace>& traces) {
  std::printf("[");
  for (size_t k = 0; k < traces.size(); ++k) {
    std::printf("%s{\"start\": %d, \"changes\": [", k ? ", " : "", traces[k].start ? 1 : 0);
    for (size_t i = 0; i < traces[k].changes.size(); ++i)
      std::printf("%s%llu", i ? ", " : "", static_cast<unsigned long long>(traces[k].changes[i]));
    std::printf("]}");
  }
  std::printf("]\n");
}

}  // namespace

// The mode is chosen by argument count and first word together. An osprey call with the wrong
// count matches neither of the first two branches and ends in usage(), as its name is not in
// kFamilies.
int main(int argc, char** argv) {
  // An Osprey core's 18 channels over [first, first + length).
  if (argc == 5 && std::string(argv[1]) == "osprey") {
    print(osprey_traces(static_cast<uint32_t>(std::atoi(argv[2])), std::strtoull(argv[3], nullptr, 10),
                        std::strtoull(argv[4], nullptr, 10)));
    return 0;
  }
  if (argc == 6 && std::string(argv[1]) == "osprey-history") {
    const auto core = static_cast<uint32_t>(std::atoi(argv[2]));
    const uint64_t origin = std::strtoull(argv[3], nullptr, 10), trigger = std::strtoull(argv[4], nullptr, 10);
    const uint64_t limit = std::strtoull(argv[5], nullptr, 10);
    // Compares all channels of the core at once, so a sample where several of them flip counts as
    // one change. It reads s - 1, which is why both loops begin at origin + 1.
    auto changed = [core](uint64_t s) { return osprey_levels(core, s) != osprey_levels(core, s - 1); };
    uint64_t changes = 0;
    for (uint64_t s = origin + 1; s < trigger; ++s) changes += changed(s);
    // The oldest changes beyond the limit are passed over. With 5 changes and a limit of 3, skip
    // is 2: the walk passes two changes and stops at the third, leaving three kept. Without any
    // change, kept_from stays at origin + 1.
    uint64_t kept_from = origin + 1, skip = changes > limit ? changes - limit : 0;
    for (uint64_t s = origin + 1; s < trigger; ++s) {
      if (!changed(s)) continue;
      kept_from = s;
      if (skip-- == 0) break;
    }
    std::printf("{\"changes\": %llu, \"kept_from\": %llu}\n", static_cast<unsigned long long>(changes),
                static_cast<unsigned long long>(kept_from));
    return 0;
  }
  static const std::set<std::string> kFamilies = {"heron", "egret", "curlew", "plover"};
  // The count is tested first, so argv[1] to argv[6] exist wherever they are read below.
  if (argc != 7 || !kFamilies.count(argv[1])) return usage(argv[0]);
  const std::string family = argv[1];
  const uint64_t from = std::strtoull(argv[2], nullptr, 10);
  const int channel = std::atoi(argv[4]);
  // Only the upper bound is rejected, because a negative channel means no trigger. The shift that
  // builds the channel's bit below therefore gets 0 to 8.
  if (channel >= static_cast<int>(TestWaveform::kChannels)) return usage(argv[0]);
  const uint64_t pre = std::strtoull(argv[5], nullptr, 10), length = std::strtoull(argv[6], nullptr, 10);
  uint64_t x = 0;
  if (channel < 0) {
    // The Plover's parser lets 41 samples pass before it keeps any.
    x = family == "heron" ? from : family == "curlew" ? from : family == "plover" ? from + 41 : from + kEgretFill;
  } else {
    // A rising edge: the channel low, then high.
    const uint32_t bit = 1u << channel;
    // The low step must match first, so a channel already high at the start has to fall before its
    // rise counts. A Heron armed at 100 on CH1 finds it high until 101, low from 102 and high
    // again at 105; with a pre of 20 the window starts at 85. A Curlew searches from pre samples
    // later, so its window cannot begin before the arming sample.
    const uint64_t t = find_trigger({{bit, 0}, {bit, bit}}, family == "curlew" ? from + pre : from);
    x = t - pre;
  }
  // The extra sample makes a change at position length, just past the window, show up in the
  // lists.
  print(expected_traces(x, length + 1));
  return 0;
}
