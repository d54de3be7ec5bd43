#include "link/posix/port_access.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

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

std::optional<PortRefusal> accessProblem(const std::string& node, const struct stat& info) {
  using Cause = PortRefusal::Cause;
  if (::faccessat(AT_FDCWD, node.c_str(), R_OK | W_OK, AT_EACCESS) == 0) return std::nullopt;
  PortRefusal r;
  r.node = node;
  r.owner = userName(info.st_uid);
  r.group = groupName(info.st_gid);
  r.mode = static_cast<unsigned>(info.st_mode & 07777);
  const bool groupMayUse = (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  if (groupMayUse && info.st_gid != 0) {
    r.cause = !sessionHasGroup(info.st_gid) && accountHasGroup(info.st_gid) ? Cause::LogInAgain
                                                                            : Cause::JoinGroup;
    return r;
  }
  // Joining the node's group would not help: it has no access, or it is root's own.
  r.cause = groupMayUse ? Cause::OnlyRoot : Cause::OnlyOwner;
  return r;
}

}  // namespace serial
