#pragma once

#include <string>

#include "unique_fd.h"

namespace devsim {

// The device's end of a pseudo-terminal. The terminal settings are left alone on both sides:
// the updater puts its side into raw mode itself, exactly as it must with a real port.
//
// Or the device's end of a line that another program made (Attach): the slave of a pty whose
// master an emulator holds, so that the updater inside it meets the device through the
// emulated UART or USB adapter and its real kernel driver.
class PtyPort {
 public:
  // Throws std::system_error.
  static PtyPort Open();
  // Opens the terminal at `path` and makes it raw: nothing of ours stands between the device
  // and the line, as no line discipline stands between a real device and its wire.
  static PtyPort Attach(const std::string& path);

  int master() const { return master_.Get(); }
  bool is_open() const { return master_.Valid(); }
  const std::string& slave_path() const { return slave_path_; }

  // Whether the slave side currently echoes what it receives, i.e. is not in raw mode. Only
  // reads the settings. An attached terminal never does: its far end is not a terminal.
  bool EchoesInput() const;

  // Stops the slave's output, as a device does that holds its flow control line: the pty then
  // takes nothing more from the host, whose write() blocks, or fails with EAGAIN when
  // non-blocking. Returns false, with errno set, when that failed.
  bool StopHostOutput();
  // Undoes StopHostOutput, for the next device on the line.
  bool ResumeHostOutput();

  // Drops both ends, which the updater sees as the device being unplugged.
  void Close();

 private:
  UniqueFd master_;
  // Held but never read, so the master does not report a hang-up while no updater has the port
  // open. It takes no lock and sets no exclusive mode, so the updater's own still work.
  UniqueFd slave_keep_;
  std::string slave_path_;
  bool attached_ = false;
};

}  // namespace devsim
