#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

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
  // For people, without the state's word: who holds it, how to get access, what it is.
  std::string detail;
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

// "busy: held by picocom -b 38400 /dev/ttyUSB0 (pid 4121)": the state's word and the detail.
std::string describeStatus(const PortStatus& status);
// "picocom -b 38400 /dev/ttyUSB0 (pid 4121), ..."
std::string describeHolders(const std::vector<PortHolder>& holders);
// Why the holders of a busy port may be incomplete, or empty when every process was seen.
std::string visibilityNote(int unseenProcesses, bool processesHidden);

}  // namespace serial
