#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "link/port_refusal.h"
#include "link/port_state.h"
#include "link/posix/port_holders.h"

namespace serial {

// Whether a port of the port table can be used, decided without opening it. One classifier
// for the window's list, the command line's --list and the claim before an update, so that
// they never disagree.
struct PortStatus {
  PortState state = PortState::NotPresent;
  // The path the table gave and the device node it leads to ("/dev/ttyUSB0"); the node is
  // the path itself when it leads nowhere.
  std::string path;
  std::string node;
  // Why it cannot be used, when it is not free: who holds it, how to get access, what it is.
  PortRefusal refusal;
  std::vector<PortHolder> holders;
  // Processes whose descriptors the system did not let us see (see HoldersFound).
  int unseenProcesses = 0;
  bool processesHidden = false;
  // The node as stat() saw it, for the claim to check that it opened the same device.
  struct stat info {};
};

// Every path in one pass over the processes. Looks only: no device is opened.
std::vector<PortStatus> checkPorts(const std::vector<std::string>& paths);
PortStatus checkPort(const std::string& path);

// The state a refusal leaves a port of the table in.
PortState stateOf(const PortRefusal& refusal);

}  // namespace serial
