#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

#include "options.h"
#include "simulator.h"
#include "usage.h"

namespace {

// Started with a standard stream closed, the pseudo-terminal would take its descriptor, and
// a warning meant for standard error would go to the updater as a device answer.
void OpenStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (::open("/dev/null", O_RDWR) < 0) ::open("/", O_RDONLY | O_DIRECTORY);
  }
}

}  // namespace

int main(int argc, char** argv) {
  OpenStandardStreams();
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const devsim::ParsedArgs parsed = devsim::ParseArgs(args);
  if (parsed.help) {
    std::fputs(devsim::UsageText(argv[0]).c_str(), stdout);
    return 0;
  }
  if (!parsed.options) {
    std::fprintf(stderr, "device-sim: %s\nTry '%s --help'.\n", parsed.error.c_str(), argv[0]);
    return 2;
  }
  try {
    devsim::Simulator sim(*parsed.options);
    return sim.Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "device-sim: %s\n", e.what());
    return 1;
  }
}
