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

}  // namespace cli
