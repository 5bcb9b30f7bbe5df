/*
 * Sorts the arguments into one of four asks and holds the texts for the usage and the version.
 * Reading only decides: nothing is printed and no address is checked here. An argument it does not
 * know outranks whatever was asked before it.
 */
#include "app/command_line.h"

#include <fmt/format.h>

#include "app/build_identity.h"

namespace quarvel::app {

CommandLine read_command_line(std::span<const std::string> args) {
  CommandLine out;
  // The index also moves inside the loop: for "--listen --help" it goes from 0 to 1 at the option
  // and to 2 at the loop's end, so "--help" is never looked at. With the value missing it passes
  // the size and the loop ends.
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    if (a == "--listen") {
      ++i;  // its value, whatever it is; missing, the listen rule falls back
    } else if (a.starts_with("--listen=")) {
    } else if (a == "--help" || a == "-h") {
      // Only the default is replaced, so the first of help and version wins: "--version --help"
      // stays version.
      if (out.ask == CommandLineAsk::serve) out.ask = CommandLineAsk::help;
    } else if (a == "--version") {
      if (out.ask == CommandLineAsk::serve) out.ask = CommandLineAsk::version;
    } else {
      // Returns at once with a new result, dropping a help or version already found. The argument
      // is copied, so the result does not depend on `args` living on.
      return {CommandLineAsk::refuse, std::string(a)};
    }
  }
  return out;
}

// A raw string, so its line breaks and columns appear as typed, with no newline at the end.
// Options added to read_command_line must be added here by hand.
std::string usage_text() {
  return R"(usage: quarvel-server [--listen ADDRESS]
       quarvel-server --help | --version

Serves the Quarvel protocol on a WebSocket (default 127.0.0.1:4911).

options:
  --listen ADDRESS, --listen=ADDRESS
                   where to listen: host:port, a bare port (127.0.0.1:PORT),
                   a host (port 4911), or an IPv6 address in brackets
  --help, -h       print this text and end
  --version        print the version and end

environment:
  QUARVEL_LISTEN           the listen address when --listen is not given
  QUARVEL_DATA_DIR         the data folder (logs, autosaves, connection secret)
  QUARVEL_ALLOWED_ORIGINS  browser origins allowed to connect, besides the desktop page
  QUARVEL_SCRIPTS_DIR      the script library folder; set, it pins the folder
  QUARVEL_SCRIPTS_URL      the online script list
  QUARVEL_EDITOR           the external script editor when `code` is not on PATH
  QUARVEL_CRASH_WEBHOOK    where crash reports are sent (empty: sending is off)
  QUARVEL_SCRIPT_MEMORY_MB     memory limit of one script run (default 2048)
  QUARVEL_SCRIPTS_MEMORY_MB    memory all script runs together may take
  QUARVEL_DECODER_STEP_SECONDS longest decode step (default 600)
  QUARVEL_HW_SIMULATE      simulated detected devices instead of a scan
  QUARVEL_SERIAL_PORTS_FILE    "<port> <usb serial>" lines standing for the USB serial ports
  QUARVEL_FTD2XX_LIB, QUARVEL_FTD3XX_LIB, QUARVEL_FTD3XX_DIR
                           where the FTDI libraries are loaded from
  QUARVEL_FIRMWARE_DIR     the firmware packages (default: firmware beside the server)
  QUARVEL_D3XX_MAX_READ    the largest byte count one pipe read asks for
  QUARVEL_D3XX_TRACE       0 to 255
  QUARVEL_OSPREY_ALIGN_DEBUG, QUARVEL_TRIG_DEBUG
                           the device layer's diagnosis lines
  QUARVEL_USB_HOST_LIB     a library standing in for libusb
  QUARVEL_PRODUCTION       1: the maker's bench steps are served

exit codes: 0 served (or another Quarvel server already answers), 2 a command
line it does not know, 3 the port is taken, 4 the listen address cannot be
read, 5 the address cannot be listened on, 6 the connection secret cannot be
kept, 7 another Quarvel server uses the data folder)";
}

// The values come from build_identity.h, so the line follows that header.
std::string version_line() {
  return fmt::format("quarvel-server {} ({} {}) — protocol v{}", kServerVersion, kBuildCommit, kBuildDate,
                     kProtocolVersion);
}

}  // namespace quarvel::app
