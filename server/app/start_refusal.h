// The exit codes of a refused start, one per reason, so that whoever started
// the server (the desktop program's supervisor) can tell them apart. They are
// read outside this program: a code, once given, keeps its meaning.
#pragma once

namespace quarvel::app {

enum class StartRefusal : int {
  port_taken = 3,            // held by something that does not speak this protocol, or stayed busy
  unreadable_address = 4,    // the listen address cannot be read
  cannot_listen = 5,         // any other failure to listen on the address
  no_connection_secret = 6,  // the connection secret cannot be kept in the data folder
  data_folder_in_use = 7,    // another server holds the data folder
};

}  // namespace quarvel::app
