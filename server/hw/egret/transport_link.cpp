#include "hw/egret/transport_link.h"

#include "hw/stream_transport_link.h"

namespace quarvel::hw::egret {

std::shared_ptr<Link> transport_link(Transports t) {
  return std::make_shared<StreamTransportLink<Settings, d3xx::D3xxDevice>>(
      "Egret", [t = std::move(t)](const std::string& serial) { return open_d3xx(t, serial); });
}

}  // namespace quarvel::hw::egret
