#pragma once

#include <map>
#include <string>
#include <vector>

namespace integration {

// Notes every open of the watched files by any process, through the kernel's inotify: a
// device node that nobody opened has no open event. The kernel queues an event while the open
// happens, so once the program under test has returned or ended, its opens are all there.
// inotify merges an event into an identical one still unread, so closes are watched as well:
// a program that opens and closes a node again and again gives alternating events, none of
// which is merged away, and each open is counted.
class OpenWatch {
 public:
  explicit OpenWatch(const std::vector<std::string>& paths);
  ~OpenWatch();
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  // How often each watched path was opened since the watch began or the last call.
  std::map<std::string, int> takeOpens();

 private:
  int fd_ = -1;
  std::map<int, std::string> watches_;
};

}  // namespace integration
