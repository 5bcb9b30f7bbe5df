// The simulated USB bus as a shared library the server loads in place of
// libusb (QUARVEL_USB_HOST_LIB): the Osprey controllers of the "usb"
// section of the scenario file named by QUARVEL_SIM_SCENARIO.
#include <boost/json.hpp>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "sim/usb/osprey_controller.h"

namespace quarvel::sim::usb {
namespace {

namespace json = boost::json;

// A missing key or a value of another type gives the fallback. A number T cannot hold, such as 300
// for uint8_t, makes to_number throw instead of being cut short.
template <class T>
T number(const json::object& o, const char* key, T fallback) {
  if (auto* v = o.if_contains(key); v && v->is_number()) return v->to_number<T>();
  return fallback;
}

// Accepts JSON booleans only: 1 or "true" gives the fallback.
bool flag(const json::object& o, const char* key, bool fallback) {
  if (auto* v = o.if_contains(key); v && v->is_bool()) return v->as_bool();
  return fallback;
}

// Starts from the struct's defaults and overrides what the scenario names, so an empty object
// gives a controller without faults.
OspreyControllerConfig controller_config(const json::object& o) {
  OspreyControllerConfig c;
  if (auto* s = o.if_contains("serial"); s && s->is_string()) c.serial = std::string(s->as_string());
  c.record_version = number<uint8_t>(o, "record_version", c.record_version);
  c.slot_version = number<uint8_t>(o, "slot_version", c.slot_version);
  c.core_version = number<uint8_t>(o, "core_version", c.core_version);
  c.core_start_after = number<int>(o, "core_start_after", c.core_start_after);
  c.temperature = number<uint8_t>(o, "temperature", c.temperature);
  c.no_cores = flag(o, "no_cores", false);
  c.silent = flag(o, "silent", false);
  // Stays unset when the key is missing, because 0 would itself be a code to keep silent on.
  if (auto* code = o.if_contains("silent_code"); code && code->is_number()) c.silent_code = code->to_number<uint8_t>();
  c.corrupt_answers = number<int>(o, "corrupt_answers", 0);
  c.lost_answers = number<int>(o, "lost_answers", 0);
  c.duplicated_answers = number<int>(o, "duplicated_answers", 0);
  c.garbage_answers = number<int>(o, "garbage_answers", 0);
  c.vanish_after_requests = number<int>(o, "vanish_after_requests", -1);
  c.vanish_after_blocks = number<int>(o, "vanish_after_blocks", -1);
  c.back_after = std::chrono::milliseconds(number<int>(o, "back_after_ms", 0));
  c.lost_run_acks = number<int>(o, "lost_run_acks", 0);
  if (auto* probes = o.if_contains("probes"); probes && probes->is_array())
    for (const auto& p : probes->as_array()) {
      // An entry that is not an object still takes its place as an absent probe, since position
      // decides group and slot: [null, {"model": 5}] puts the probe in slot B of group 0.
      SimProbe probe;
      if (p.is_object()) {
        probe.present = flag(p.as_object(), "present", true);
        probe.model_code = number<uint8_t>(p.as_object(), "model", 0);
        probe.temperature = number<uint8_t>(p.as_object(), "temperature", 30);
      }
      c.probes.push_back(probe);
    }
  return c;
}

// The host is declared first because the controllers keep a reference to it: it is built before
// them and would be destroyed after them.
struct Bus {
  SimUsbHost host;
  std::vector<std::unique_ptr<OspreyControllerSim>> controllers;

  // Without a usable scenario the bus is simply left empty and no error is reported. A file that
  // cannot be opened yields empty text, which fails to parse and ends the same way.
  Bus() {
    const char* path = std::getenv("QUARVEL_SIM_SCENARIO");
    if (!path) return;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    boost::system::error_code ec;
    json::value scenario = json::parse(text.str(), ec);
    if (ec || !scenario.is_object()) return;
    auto* usb = scenario.as_object().if_contains("usb");
    if (!usb || !usb->is_object()) return;
    auto* ospreys = usb->as_object().if_contains("ospreys");
    if (!ospreys || !ospreys->is_array()) return;
    for (const auto& o : ospreys->as_array()) {
      if (!o.is_object()) continue;
      // Held by pointer so that each controller keeps its address as the vector grows; the device
      // it plugs in gets its answers from it.
      controllers.push_back(std::make_unique<OspreyControllerSim>(host, controller_config(o.as_object())));
      controllers.back()->plug();
    }
  }
};

}  // namespace
}  // namespace quarvel::sim::usb

// The first call builds the bus and reads the scenario; later calls return the same host, so
// changing the environment variable afterwards has no effect.
extern "C" __attribute__((visibility("default"))) quarvel::hw::osprey::UsbHost* quarvel_usb_host() {
  // Never destroyed: the server's receive threads may still read at exit.
  static auto* bus = new quarvel::sim::usb::Bus;
  return &bus->host;
}
