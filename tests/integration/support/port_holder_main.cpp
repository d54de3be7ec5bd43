// port-holder: holds a device open the way other programs on a desktop do, for tests of the
// port classifier. Opens PATH, optionally locks it and sets exclusive use, says "held" on
// standard output, and keeps it until standard input closes (so it never outlives its test).
//
//   port-holder [--lock] [--exclusive] [--own-pty] PATH
//     --lock       flock(LOCK_EX), as programs that take ports properly do
//     --exclusive  TIOCEXCL
//     --own-pty    also hold the master of a pseudo-terminal of its own, so that it is the
//                  other end of some line, just not of PATH's
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  bool lock = false, exclusive = false, ownPty = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--lock") {
      lock = true;
    } else if (a == "--exclusive") {
      exclusive = true;
    } else if (a == "--own-pty") {
      ownPty = true;
    } else {
      path = argv[i];
    }
  }
  if (path == nullptr) {
    std::fprintf(stderr, "usage: port-holder [--lock] [--exclusive] [--own-pty] PATH\n");
    return 2;
  }
  const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    std::fprintf(stderr, "port-holder: %s: %s\n", path, std::strerror(errno));
    return 1;
  }
  if (lock && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    std::fprintf(stderr, "port-holder: flock: %s\n", std::strerror(errno));
    return 1;
  }
  if (exclusive && ::ioctl(fd, TIOCEXCL) != 0) {
    std::fprintf(stderr, "port-holder: TIOCEXCL: %s\n", std::strerror(errno));
    return 1;
  }
  if (ownPty && (::posix_openpt(O_RDWR | O_NOCTTY) < 0)) {
    std::fprintf(stderr, "port-holder: posix_openpt: %s\n", std::strerror(errno));
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  char byte;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  if (exclusive) ::ioctl(fd, TIOCNXCL);
  return 0;
}
