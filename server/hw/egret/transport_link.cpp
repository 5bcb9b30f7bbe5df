#include "hw/egret/transport_link.h"

#include "hw/egret/d3xx_link.h"

namespace quarvel::hw::egret {

// The Egret's open loads the D3XX libraries itself, in the order the
// machine's transports hand them out.
std::shared_ptr<Link> transport_link(Transports) { return make_d3xx_link(); }

}  // namespace quarvel::hw::egret
