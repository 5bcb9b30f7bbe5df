// The writers of the decoder, pattern and generation messages, one instantiation per kind.
#include "protocol/server_msg_decoder.h"

#include "protocol/server_msg_writer.h"

namespace quarvel {

// Each line makes the compiler emit the body of the writer template for one message type in this
// file, so code that sees only the declaration can link against it. A new message type in
// server_msg_decoder.h needs a line of its own here.
template void write_server_msg(const server_msg::AddDecoderResult&, std::string&);
template void write_server_msg(const server_msg::Decoders&, std::string&);
template void write_server_msg(const server_msg::Vacs&, std::string&);
template void write_server_msg(const server_msg::DecodeProgress&, std::string&);
template void write_server_msg(const server_msg::AddPatternResult&, std::string&);
template void write_server_msg(const server_msg::PatternGenerator&, std::string&);
template void write_server_msg(const server_msg::AddBuilderResult&, std::string&);
template void write_server_msg(const server_msg::Generation&, std::string&);
template void write_server_msg(const server_msg::PatternPreview&, std::string&);

}  // namespace quarvel
