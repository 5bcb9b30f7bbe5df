// Prints what a capture of the simulated devices must hold, for the
// end-to-end tests: the nine channels over a window of the test waveform as
// JSON [{"start": 0|1, "changes": [...]}, ...].
//   sim_waveform heron|egret|curlew|plover <armed_from> <pre_buffer> <edge_channel|-1> <pre> <length>
//   sim_waveform osprey <core> <first> <length>
// A Curlew looks for its trigger once `pre` samples have been kept.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/waveform/osprey_stream.h"
#include "sim/waveform/test_waveform.h"

using namespace quarvel::sim;

namespace {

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

int main(int argc, char** argv) {
  // An Osprey core's 18 channels over [first, first + length).
  if (argc == 5 && std::string(argv[1]) == "osprey") {
    print(osprey_traces(static_cast<uint32_t>(std::atoi(argv[2])), std::strtoull(argv[3], nullptr, 10),
                        std::strtoull(argv[4], nullptr, 10)));
    return 0;
  }
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s heron|egret armed_from pre_buffer edge_channel pre length\n", argv[0]);
    return 2;
  }
  const std::string family = argv[1];
  const uint64_t from = std::strtoull(argv[2], nullptr, 10);
  const int channel = std::atoi(argv[4]);
  const uint64_t pre = std::strtoull(argv[5], nullptr, 10), length = std::strtoull(argv[6], nullptr, 10);
  uint64_t x = 0;
  if (channel < 0) {
    // The Plover's parser lets 41 samples pass before it keeps any.
    x = family == "heron" ? from : family == "curlew" ? from : family == "plover" ? from + 41 : from + kEgretFill;
  } else {
    // A rising edge: the channel low, then high.
    const uint32_t bit = 1u << channel;
    const uint64_t t = find_trigger({{bit, 0}, {bit, bit}}, family == "curlew" ? from + pre : from);
    x = t - pre;
  }
  print(expected_traces(x, length + 1));
  return 0;
}
