#include "link/posix/port_status.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "link/posix/kernel_tty.h"
#include "link/posix/port_access.h"
#include "link/posix/serial_node.h"

namespace serial {

namespace {

// Why a path leads to no node, naming where a symbolic link points.
std::string missingDetail(const std::string& path, int error) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n > 0) {
      return path + " leads to " + std::string(target, static_cast<std::size_t>(n)) + ": " +
             std::strerror(error);
    }
  }
  if (error == ENOENT) return "no such device: " + path + " (unplugged?)";
  return std::string(std::strerror(error)) + ": " + path;
}

}  // namespace

std::string describeHolders(const std::vector<PortHolder>& holders) {
  std::string out;
  for (const PortHolder& h : holders) {
    if (!out.empty()) out += ", ";
    if (h.pid <= 0) {
      out += "a program the system does not name (a lock without a process)";
    } else if (h.command.empty()) {
      out += "pid " + std::to_string(h.pid);
    } else {
      out += h.command + " (pid " + std::to_string(h.pid) + ")";
    }
  }
  return out;
}

std::string visibilityNote(int unseenProcesses, bool processesHidden) {
  if (processesHidden) return "the system hides other users' processes from this account";
  if (unseenProcesses > 0) {
    return "the system does not let this account look into " + std::to_string(unseenProcesses) +
           (unseenProcesses == 1 ? " process" : " processes") + " of other users";
  }
  return {};
}

std::string describeStatus(const PortStatus& status) {
  std::string text = portStateWord(status.state);
  if (!status.detail.empty()) text += ": " + status.detail;
  return text;
}

std::vector<PortStatus> checkPorts(const std::vector<std::string>& paths) {
  std::vector<PortStatus> out(paths.size());
  const std::vector<dev_t> consoles = activeConsoles();
  std::vector<HolderTarget> targets;
  std::vector<std::size_t> targetOf;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    PortStatus& s = out[i];
    s.path = s.node = paths[i];
    char resolved[PATH_MAX];
    if (::realpath(paths[i].c_str(), resolved) == nullptr) {
      s.state = PortState::NotPresent;
      s.detail = missingDetail(paths[i], errno);
      continue;
    }
    s.node = resolved;
    if (::stat(s.node.c_str(), &s.info) != 0) {
      s.state = PortState::NotPresent;
      s.detail = missingDetail(s.node, errno);
      continue;
    }
    const NodeKind kind = judgeNode(s.info);
    if (!kind.serialPort) {
      s.state = PortState::NotASerialPort;
      s.detail = s.node + " is " + kind.what;
      continue;
    }
    if (kind.emptySlot) {
      s.state = PortState::NotPresent;
      s.detail = "no UART at " + s.node + ": the kernel keeps the slot, but no chip answered there";
      continue;
    }
    // Before access: the console is no port to offer whoever may write to it.
    if (std::find(consoles.begin(), consoles.end(), s.info.st_rdev) != consoles.end()) {
      s.state = PortState::Busy;
      s.detail = "the system console (kernel messages go out on " + s.node + ")";
      continue;
    }
    if (auto problem = accessProblem(s.node, s.info)) {
      s.state = PortState::NotPermitted;
      s.detail = std::move(*problem);
      continue;
    }
    targets.push_back({s.node, s.info});
    targetOf.push_back(i);
  }

  const HoldersFound found = findHolders(targets);
  for (std::size_t t = 0; t < targets.size(); ++t) {
    PortStatus& s = out[targetOf[t]];
    s.unseenProcesses = found.unseenProcesses;
    s.processesHidden = found.processesHidden;
    s.holders = found.perTarget[t];
    if (s.holders.empty()) {
      s.state = PortState::Free;
    } else {
      s.state = PortState::Busy;
      s.detail = "held by " + describeHolders(s.holders);
    }
  }
  return out;
}

PortStatus checkPort(const std::string& path) {
  return checkPorts({path}).front();
}

}  // namespace serial
