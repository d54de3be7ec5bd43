#include "link/posix/port_holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>

#include "link/posix/serial_node.h"
#include "link/posix/unique_fd.h"

namespace serial {

namespace {

// A command line is shown whole up to this many bytes.
constexpr std::size_t kCommandLimit = 200;
// /dev/ptmx and /dev/pts/ptmx.
const dev_t kPtmx = makedev(5, 2);

class Directory {
 public:
  explicit Directory(int fd) : dir_(fd >= 0 ? ::fdopendir(fd) : nullptr) {
    if (dir_ == nullptr && fd >= 0) ::close(fd);
  }
  ~Directory() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  explicit operator bool() const { return dir_ != nullptr; }
  int fd() const { return ::dirfd(dir_); }
  // The next entry's name, skipping "." and ".."; nullptr at the end.
  const char* next() {
    while (const dirent* entry = ::readdir(dir_)) {
      if (entry->d_name[0] != '.') return entry->d_name;
    }
    return nullptr;
  }

 private:
  DIR* dir_;
};

int openDirectory(int at, const char* path) {
  return ::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

std::optional<long> plainNumber(const char* text) {
  if (*text < '0' || *text > '9') return std::nullopt;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value <= 0) return std::nullopt;
  return value;
}

std::string readSmallFile(const std::string& path, std::size_t limit) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return {};
  std::string out(limit, '\0');
  std::size_t got = 0;
  while (got < limit) {
    const ssize_t n = ::read(fd.get(), out.data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

// The pseudo-terminal index of a slave's device number (/dev/pts/N -> N).
unsigned ptyIndex(dev_t device) {
  return minor(device) + (major(device) - 136U) * 256U;
}

// The "tty-index" a master descriptor reports in its fdinfo; nullopt when absent.
std::optional<unsigned> masterIndex(const std::string& pidDir, const char* fd) {
  std::istringstream info(readSmallFile(pidDir + "/fdinfo/" + fd, 4096));
  for (std::string line; std::getline(info, line);) {
    if (line.rfind("tty-index:", 0) != 0) continue;
    const unsigned long index = std::strtoul(line.c_str() + 10, nullptr, 10);
    return static_cast<unsigned>(index);
  }
  return std::nullopt;
}

bool sameNode(const struct stat& open, const HolderTarget& target) {
  if (!S_ISCHR(open.st_mode)) return false;
  // A pseudo-terminal's device number repeats in every devpts instance; its inode does not.
  if (isPseudoTerminalSlave(target.info.st_rdev)) {
    return open.st_dev == target.info.st_dev && open.st_ino == target.info.st_ino;
  }
  // Any node of the same device is the same line.
  return open.st_rdev == target.info.st_rdev;
}

// Whether /proc shows only this user's processes to us.
bool procHidesOthers() {
  if (::geteuid() == 0) return false;
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string id, parent, devices, root, point;
    if (!(fields >> id >> parent >> devices >> root >> point) || point != "/proc") continue;
    const auto hide = line.find("hidepid=");
    if (hide == std::string::npos) return false;
    const std::string value = line.substr(hide + 8, line.find_first_of(", ", hide) - hide - 8);
    return value != "0" && value != "off";
  }
  return false;
}

struct DescriptorScan {
  // Per target, the pids with a descriptor of it.
  std::vector<std::set<long>> holders;
  // Per pseudo-terminal index, the pids holding its master.
  std::vector<std::pair<unsigned, long>> masters;
  int unseen = 0;
};

DescriptorScan scanDescriptors(const std::vector<HolderTarget>& targets) {
  DescriptorScan scan;
  scan.holders.resize(targets.size());
  const bool anyPty = std::any_of(targets.begin(), targets.end(), [](const HolderTarget& t) {
    return isPseudoTerminalSlave(t.info.st_rdev);
  });
  Directory proc(openDirectory(AT_FDCWD, "/proc"));
  if (!proc) return scan;
  const long self = ::getpid();
  while (const char* name = proc.next()) {
    const std::optional<long> pid = plainNumber(name);
    if (!pid || *pid == self) continue;
    const std::string pidDir = std::string("/proc/") + name;
    Directory fds(openDirectory(proc.fd(), (std::string(name) + "/fd").c_str()));
    if (!fds) {
      if (errno == EACCES || errno == EPERM) ++scan.unseen;
      continue;  // gone meanwhile, or a kernel thread
    }
    while (const char* fd = fds.next()) {
      char target[PATH_MAX];
      const ssize_t n = ::readlinkat(fds.fd(), fd, target, sizeof target - 1);
      // Device nodes live in /dev. Pipes, sockets and anonymous files lead to no node, and
      // files elsewhere are not looked at: a stat() on a hung network or FUSE file system
      // would hang the listing.
      if (n <= 0 || std::string_view(target, static_cast<std::size_t>(n)).substr(0, 5) != "/dev/") {
        continue;
      }
      struct stat open {};
      if (::fstatat(fds.fd(), fd, &open, 0) != 0 || !S_ISCHR(open.st_mode)) continue;
      if (anyPty && open.st_rdev == kPtmx) {
        if (const auto index = masterIndex(pidDir, fd)) scan.masters.emplace_back(*index, *pid);
        continue;
      }
      for (std::size_t i = 0; i < targets.size(); ++i) {
        if (sameNode(open, targets[i])) scan.holders[i].insert(*pid);
      }
    }
  }
  return scan;
}

// The lock table: "1: FLOCK  ADVISORY  WRITE 4121 00:05:1234 0 EOF". Waiters ("1: -> ...")
// hold nothing yet.
std::vector<std::set<long>> scanLockTable(const std::vector<HolderTarget>& targets) {
  std::vector<std::set<long>> found(targets.size());
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string w; fields >> w;) words.push_back(w);
    if (words.size() < 2 || words[1] == "->") continue;
    for (std::size_t i = 1; i < words.size(); ++i) {
      unsigned devMajor = 0, devMinor = 0;
      unsigned long long inode = 0;
      char tail = 0;
      if (std::sscanf(words[i].c_str(), "%x:%x:%llu%c", &devMajor, &devMinor, &inode, &tail) != 3) {
        continue;
      }
      const long pid = std::strtol(words[i - 1].c_str(), nullptr, 10);
      for (std::size_t t = 0; t < targets.size(); ++t) {
        const struct stat& node = targets[t].info;
        if (major(node.st_dev) == devMajor && minor(node.st_dev) == devMinor &&
            static_cast<unsigned long long>(node.st_ino) == inode) {
          // An open-file-description lock names no process: -1.
          found[t].insert(pid > 0 ? pid : -1);
        }
      }
      break;
    }
  }
  return found;
}

bool processAlive(long pid) {
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The lock files that serial programs leave in /run/lock ("LCK..ttyUSB0" holding the pid),
// which name a holder even when its descriptors are hidden from us.
std::set<long> lockFileHolders(const HolderTarget& target) {
  std::set<long> found;
  std::string name = target.node;
  if (name.rfind("/dev/", 0) == 0) name.erase(0, 5);
  std::replace(name.begin(), name.end(), '/', '_');
  for (const char* folder : {"/run/lock/", "/var/lock/"}) {
    const std::string text = readSmallFile(folder + ("LCK.." + name), 64);
    if (text.empty()) continue;
    const long pid = std::strtol(text.c_str(), nullptr, 10);
    if (pid > 0 && pid != ::getpid() && processAlive(pid)) found.insert(pid);
  }
  return found;
}

// Cuts at `limit` bytes without splitting a UTF-8 sequence.
std::string shortened(std::string text) {
  if (text.size() <= kCommandLimit) return text;
  std::size_t cut = kCommandLimit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text + "...";
}

}  // namespace

std::string processCommand(long pid) {
  const std::string dir = "/proc/" + std::to_string(pid);
  std::string command = readSmallFile(dir + "/cmdline", 4096);
  while (!command.empty() && command.back() == '\0') command.pop_back();
  std::replace(command.begin(), command.end(), '\0', ' ');
  if (!command.empty()) return shortened(std::move(command));
  // Kernel threads and processes that are ending have no command line; the kernel's short
  // name is what is left.
  std::string name = readSmallFile(dir + "/comm", 64);
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name.empty() ? std::string() : "[" + name + "]";
}

HoldersFound findHolders(const std::vector<HolderTarget>& targets, HolderSources sources) {
  HoldersFound result;
  result.perTarget.resize(targets.size());
  if (targets.empty()) return result;
  DescriptorScan scan = scanDescriptors(targets);
  result.unseenProcesses = scan.unseen;
  result.processesHidden = procHidesOthers();
  std::vector<std::set<long>> locked(targets.size());
  if (sources == HolderSources::All) locked = scanLockTable(targets);

  for (std::size_t t = 0; t < targets.size(); ++t) {
    std::set<long> pids = scan.holders[t];
    if (isPseudoTerminalSlave(targets[t].info.st_rdev)) {
      const unsigned index = ptyIndex(targets[t].info.st_rdev);
      for (const auto& [masterOf, pid] : scan.masters) {
        if (masterOf == index) pids.erase(pid);
      }
    }
    if (sources == HolderSources::All) {
      pids.insert(locked[t].begin(), locked[t].end());
      const std::set<long> files = lockFileHolders(targets[t]);
      pids.insert(files.begin(), files.end());
    }
    for (const long pid : pids) {
      result.perTarget[t].push_back({pid, pid > 0 ? processCommand(pid) : std::string()});
    }
  }
  return result;
}

}  // namespace serial
