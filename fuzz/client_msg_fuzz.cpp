// Any text a client may send: the request reader and the id recovery must
// end with a value or an error, never with a crash, a leak or undefined
// behaviour, and a failed read must still give a display text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/client_msg_reader.h"
#include "protocol/peek_request_id.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto msg = quarvel::protocol::parse_client_msg(text);
  if (!msg.has_value()) {
    const auto shown = msg.error().display();
    if (shown.empty()) __builtin_trap();
  }
  (void)quarvel::protocol::peek_request_id(text);
  return 0;
}
