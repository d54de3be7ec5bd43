// Test tooling for Wine, never part of the product, preloaded into Wine's processes so that
// a pseudo-terminal slave behaves like a Windows serial port:
// - Linux pseudo-terminals reject the modem-line ioctls that Wine's serial driver uses for
//   DTR, RTS and its line-event waits; they are answered here from a table of our own, and
//   every change of DTR and RTS ("DTR=0 RTS=0") goes to the file named by
//   WINE_PTY_PORT_LINES_LOG, so that a test can see the lines the program left.
// - Every flush of a slave's queues ("flush input", "flush output", "flush both") goes to the
//   file named by WINE_PTY_PORT_FLUSH_LOG. A pseudo-terminal hands written bytes to the
//   other side at once, so flushing its output loses nothing, where a real port would lose
//   what still waits in the driver; a test can see from here what the program asked for.
// - A Windows serial port opens for one handle at a time, and Wine does not enforce that
//   for devices; here a slave opened while another open description holds it fails with
//   EBUSY (an advisory lock, which the last close of a description releases).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace {

using IoctlFunction = int (*)(int, unsigned long, ...);
using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);

// Unix98 pseudo-terminal slaves have majors 136 to 143.
bool isPtySlave(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  const unsigned int major = ::major(info.st_rdev);
  return major >= 136 && major <= 143;
}

// A line as a real port shows it after open: DTR and RTS raised, the peer ready.
constexpr int kLinesAtOpen = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR | TIOCM_CAR;

class ModemLines {
 public:
  int get(int fd) {
    std::lock_guard lock(mutex_);
    return lines(fd);
  }
  void set(int fd, int value) {
    std::lock_guard lock(mutex_);
    lines(fd) = value;
    record(fd);
  }
  void change(int fd, int bits, bool raise) {
    std::lock_guard lock(mutex_);
    int& current = lines(fd);
    current = raise ? (current | bits) : (current & ~bits);
    record(fd);
  }

 private:
  // The table is keyed by the slave device, so a reopened port starts raised again only
  // when the program closes every descriptor of it; good enough for one test at a time.
  int& lines(int fd) {
    struct stat info {};
    fstat(fd, &info);
    const auto [at, added] = table_.try_emplace(info.st_rdev, kLinesAtOpen);
    return at->second;
  }
  void record(int fd) {
    const char* path = std::getenv("WINE_PTY_PORT_LINES_LOG");
    if (path == nullptr || *path == '\0') return;
    const int current = lines(fd);
    if (FILE* log = std::fopen(path, "a")) {
      std::fprintf(log, "DTR=%d RTS=%d\n", (current & TIOCM_DTR) != 0 ? 1 : 0,
                   (current & TIOCM_RTS) != 0 ? 1 : 0);
      std::fclose(log);
    }
  }

  std::mutex mutex_;
  std::map<dev_t, int> table_;
};

ModemLines& modemLines() {
  static ModemLines table;
  return table;
}

IoctlFunction realIoctl() {
  static const auto real = reinterpret_cast<IoctlFunction>(dlsym(RTLD_NEXT, "ioctl"));
  return real;
}

template <class Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// A slave that another open description holds is busy, as a Windows port would be.
int claimed(int fd) {
  if (fd < 0 || !isPtySlave(fd)) return fd;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  close(fd);
  errno = EBUSY;
  return -1;
}

void recordFlush(int queue) {
  const char* path = std::getenv("WINE_PTY_PORT_FLUSH_LOG");
  if (path == nullptr || *path == '\0') return;
  const char* what = queue == TCIFLUSH    ? "input"
                     : queue == TCOFLUSH  ? "output"
                     : queue == TCIOFLUSH ? "both"
                                          : "unknown";
  if (FILE* log = std::fopen(path, "a")) {
    std::fprintf(log, "flush %s\n", what);
    std::fclose(log);
  }
}

mode_t modeArgument(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);

  const int result = realIoctl()(fd, request, argument);
  const int error = errno;
  if (result == 0 || (error != ENOTTY && error != EINVAL) || !isPtySlave(fd)) {
    errno = error;
    return result;
  }

  auto* value = static_cast<int*>(argument);
  switch (request) {
    case TIOCMGET:
      *value = modemLines().get(fd);
      return 0;
    case TIOCMSET:
      modemLines().set(fd, *value);
      return 0;
    case TIOCMBIS:
      modemLines().change(fd, *value, true);
      return 0;
    case TIOCMBIC:
      modemLines().change(fd, *value, false);
      return 0;
    default:
      errno = error;
      return result;
  }
}

// The C library's own ioctl call inside tcflush cannot be seen from here; tcflush itself can.
extern "C" int tcflush(int fd, int queue) noexcept {
  using TcflushFunction = int (*)(int, int);
  static const auto next = real<TcflushFunction>("tcflush");
  if (isPtySlave(fd)) recordFlush(queue);
  return next(fd, queue);
}

extern "C" int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  static const auto next = real<OpenFunction>("open");
  return claimed(next(path, flags, mode));
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  static const auto next = real<OpenFunction>("open64");
  return claimed(next(path, flags, mode));
}

extern "C" int openat(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  static const auto next = real<OpenAtFunction>("openat");
  return claimed(next(directory, path, flags, mode));
}

extern "C" int openat64(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  static const auto next = real<OpenAtFunction>("openat64");
  return claimed(next(directory, path, flags, mode));
}
