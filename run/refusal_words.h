#pragma once

#include <string>
#include <vector>

#include "link/port_refusal.h"

namespace run {

// A refusal in the English that records, --json and the terminal have always used: the port
// state's word first where the port table's classifier decided it ("busy: held by picocom
// (pid 4121)", "not-a-port: /dev/null is ..."), the system's own report where the system
// refused a call ("CreateFile \\.\COM7: error 5 (Access is denied)").
std::string refusalText(const serial::PortRefusal& refusal);

// The same without the state's word in front, as --list prints it beside the state: "held by
// picocom (pid 4121)".
std::string refusalDetail(const serial::PortRefusal& refusal);

// "picocom -b 38400 /dev/ttyUSB0 (pid 4121), ..."
std::string describeHolders(const std::vector<serial::PortHolder>& holders);

// Why the holders of a busy port may be incomplete, or empty when every process was seen.
std::string visibilityNote(int unseenProcesses, bool processesHidden);

}  // namespace run
