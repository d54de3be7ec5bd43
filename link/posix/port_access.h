#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "link/port_refusal.h"

namespace serial {

// Whether this program may read and write the device node, decided from the node's owner,
// group and mode (and access lists) without opening it. When it may not: the node's owner,
// group and mode, and the way to access as the refusal's cause:
//   - a node that its group may use: join that group (or, when the account already belongs
//     to it, log in again so that the session has it);
//   - a node only its owner may use, or whose group is root's: an administrator has to give
//     access; joining a group would not help.
std::optional<PortRefusal> accessProblem(const std::string& node, const struct stat& info);

}  // namespace serial
