#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "app/cli/port_inventory.h"
#include "link/posix/port_table.h"

namespace cli {

namespace {

std::string realPath(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) != nullptr ? std::string(buf) : std::string();
}

// Processes that have the device open, as the system lets us see them: "name (pid N)".
std::string holders(const std::string& device) {
  const std::string target = realPath(device);
  if (target.empty()) return {};
  std::string found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return {};
  const pid_t self = ::getpid();
  while (dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (*end != '\0' || pid <= 0 || pid == self) continue;
    const std::string fdDir = std::string("/proc/") + e->d_name + "/fd";
    DIR* fds = ::opendir(fdDir.c_str());
    if (fds == nullptr) continue;
    bool holds = false;
    while (dirent* f = ::readdir(fds)) {
      if (f->d_name[0] == '.') continue;
      char link[PATH_MAX];
      const ssize_t n = ::readlink((fdDir + "/" + f->d_name).c_str(), link, sizeof link - 1);
      if (n > 0 && std::string(link, static_cast<std::size_t>(n)) == target) {
        holds = true;
        break;
      }
    }
    ::closedir(fds);
    if (!holds) continue;
    std::ifstream comm(std::string("/proc/") + e->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    if (!found.empty()) found += ", ";
    found += (name.empty() ? "?" : name) + " (pid " + e->d_name + ")";
  }
  ::closedir(proc);
  return found;
}

std::string accessHint(const std::string& device) {
  struct stat st {};
  std::string owner;
  if (::stat(device.c_str(), &st) == 0) {
    if (const struct group* g = ::getgrgid(st.st_gid)) owner = g->gr_name;
  }
  if (owner.empty()) return "no read and write access to " + device;
  return device + " belongs to group " + owner + "; join it with \"sudo usermod -aG " + owner +
         " $USER\" and log in again";
}

PortState probe(const std::string& port, const std::string& device) {
  PortState s{port, device, PortState::State::Free, {}};
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == EACCES || err == EPERM) {
      s.state = PortState::State::NotPermitted;
      s.detail = accessHint(device);
    } else if (err == EBUSY) {
      s.state = PortState::State::Busy;
      const std::string who = holders(device);
      s.detail = who.empty() ? "held for exclusive use by another program" : "held by " + who;
    } else {
      s.state = PortState::State::NotPresent;
      s.detail = std::strerror(err);
    }
    return s;
  }
  // Programs that take the port as we do also hold an advisory lock.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    s.state = PortState::State::Busy;
    const std::string who = holders(device);
    s.detail = who.empty() ? "locked by another program" : "held by " + who;
  }
  ::close(fd);
  return s;
}

}  // namespace

std::vector<PortState> inventoryPorts() {
  std::vector<PortState> out;
  for (const auto& entry : serial::PortTable::fromEnvironment().entries()) {
    out.push_back(probe(entry.name, entry.devicePath));
  }
  return out;
}

}  // namespace cli
