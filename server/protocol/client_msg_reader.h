// Reading one client text message into a ClientMsg. The reader is a pure
// function of the text: it keeps nothing between messages. Its error's
// display text is what the client gets back in bad_message.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/result.h"
#include "json/error.h"
#include "protocol/client_msg.h"

namespace quarvel::protocol {

// The request is an object tagged by "type" or an array whose first element
// is the tag; the kind's fields follow by its field table. Errors of the
// text, of the request's own object or array and of the tag carry a
// position; errors of the fields do not.
Result<ClientMsg, json::Error> parse_client_msg(std::string_view text);

// The tag of kind `index` (its position in ClientMsg), "open_workspace" to
// "ftdi_reset".
std::string_view client_msg_tag(std::size_t index);

}  // namespace quarvel::protocol
