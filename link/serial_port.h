#pragma once

#include <memory>
#include <string>

#include "elements/points.h"
#include "link/serial_backend.h"

namespace serial {

// The serial port element: the port-name rules, the open and closed states and the chunk
// chain, over a backend that does the system's part. Deterministic: a test can drive it
// with a scripted backend.
class SerialPort {
 public:
  explicit SerialPort(std::unique_ptr<SerialBackend> backend);
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Inputs.
  void doOpenPort(const elements::Value& ignored);  // the name comes from PortName
  void doClosePort(const elements::Value& ignored);
  void doSend(const elements::Value& data);
  // Waits for what was written to leave the port; reports on onDrained.
  void doDrain(const elements::Value& ignored);
  void doRead(const elements::Value& count);
  void doEnumPorts(const elements::Value& ignored);
  // From now until the port closes, bytes are handed over as soon as they arrive rather
  // than once the line has gone quiet (see Reception).
  void doReceiveAtOnce(const elements::Value& ignored);
  // Drops what waits in the input queue.
  void doDiscardInput(const elements::Value& ignored);

  // Outputs.
  elements::Output onPortOpened;    // Integer: port number, or 0 when nothing was opened
  elements::Output onRead;          // String: one chunk, possibly empty
  elements::Output onBytesWaiting;  // Integer: bytes waiting at a receive notification
  elements::Output onPortName;      // String: one port name
  elements::Output onSent;          // Integer: bytes written, 0 on failure
  elements::Output onDrained;       // Integer: 1 when the output left the port, 0 when not
  // Nothing: the line hung up (the device or its adapter went away). Bytes that came before
  // the hang-up are delivered first.
  elements::Output onLineGone;

  // Data point: the name of the port to open.
  elements::DataPoint PortName;

  // Any thread: a write that the line does not take gives up now (see
  // SerialBackend::abortTransfers). For Ctrl+C and termination signals.
  void abortTransfers() { backend_->abortTransfers(); }

  bool isOpen() const { return open_; }
  const std::string& openName() const { return openName_; }
  // Why the last open failed, for a front end that shows reasons.
  const PortRefusal& openError() const { return openError_; }
  // The device behind the port last opened or tried ("/dev/ttyUSB0"); empty where the system
  // has no such name.
  std::string deviceNode() const { return backend_->deviceNode(); }

  // At the chunk being read: a reply that never went quiet (see SerialBackend::replyCut).
  bool replyCut() const { return open_ && backend_->replyCut(); }

  // A receive notification, run by the backend on the thread that runs every chain.
  void receiveNotification();

 private:
  std::unique_ptr<SerialBackend> backend_;
  bool open_ = false;
  std::string openName_;
  PortRefusal openError_;
};

}  // namespace serial
