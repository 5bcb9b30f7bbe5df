#include "hw/heron/transport_link.h"

#include "hw/stream_transport_link.h"

namespace quarvel::hw::heron {

std::shared_ptr<Link> transport_link(Transports t) {
  return std::make_shared<StreamTransportLink<Settings, d2xx::D2xxDevice>>(
      "Heron", [t = std::move(t)](const std::string& serial) { return open_d2xx(t, serial); });
}

}  // namespace quarvel::hw::heron
