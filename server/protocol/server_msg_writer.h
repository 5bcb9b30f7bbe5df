// Included only by the files that instantiate the message writers: the body of
// the per-kind writer, instantiated there once per kind. The shared records'
// and the messages' notes come with it, so every file writes them alike.
#pragma once

#include "protocol/record_notes.h"
#include "protocol/record_writer.h"
#include "protocol/server_msg.h"
#include "protocol/server_msg_notes.h"

namespace quarvel {

template <ServerMsgKind M>
void write_server_msg(const M& msg, std::string& out) {
  wire::write_object(out, msg, "type", M::kTag);
}

}  // namespace quarvel
