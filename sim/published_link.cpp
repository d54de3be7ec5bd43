/*
 * Builds the link under a temporary name and renames it over the final one, then removes it only
 * while it still points to the same target; an empty path_ marks an object that owns no link.
 */
#include "published_link.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

namespace devsim {

PublishedLink::PublishedLink(const std::string& dir, const std::string& name,
                             const std::string& target)
    : target_(target) {
  std::filesystem::create_directories(dir);
  const std::string path = (std::filesystem::path(dir) / name).string();
  // In the same directory, since rename cannot cross file systems; the pid keeps two processes
  // apart.
  const std::string temp =
      (std::filesystem::path(dir) / ("." + name + ".tmp." + std::to_string(::getpid()))).string();
  ::unlink(temp.c_str());
  if (::symlink(target.c_str(), temp.c_str()) != 0) {
    throw std::system_error(errno, std::generic_category(), "symlink " + temp);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    // Saved first, as unlink may overwrite errno.
    const int saved = errno;
    ::unlink(temp.c_str());
    throw std::system_error(saved, std::generic_category(), "rename to " + path);
  }
  path_ = path;
}

PublishedLink::PublishedLink(PublishedLink&& other) noexcept
    : path_(std::exchange(other.path_, {})), target_(std::move(other.target_)) {}

PublishedLink& PublishedLink::operator=(PublishedLink&& other) noexcept {
  if (this != &other) {
    // The link held so far would otherwise stay behind once path_ is overwritten.
    Remove();
    path_ = std::exchange(other.path_, {});
    target_ = std::move(other.target_);
  }
  return *this;
}

void PublishedLink::Remove() {
  if (path_.empty()) return;
  std::error_code ec;
  if (std::filesystem::read_symlink(path_, ec) == target_ && !ec) ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace devsim
