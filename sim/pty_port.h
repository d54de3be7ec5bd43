#pragma once

#include <string>

#include "unique_fd.h"

namespace devsim {

// The device's end of a pseudo-terminal. The terminal settings are left alone on both sides:
// the updater puts its side into raw mode itself, exactly as it must with a real port.
class PtyPort {
 public:
  // Throws std::system_error.
  static PtyPort Open();

  int master() const { return master_.Get(); }
  bool is_open() const { return master_.Valid(); }
  const std::string& slave_path() const { return slave_path_; }

  // Whether the slave side currently echoes what it receives, i.e. is not in raw mode. Only
  // reads the settings.
  bool EchoesInput() const;

  // Stops the slave's output, as a device does that holds its flow control line: the pty then
  // takes nothing more from the host, whose write() blocks, or fails with EAGAIN when
  // non-blocking. Returns false, with errno set, when that failed.
  bool StopHostOutput();

  // Drops both ends, which the updater sees as the device being unplugged.
  void Close();

 private:
  UniqueFd master_;
  // Held but never read, so the master does not report a hang-up while no updater has the port
  // open. It takes no lock and sets no exclusive mode, so the updater's own still work.
  UniqueFd slave_keep_;
  std::string slave_path_;
};

}  // namespace devsim
