/*
 * Builds the driver registry's links, one per family, from one set of transports, and adds a
 * shared read-only copy of that set for listing devices.
 */
#include "hw/registry/transport_links.h"

#include "hw/curlew/transport_link.h"
#include "hw/egret/transport_link.h"
#include "hw/heron/transport_link.h"
#include "hw/osprey/transport_link.h"
#include "hw/plover/transport_link.h"

namespace quarvel::hw {

DriverLinks transport_links(const Transports& t) {
  return {.heron = heron::transport_link(t),
          .egret = egret::transport_link(t),
          .plover = plover::transport_link(t),
          .curlew = curlew::transport_link(t),
          .osprey = osprey::transport_link(t),
          .listing = std::make_shared<const Transports>(t)};
}

}  // namespace quarvel::hw
