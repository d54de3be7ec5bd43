#include <unistd.h>

#include "app/cli/cli_platform.h"
#include "link/posix/standard_streams.h"

namespace cli {

bool standardErrorIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

void prepareConsole() {
  serial::prepareStandardStreams();
}

}  // namespace cli
