#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace integration {

// The port-holder helper as a child process: another program holding a device open, with or
// without a lock. The constructor returns once the device is held; the holder lets go when
// the object goes (its standard input closes) and is waited for.
class HolderProcess {
 public:
  // `program` is the helper itself or a copy of it under another name.
  HolderProcess(const std::string& path, const std::vector<std::string>& options = {},
                const std::string& program = helperPath());
  ~HolderProcess();
  HolderProcess(const HolderProcess&) = delete;
  HolderProcess& operator=(const HolderProcess&) = delete;

  static std::string helperPath();
  pid_t pid() const { return pid_; }
  // Lets go of the device and waits for the process to end.
  void release();
  // Ends the process with SIGKILL, so that it cannot undo anything it set on the device.
  void kill();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
};

}  // namespace integration
