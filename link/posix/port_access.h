#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

namespace serial {

// Whether this program may read and write the device node, decided from the node's owner,
// group and mode (and access lists) without opening it. When it may not: what stands in the
// way and how to get access, naming the node.
//   - a node that its group may use: join that group (or, when the account already belongs
//     to it, log in again so that the session has it);
//   - a node only its owner may use, or whose group is root's: an administrator has to give
//     access; joining a group would not help.
std::optional<std::string> accessProblem(const std::string& node, const struct stat& info);

}  // namespace serial
