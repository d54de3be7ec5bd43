#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "line/run_log.h"
#include "line/torn_line.h"
#include "link/posix/unique_fd.h"

namespace line {

namespace {

LogError logError(int error) {
  LogError e;
  e.code = error;
  e.systemText = e.text = std::strerror(error);
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      e.kind = LogError::Kind::DiskFull;
      break;
    case EACCES:
    case EPERM:
      e.kind = LogError::Kind::NotPermitted;
      break;
    case EROFS:
      e.kind = LogError::Kind::ReadOnly;
      break;
    case ENOENT:
    case ENOTDIR:
      e.kind = LogError::Kind::NoFolder;
      break;
    case ETXTBSY:
    case EBUSY:
      e.kind = LogError::Kind::InUse;
      break;
    default:
      break;
  }
  return e;
}

using serial::UniqueFd;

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

// A character device or a pipe cannot be synced, and holds nothing to lose on a power cut;
// some file systems cannot sync a folder either.
bool synced(int fd) {
  return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
}

// A new file is only there after a power cut once the folder that names it is on the disk.
bool folderSynced(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  const std::string folder = parent.empty() ? std::string(".") : parent.string();
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd && synced(fd.get());
}

// Opens the file at `path` for appending, creating it (and syncing it and its folder) when
// there is none.
UniqueFd openOrCreate(const std::string& path) {
  constexpr int kFlags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY;
  for (;;) {
    UniqueFd fd(::open(path.c_str(), kFlags));
    if (fd || errno != ENOENT) return fd;
    fd.reset(::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0644));
    if (fd) {
      if (synced(fd.get()) && folderSynced(path)) return fd;
      const int error = errno;
      fd.reset();
      errno = error;
      return fd;
    }
    // Created by someone else in between: open theirs.
    if (errno != EEXIST) return fd;
  }
}

// Cuts off a torn last line; the bytes it held in `dropped`.
bool cutTornLine(int fd, std::uint64_t& dropped) {
  dropped = 0;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || st.st_size == 0) return true;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const auto end = wholeLinesEnd(size, [fd](std::uint64_t at, char* into, std::size_t count) {
    const ssize_t n = ::pread(fd, into, count, static_cast<off_t>(at));
    if (n >= 0 && static_cast<std::size_t>(n) != count) errno = EIO;  // shrunk under us
    return n >= 0 && static_cast<std::size_t>(n) == count;
  });
  if (!end) return false;
  if (*end == size) return true;
  if (::ftruncate(fd, static_cast<off_t>(*end)) != 0 || !synced(fd)) return false;
  dropped = size - *end;
  return true;
}

class PosixRunLog : public RunLog {
 public:
  PosixRunLog(std::string path, RepairRecord repairRecord)
      : path_(std::move(path)), repairRecord_(std::move(repairRecord)) {}

  // Opens the file the path names now and mends it; the repair is recorded at once.
  bool reopen(LogError& why) {
    UniqueFd fd = openOrCreate(path_);
    struct stat st {};
    std::uint64_t dropped = 0;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !cutTornLine(fd.get(), dropped)) {
      why = logError(errno);
      return false;
    }
    fd_ = std::move(fd);
    device_ = st.st_dev;
    inode_ = st.st_ino;
    // Kept until written: a repair record that did not get there is tried again first.
    unrecordedRepair_ += dropped;
    return recordRepair(why);
  }

  bool append(const std::string& line, LogError& why) override {
    if (!samePath() && !reopen(why)) return false;
    return recordRepair(why) && write(line, why);
  }

 private:
  // Whether the path still names the open file: a log rotated by renaming, or deleted, does
  // not, and the next record goes to the file at the path.
  bool samePath() const {
    struct stat st {};
    return ::stat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
  }

  bool recordRepair(LogError& why) {
    if (unrecordedRepair_ == 0) return true;
    if (!write(repairRecord_(unrecordedRepair_), why)) return false;
    unrecordedRepair_ = 0;
    return true;
  }

  bool write(const std::string& line, LogError& why) {
    struct stat st {};
    const bool regular = ::fstat(fd_.get(), &st) == 0 && S_ISREG(st.st_mode);
    if (writeAll(fd_.get(), line + "\n") && synced(fd_.get())) return true;
    why = logError(errno);
    // Whatever part of the line got there would pass for a record once another line follows.
    if (regular) (void)::ftruncate(fd_.get(), st.st_size);
    return false;
  }

  std::string path_;
  RepairRecord repairRecord_;
  UniqueFd fd_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::uint64_t unrecordedRepair_ = 0;
};

}  // namespace

std::unique_ptr<RunLog> RunLog::open(const std::string& path, RepairRecord repairRecord,
                                     LogError& why) {
  auto log = std::make_unique<PosixRunLog>(path, std::move(repairRecord));
  if (!log->reopen(why)) return nullptr;
  return log;
}

}  // namespace line
