// File operations on the controller's storage (request code 2): query,
// checksum, remove, create, write and close, with the controller's busy
// answers retried for 20 s and its silences read as the operation's default.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "core/result.h"
#include "hw/osprey/config_link.h"
#include "hw/osprey/errors.h"

namespace quarvel::hw::osprey {

// The status byte of a 2-byte answer (0 for any other answer), `unanswered`
// when none came.
Result<uint8_t, OspreyError> run_file_op(OspreyLink& link, uint8_t op, const std::string& name, uint8_t unanswered);
Result<void, OspreyError> create_file(OspreyLink& link, const std::string& name);
Result<void, OspreyError> close_file(OspreyLink& link, const std::string& name);
// Removes the file when present; logs when the controller would not.
Result<void, OspreyError> remove_if_present(OspreyLink& link, const std::string& name);
// None when the file is absent or the answer is malformed.
Result<std::optional<uint32_t>, OspreyError> file_crc(OspreyLink& link, const std::string& name);
// Appends `data` to the open file in blocks of 250 bytes; `written` after each.
Result<void, OspreyError> write_file(OspreyLink& link, std::span<const uint8_t> data,
                                     const std::function<void(uint64_t written)>& written,
                                     const std::function<bool()>& cancelled);
Result<void, OspreyError> verify_file(OspreyLink& link, const std::string& name, uint32_t expected);

uint32_t crc32_of(std::span<const uint8_t> bytes);

}  // namespace quarvel::hw::osprey
