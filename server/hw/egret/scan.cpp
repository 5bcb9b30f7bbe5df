#include "hw/egret/scan.h"

namespace quarvel::hw::egret {

Result<std::vector<SerialAndDescription>, std::string> scan(const d3xx::ApiRef& library) {
  auto listed = d3xx::enumerate(library, kSerialPrefix);
  if (!listed) return err(listed.error().message());
  std::vector<SerialAndDescription> out;
  for (auto& d : *listed) out.emplace_back(std::move(d.serial), std::move(d.description));
  return out;
}

}  // namespace quarvel::hw::egret
