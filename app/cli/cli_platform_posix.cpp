#include <sys/ioctl.h>
#include <unistd.h>

#include "app/cli/cli_platform.h"
#include "link/posix/standard_streams.h"

namespace cli {

bool standardErrorIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

int standardErrorColumns() {
  winsize size{};
  return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

void prepareConsole() {
  serial::prepareStandardStreams();
}

// The link asks the driver for low latency whenever it opens a port, which sets ftdi_sio's
// timer to 1 ms; a timer above that means the driver did not take the request.
std::string latencyTimerAdvice() {
  return "the driver did not take the low-latency request; to save that, write 1 into the "
         "port's latency_timer under /sys/bus/usb-serial/devices/ as root";
}

// File names and arguments are bytes here; the terminal's locale is UTF-8 on every system the
// program is made for.
std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace cli
