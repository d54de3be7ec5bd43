/*
 * Counts how often the given paths are opened, through one inotify descriptor. The constructor
 * maps each watch descriptor to its path, and takeOpens() drains the queued events, so a call
 * reports only the opens since the one before.
 */
#include "support/open_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace integration {

OpenWatch::OpenWatch(const std::vector<std::string>& paths)
    : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (fd_ < 0) throw std::runtime_error(std::string("inotify_init1: ") + std::strerror(errno));
  for (const std::string& path : paths) {
    const int wd = ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE);
    if (wd < 0) {
      throw std::runtime_error("inotify_add_watch " + path + ": " + std::strerror(errno));
    }
    watches_[wd] = path;
  }
}

OpenWatch::~OpenWatch() {
  ::close(fd_);
}

std::map<std::string, int> OpenWatch::takeOpens() {
  std::map<std::string, int> opens;
  // Paths nobody opened still appear in the result, with 0.
  for (const auto& [wd, path] : watches_) opens[path] = 0;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // The descriptor is non-blocking, so an empty queue fails with EAGAIN and ends the loop here.
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((event->mask & IN_OPEN) != 0 && watches_.count(event->wd) != 0) {
        ++opens[watches_[event->wd]];
      }
      if ((event->mask & IN_Q_OVERFLOW) != 0) throw std::runtime_error("inotify queue overflow");
      // Records vary in size: event->len bytes of name follow the fixed header.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return opens;
}

}  // namespace integration
