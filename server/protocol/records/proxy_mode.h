// The proxy mode of set_proxy and proxy_state; enumerators are the wire texts.
#pragma once

#include <cstdint>

namespace quarvel {

enum class ProxyMode : std::uint8_t { direct, system, manual };

}  // namespace quarvel
