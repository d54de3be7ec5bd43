#include "link/posix/port_access.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace serial {

namespace {

// The reentrant look-ups: several ports may be claimed at once, each on its own thread.
std::string groupName(gid_t gid) {
  struct group entry {};
  struct group* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->gr_name;
  }
  return "#" + std::to_string(gid);
}

// The account's name and primary group; false when the account database does not know it.
bool account(uid_t uid, std::string& name, gid_t& primary) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return false;
  }
  name = found->pw_name;
  primary = found->pw_gid;
  return true;
}

std::string userName(uid_t uid) {
  std::string name;
  gid_t primary = 0;
  return account(uid, name, primary) ? name : "#" + std::to_string(uid);
}

std::string modeText(const struct stat& info) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  return buffer;
}

bool sessionHasGroup(gid_t gid) {
  if (::getegid() == gid) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  for (int i = 0; i < got; ++i) {
    if (groups[static_cast<std::size_t>(i)] == gid) return true;
  }
  return false;
}

// Whether the account is in the group according to the group database, which a session only
// reads when it starts.
bool accountHasGroup(gid_t gid) {
  std::string name;
  gid_t primary = 0;
  if (!account(::geteuid(), name, primary)) return false;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (::getgrouplist(name.c_str(), primary, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(name.c_str(), primary, groups.data(), &count) < 0) return false;
  }
  for (int i = 0; i < count; ++i) {
    if (groups[static_cast<std::size_t>(i)] == gid) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> accessProblem(const std::string& node, const struct stat& info) {
  if (::faccessat(AT_FDCWD, node.c_str(), R_OK | W_OK, AT_EACCESS) == 0) return std::nullopt;
  const std::string owners = "owner " + userName(info.st_uid) + ", group " +
                             groupName(info.st_gid) + ", mode " + modeText(info);
  const bool groupMayUse = (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  if (groupMayUse && info.st_gid != 0) {
    const std::string group = groupName(info.st_gid);
    if (!sessionHasGroup(info.st_gid) && accountHasGroup(info.st_gid)) {
      return node + " belongs to group " + group +
             ", which this account joined after the session started; log in again";
    }
    return node + " belongs to group " + group + "; join it with \"sudo usermod -aG " + group +
           " $USER\" and log in again";
  }
  // Joining the node's group would not help: it has no access, or it is root's own.
  return node + " is open only to " + (groupMayUse ? "root" : "its owner") + " (" + owners +
         "); an administrator can give access, for example with a udev rule setting " +
         "GROUP=\"dialout\", MODE=\"0660\"";
}

}  // namespace serial
