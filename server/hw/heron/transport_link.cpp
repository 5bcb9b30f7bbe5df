#include "hw/heron/transport_link.h"

#include "hw/heron/d2xx_link.h"

namespace quarvel::hw::heron {

// The Heron's open loads the D2XX binding itself, the same one the machine's
// transports hand out.
std::shared_ptr<Link> transport_link(Transports) { return make_d2xx_link(); }

}  // namespace quarvel::hw::heron
