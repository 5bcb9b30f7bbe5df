// The entries of a workspace archive, in the order they are written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarvel::project {

inline constexpr std::string_view kManifestEntry = "manifest.json";
inline constexpr std::string_view kCaptureEntry = "capture.json";
inline constexpr std::string_view kDecodersEntry = "decoders.json";
inline constexpr std::string_view kPatternEntry = "pattern.json";
inline constexpr std::string_view kGenerationEntry = "generation.json";
inline constexpr std::string_view kAnnotationsEntry = "annotations.json";
inline constexpr std::string_view kUiStateEntry = "ui_state.json";

// "trs/ch000.bin": the dump of the capture session's store `index`.
std::string capture_dump_name(size_t index);
// "gen/ch003.bin": the dump of generator channel `index`.
std::string generator_dump_name(size_t index);

}  // namespace quarvel::project
