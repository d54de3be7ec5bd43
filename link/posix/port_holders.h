#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "link/port_refusal.h"

namespace serial {

// A device node to look for, as stat() saw it.
struct HolderTarget {
  std::string node;
  struct stat info {};
};

struct HoldersFound {
  std::vector<std::vector<PortHolder>> perTarget;  // in the order of the targets
  // Processes whose open descriptors the system did not let us read (other users' processes
  // when not root), and whether /proc hides other users' processes altogether.
  int unseenProcesses = 0;
  bool processesHidden = false;
};

// What is looked at.
enum class HolderSources {
  // Open descriptors, the kernel's lock table (flock, fcntl and open-file-description locks)
  // and lock files in /run/lock ("LCK..ttyUSB0").
  All,
  // Open descriptors only: for a port this program has just claimed, whose own lock would
  // show in the lock table.
  DescriptorsOnly,
};

// Finds, without opening any device, the processes that hold each target: one pass over the
// processes' open descriptors, the lock table and the lock files.
//
// This process's descriptors are not counted (it takes ports only with the lock, which is
// counted). For a pseudo-terminal slave /dev/pts/N, the processes holding its master (/dev/ptmx
// with "tty-index: N") are the other end of the line, not competitors: their descriptors of
// the slave are not counted either (the device simulator keeps one open to keep the pair).
HoldersFound findHolders(const std::vector<HolderTarget>& targets,
                         HolderSources sources = HolderSources::All);

// The command line of a process, as PortHolder::command holds it; empty when it has gone.
std::string processCommand(long pid);

}  // namespace serial
