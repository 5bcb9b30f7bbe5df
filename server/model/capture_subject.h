// What a capture refusal is about; written as its name.
#pragma once

#include <cstdint>

#include <boost/describe/enum.hpp>

namespace quarvel {

enum class CaptureSubject : std::uint8_t { device, trigger, probes, clock };
BOOST_DESCRIBE_ENUM(CaptureSubject, device, trigger, probes, clock)

}  // namespace quarvel
