// The proxy mode of set_proxy and proxy_state; enumerators are the wire texts.
#pragma once

#include <cstdint>

#include <boost/describe/enum.hpp>

namespace quarvel {

enum class ProxyMode : std::uint8_t { direct, system, manual };
BOOST_DESCRIBE_ENUM(ProxyMode, direct, system, manual)

}  // namespace quarvel
