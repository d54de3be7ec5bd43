#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/cli/run_log.h"

namespace cli {

namespace {

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A character device or a pipe cannot be synced, and holds nothing to lose on a power cut.
bool synced(int fd) {
  return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
}

class PosixRunLog : public RunLog {
 public:
  explicit PosixRunLog(int fd) : fd_(fd) {}
  ~PosixRunLog() override { ::close(fd_); }

  bool endTornLine(std::string& why) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return true;
    char last = '\n';
    if (::pread(fd_, &last, 1, st.st_size - 1) != 1 || last == '\n') return true;
    if (writeAll(fd_, "\n") && synced(fd_)) return true;
    why = std::strerror(errno);
    return false;
  }

  bool append(const std::string& line, std::string& why) override {
    struct stat st {};
    const bool regular = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    if (writeAll(fd_, line + "\n") && synced(fd_)) return true;
    why = std::strerror(errno);
    // Whatever part of the line got there would pass for a record once another line follows.
    if (regular) (void)::ftruncate(fd_, st.st_size);
    return false;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<RunLog> RunLog::open(const std::string& path, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) {
    why = std::strerror(errno);
    return nullptr;
  }
  auto log = std::make_unique<PosixRunLog>(fd);
  if (!log->endTornLine(why)) return nullptr;
  return log;
}

}  // namespace cli
