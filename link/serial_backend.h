#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace serial {

// The operating system's side of one serial port element: one implementation per system
// (POSIX, Win32), all state per instance, so that one process can drive many ports.
// Every method but the receive thread's own work is called on the thread that runs every
// chain.
class SerialBackend {
 public:
  virtual ~SerialBackend() = default;

  // Names of the system's serial ports ("COM3", ...) that can be opened at this moment, in
  // the system's stable order.
  virtual std::vector<std::string> listFreePorts() = 0;

  // Opens the named port, which has already passed the port-name rules, exclusively, with
  // the device's line settings, and starts its receive thread. Each receive notification
  // runs `notification` on the thread that runs every chain; the receive thread waits for
  // it to return before it waits for the line again. False when the port could not be
  // opened or set up; nothing is left open then.
  virtual bool open(const std::string& name, std::function<void()> notification) = 0;

  // Ends the receive thread (a notification not yet run is cancelled and never runs),
  // aborts pending transfers, clears the queues and closes the port. Safe when closed,
  // and safe from inside a notification.
  virtual void close() = 0;

  // Writes all bytes and waits for them to leave the program, at most 100 ms per byte plus
  // 1000 ms. The count written, or nullopt when the write could not be started.
  virtual std::optional<std::size_t> write(std::string_view bytes) = 0;

  // Bytes waiting in the input queue at a receive notification; also clears a line error.
  virtual std::size_t bytesWaiting() = 0;

  // Reads at most `count` waiting bytes without waiting. nullopt when the read could not
  // be started; an empty string when it failed after starting or found nothing.
  virtual std::optional<std::string> read(std::size_t count) = 0;

  // Waits until everything written has left the driver's output queue, at most `timeout`.
  // Closing clears that queue, so a front end that closes right after its last write (the
  // command line after "PUSK") waits here first. True when the queue ran empty.
  virtual bool drainOutput(std::chrono::milliseconds /*timeout*/) { return true; }

  // Why the last open failed, in the system's words ("Permission denied: /dev/ttyUSB0"),
  // for front ends that show reasons; empty when unknown.
  virtual std::string lastOpenError() const { return {}; }
};

}  // namespace serial
