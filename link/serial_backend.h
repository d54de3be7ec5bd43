#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/port_refusal.h"
#include "link/reception.h"

namespace serial {

// The operating system's side of one serial port element: one implementation per system
// (POSIX, Win32), all state per instance, so that one process can drive many ports.
// Every method but abortTransfers is called on the thread that runs every chain.
class SerialBackend {
 public:
  // How long closing waits for written bytes to leave: "PUSK" takes about 1 ms at the line
  // rate, a whole driver queue about a second.
  static constexpr std::chrono::milliseconds kDrainLimit{2000};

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

  // Ends the receive thread (a notification not yet run is cancelled and never runs), lets
  // what was written leave the driver (at most kDrainLimit, and not at all once transfers
  // were aborted or the line stopped taking bytes), clears the input and closes the port.
  // Output is discarded only when it could not drain: the last thing written may be the
  // command the device boots on. Safe when closed, and safe from inside a notification.
  virtual void close() = 0;

  // Writes all bytes in one go and waits until the driver has taken them, at most 100 ms per
  // byte plus 1000 ms for the whole call, or until abortTransfers(). The count written, or
  // nullopt when the write could not be started.
  virtual std::optional<std::size_t> write(std::string_view bytes) = 0;

  // Waits until what was written has left the driver for the line, at most kDrainLimit; false
  // when it could not (the line stopped taking bytes, transfers were aborted, the port is
  // closed). A pseudo-terminal answers at once.
  virtual bool drain() = 0;

  // How arriving bytes become notifications; WholeReply after every open.
  virtual void setReception(Reception reception) = 0;

  // Drops whatever waits in the input queue: it answers nothing sent so far.
  virtual void discardInput() = 0;

  // Any thread, also while the chain thread is blocked in write(): makes a write under way
  // give up within milliseconds, and every later write and the drain at close give up at
  // once, until the next open. For Ctrl+C and termination signals, which must not wait for
  // a line that stopped taking bytes.
  virtual void abortTransfers() = 0;

  // Bytes waiting in the input queue at a receive notification; also clears a line error.
  virtual std::size_t bytesWaiting() = 0;

  // Reads at most `count` waiting bytes without waiting. nullopt when the read could not
  // be started; an empty string when it failed after starting or found nothing.
  virtual std::optional<std::string> read(std::size_t count) = 0;

  // Why the last open failed, for front ends that show reasons; Unknown when the backend
  // cannot tell.
  virtual PortRefusal lastOpenError() const { return {}; }

  // The device node behind the port last opened or tried ("/dev/ttyUSB0"), for messages that
  // name it next to the port name; empty where the system has no such name.
  virtual std::string deviceNode() const { return {}; }

  // At a receive notification: the line has hung up (the device or its adapter went away)
  // and nothing more will arrive until the port is opened again. A backend that cannot tell
  // leaves it false, and the writer's silence rule ends the transfer instead.
  virtual bool lineGone() const { return false; }

  // At a receive notification in WholeReply reception: the device was still talking when
  // the reply reached kReplyLimitBytes or kReplyLimitTime, so the bytes are only the start
  // of what it sends.
  virtual bool replyCut() const { return false; }
};

}  // namespace serial
