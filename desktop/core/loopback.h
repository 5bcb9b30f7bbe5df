// Loopback TCP checks of the supervisor and the port commands.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace quarvel::desktop {

struct ProbeTimeouts {
  std::chrono::milliseconds connect{1000};
  std::chrono::milliseconds write{1000};
  std::chrono::milliseconds read{2000};
};

// Sends one WebSocket upgrade request for `target` (the path, with the
// connection secret's query) to 127.0.0.1:port; alive when the first read of
// at most 64 bytes holds " 101".
bool probe_websocket(uint16_t port, ProbeTimeouts timeouts = {}, std::string_view target = "/");

// Whether a TCP connection to 127.0.0.1:port is accepted within the time-out.
bool port_connects(uint16_t port, std::chrono::milliseconds timeout);

// Whether a listening socket can be had on 127.0.0.1:port the way the server
// takes it (address reuse on, bind, listen); the socket is closed again. A
// program that holds the port without accepting connections makes it false.
bool port_can_listen(uint16_t port);

// The first port in from+1 .. from+50 (saturating at 65535) that a listening
// socket can bind on 127.0.0.1; 0 when none.
uint16_t free_port(uint16_t from);

}  // namespace quarvel::desktop
