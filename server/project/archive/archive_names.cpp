/*
 * Builds dump entry names with the index zero-padded to three digits; index 1000 would widen the
 * name to trs/ch1000.bin.
 */
#include "project/archive/archive_names.h"

#include <fmt/format.h>

namespace quarvel::project {

std::string capture_dump_name(size_t index) { return fmt::format("trs/ch{:03}.bin", index); }
std::string generator_dump_name(size_t index) { return fmt::format("gen/ch{:03}.bin", index); }

}  // namespace quarvel::project
