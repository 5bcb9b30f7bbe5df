// Entry points of the simulated libraries that only tests call (looked up
// with dlsym on the library the binding loaded): load a scenario, read and
// clear the call log, look into and preset a device's flash.
#pragma once

#include <cstdint>

extern "C" {
// 0 on success; otherwise quarvel_sim_error() says why.
typedef int (*QuarvelSimLoadFn)(const char* json_text);
typedef const char* (*QuarvelSimTextFn)();
typedef void (*QuarvelSimVoidFn)();
// 0 when the device has a flash.
typedef int (*QuarvelSimFlashFn)(const char* serial, uint32_t address, uint8_t* data, uint32_t length);
}
