// The proxy mode of set_proxy and proxy_state; enumerators are the wire texts.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quarvel {

enum class ProxyMode : std::uint8_t { direct, system, manual };

// Indexed by the enumerator; the reader and the writer both use it.
inline constexpr std::array<std::string_view, 3> kProxyModeTexts = {"direct", "system", "manual"};

}  // namespace quarvel
