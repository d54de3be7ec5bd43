#include <unistd.h>

#include "app/cli/cli_platform.h"
#include "link/posix/port_table.h"
#include "link/posix/posix_backend.h"
#include "link/posix/standard_streams.h"

namespace cli {

BackendFactory systemBackendFactory() {
  return [](serial::PostToChainThread post) {
    return std::make_unique<serial::PosixBackend>(serial::PortTable::fromEnvironment(),
                                                  std::move(post));
  };
}

bool standardErrorIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

void prepareConsole() {
  serial::prepareStandardStreams();
}

}  // namespace cli
