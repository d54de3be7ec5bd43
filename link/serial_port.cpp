/*
 * Keeps the open and closed state over a backend and turns the backend's answers into output
 * chains. While the port is closed, requests other than opening it and listing ports do nothing.
 */
#include "link/serial_port.h"

#include "link/port_name.h"

namespace serial {

using elements::Value;

SerialPort::SerialPort(std::unique_ptr<SerialBackend> backend) : backend_(std::move(backend)) {}

SerialPort::~SerialPort() {
  if (open_) backend_->close();
}

void SerialPort::doEnumPorts(const Value&) {
  for (const std::string& name : backend_->listFreePorts()) onPortName(Value::string(name));
}

void SerialPort::doOpenPort(const Value&) {
  // A second open is ignored without an onPortOpened, and the open port stays as it is.
  if (open_) return;
  const std::string name = PortName.read().text();
  const int number = portNumber(name);
  openError_ = {};
  bool opened = false;
  // Zero marks a name that breaks the rules; the backend is then never asked.
  if (number == 0) {
    openError_.cause = PortRefusal::Cause::NotAPortName;
    openError_.name = name;
  } else if (!backend_->open(name, [this] { receiveNotification(); })) {
    openError_ = backend_->lastOpenError();
  } else {
    opened = true;
  }
  if (!opened) {
    onPortOpened(Value::integer(0));
    return;
  }
  // The state is set before the output fires, because the chain it starts may send or read at
  // once, and doSend() and doRead() return early while open_ is false.
  open_ = true;
  openName_ = name;
  onPortOpened(Value::integer(number));
}

void SerialPort::doClosePort(const Value&) {
  if (!open_) return;
  backend_->close();
  open_ = false;
  openName_.clear();
}

void SerialPort::doSend(const Value& data) {
  if (!open_) return;
  const auto written = backend_->write(data.text());
  // A write that could not start fires nothing, while one that started and wrote no bytes reports
  // 0.
  if (written) onSent(Value::integer(static_cast<std::int32_t>(*written)));
}

void SerialPort::doDrain(const Value&) {
  if (!open_) return;
  onDrained(Value::integer(backend_->drain() ? 1 : 0));
}

void SerialPort::doRead(const Value& count) {
  if (!open_) return;
  const std::int32_t n = count.toInteger();
  // A negative count becomes 0 here; cast directly, -1 would turn into the largest std::size_t.
  const auto bytes = backend_->read(n > 0 ? static_cast<std::size_t>(n) : 0);
  if (bytes) onRead(Value::string(*bytes));
}

void SerialPort::doReceiveAtOnce(const Value&) {
  if (open_) backend_->setReception(Reception::AtOnce);
}

void SerialPort::doDiscardInput(const Value&) {
  if (open_) backend_->discardInput();
}

void SerialPort::receiveNotification() {
  if (!open_) return;
  const std::size_t waiting = backend_->bytesWaiting();
  const bool gone = backend_->lineGone();
  // Bytes that came before a hang-up are delivered first.
  if (!gone || waiting > 0) onBytesWaiting(Value::integer(static_cast<std::int32_t>(waiting)));
  // The chain that ran for the bytes may have closed the port.
  if (gone && open_) onLineGone(Value());
}

}  // namespace serial
