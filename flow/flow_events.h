#pragma once

#include <string>
#include <variant>

#include "link/port_refusal.h"

namespace app {

// What happened on the operator's road, as facts a front end can word its own way. The main
// flow reports them; the window needs none of them (its controls show the road), the command
// line needs all of them and never reads a control.

// The chosen port is open. `node` is the device behind the port name ("/dev/ttyUSB0"), empty
// where the system has no such name.
struct PortOpened {
  std::string port;
  std::string node;
};

// The device answered the query and named itself. Code page 1251, as the device sent them.
struct DeviceIdentified {
  std::string designation;
  std::string version;
};

// The open port's answer to the query named no device of ours; `reply` is the chunk as it
// came.
struct DeviceNotIdentified {
  std::string reply;
  // The device was still talking when the link stopped waiting for it to finish (a long
  // banner, a stream without a pause): `reply` is only the start of what it sent.
  bool neverQuiet = false;
};

// The device confirmed block `n` (counted from 1) of `of`; n == of is the final reply.
struct BlockAccepted {
  int n;
  int of;
};

// Why a run did not end in an updated device. `block` is always the block whose reply was
// owed (counted from 0, the number of blocks accepted before it).
struct PortNotOpened {
  std::string port;
  std::string node;
  serial::PortRefusal refusal;
};
struct WrongReply {
  int block;
  std::string expectedHex;  // what the device owed; "" when it owed nothing
  std::string receivedHex;  // the bytes gathered for that reply when one of them was wrong
};
struct Silence {
  int block;
  // The block was the last, and the device confirmed it with its CRC but did not send the
  // "FZ" that closes the final reply.
  bool finalMarkMissing = false;
};
// The line did not take a block whole.
struct WriteRefused {
  int block;
};
// The line hung up: the device or its adapter went away. `block` is -1 before the transfer.
struct LineGone {
  int block;
};
// The device confirmed the last block, but the port did not report "PUSK" written whole and
// gone out onto the line: the device may never have received the command it boots on.
struct ClosingUnconfirmed {
  int block;
};
using Failure =
    std::variant<PortNotOpened, WrongReply, Silence, WriteRefused, LineGone, ClosingUnconfirmed>;

// The device confirmed the last block and the command it boots on was written whole and left
// the port.
struct TransferSucceeded {
  int blocks;
  std::string finalReplyHex;
};

// A front end that wants more than the controls. Each call comes on the thread that runs every
// chain, before the controls react to the same event.
class FlowObserver {
 public:
  virtual ~FlowObserver() = default;
  virtual void portOpened(const PortOpened&) {}
  virtual void deviceIdentified(const DeviceIdentified&) {}
  virtual void deviceNotIdentified(const DeviceNotIdentified&) {}
  virtual void blockAccepted(const BlockAccepted&) {}
  virtual void failed(const Failure&) {}
  virtual void succeeded(const TransferSucceeded&) {}
};

}  // namespace app
