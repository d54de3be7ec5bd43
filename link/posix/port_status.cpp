/*
 * Puts each path through a fixed row of checks, and the first one that fails settles its state and
 * refusal and ends the work on it. Paths that pass them all are gathered and handed to findHolders
 * together, so the search for holders runs once however many ports there are. What that search
 * returns decides between Free and Busy. Results keep the order and count of the input paths.
 */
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
PortRefusal missing(const std::string& path, int error) {
  // The caller's errno arrives as an argument because the lstat and readlink below may overwrite
  // it.
  PortRefusal r;
  r.node = path;
  r.code = error;
  r.systemText = std::strerror(error);
  struct stat link {};
  // lstat looks at the link itself, so a link whose target is gone is still recognised here.
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char target[PATH_MAX];
    // readlink writes no terminating zero, so the target is built from the returned length.
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n > 0) {
      r.cause = PortRefusal::Cause::LinkLeadsNowhere;
      r.target.assign(target, static_cast<std::size_t>(n));
      return r;
    }
  }
  r.cause = error == ENOENT ? PortRefusal::Cause::NoDevice : PortRefusal::Cause::NodeUnreachable;
  return r;
}

PortRefusal refusal(PortRefusal::Cause cause, const std::string& node) {
  PortRefusal r;
  r.cause = cause;
  r.node = node;
  return r;
}

}  // namespace

// A vanished node and a system error both end as NotPresent; the refusal itself keeps the
// difference.
PortState stateOf(const PortRefusal& refusal) {
  switch (refusal.kind()) {
    case PortRefusal::Kind::Busy:
      return PortState::Busy;
    case PortRefusal::Kind::NotPermitted:
      return PortState::NotPermitted;
    case PortRefusal::Kind::NotASerialPort:
      return PortState::NotASerialPort;
    case PortRefusal::Kind::Absent:
    case PortRefusal::Kind::SystemError:
      break;
  }
  return PortState::NotPresent;
}

std::vector<PortStatus> checkPorts(const std::vector<std::string>& paths) {
  std::vector<PortStatus> out(paths.size());
  const std::vector<dev_t> consoles = activeConsoles();
  std::vector<HolderTarget> targets;
  // Maps a place in targets back to its place in paths: if the second of three paths is refused,
  // targetOf is {0, 2} and the holders of target 1 go to out[2].
  std::vector<std::size_t> targetOf;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    PortStatus& s = out[i];
    const auto refuse = [&s](PortRefusal r) {
      // The state is read before the refusal is moved from.
      s.state = stateOf(r);
      s.refusal = std::move(r);
    };
    s.path = s.node = paths[i];
    char resolved[PATH_MAX];
    if (::realpath(paths[i].c_str(), resolved) == nullptr) {
      refuse(missing(paths[i], errno));
      continue;
    }
    s.node = resolved;
    // The node can still vanish between realpath and stat, so this failure is reported the same
    // way.
    if (::stat(s.node.c_str(), &s.info) != 0) {
      refuse(missing(s.node, errno));
      continue;
    }
    const NodeKind kind = judgeNode(s.info);
    if (!kind.serialPort) {
      PortRefusal r = refusal(kind.what, s.node);
      r.driver = kind.driver;
      refuse(std::move(r));
      continue;
    }
    if (kind.emptySlot) {
      refuse(refusal(PortRefusal::Cause::EmptySlot, s.node));
      continue;
    }
    // Before access: the console is no port to offer whoever may write to it.
    if (std::find(consoles.begin(), consoles.end(), s.info.st_rdev) != consoles.end()) {
      refuse(refusal(PortRefusal::Cause::SystemConsole, s.node));
      continue;
    }
    if (auto problem = accessProblem(s.node, s.info)) {
      refuse(std::move(*problem));
      continue;
    }
    targets.push_back({s.node, s.info});
    targetOf.push_back(i);
  }

  const HoldersFound found = findHolders(targets);
  for (std::size_t t = 0; t < targets.size(); ++t) {
    PortStatus& s = out[targetOf[t]];
    // Only ports that reached the holder search carry these two values; refused ones keep the
    // defaults.
    s.unseenProcesses = found.unseenProcesses;
    s.processesHidden = found.processesHidden;
    s.holders = found.perTarget[t];
    if (s.holders.empty()) {
      s.state = PortState::Free;
    } else {
      s.state = PortState::Busy;
      s.refusal = refusal(PortRefusal::Cause::HeldBy, s.node);
      s.refusal.holders = s.holders;
    }
  }
  return out;
}

PortStatus checkPort(const std::string& path) {
  // One path in gives exactly one status out, so front() is valid.
  return checkPorts({path}).front();
}

}  // namespace serial
