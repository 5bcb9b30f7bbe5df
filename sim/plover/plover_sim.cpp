// Simulated Plovers for the end-to-end tests: one pseudo-terminal per device
// of the scenario's "plover" section, listed in the ports file the server's
// QUARVEL_SERIAL_PORTS_FILE names. Runs until its standard input closes.
//   plover_sim <scenario.json> <ports file>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "sim/plover/pty_device.h"

using namespace quarvel::sim;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s scenario.json ports-file\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  const auto configs = plover_configs(text.str(), error);
  if (!error.empty()) {
    std::fprintf(stderr, "plover_sim: %s\n", error.c_str());
    return 2;
  }
  std::vector<std::unique_ptr<PtyDevice>> devices;
  std::string lines;
  for (const auto& c : configs) {
    devices.push_back(std::make_unique<PtyDevice>(c));
    if (devices.back()->path().empty()) {
      std::fprintf(stderr, "plover_sim: %s\n", devices.back()->error().c_str());
      return 1;
    }
    lines += devices.back()->path() + " " + devices.back()->usb_serial() + "\n";
  }
  const std::string ports = argv[2], temporary = ports + ".tmp";
  {
    std::ofstream out(temporary);
    out << lines;
  }
  std::rename(temporary.c_str(), ports.c_str());
  std::printf("ready\n");
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  return 0;
}
