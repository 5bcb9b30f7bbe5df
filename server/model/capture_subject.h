// What a capture refusal is about; written as its name.
#pragma once

#include <cstdint>

namespace quarvel {

enum class CaptureSubject : std::uint8_t { device, trigger, probes, clock };

}  // namespace quarvel
