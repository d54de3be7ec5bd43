#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli {

// How one port's run ended, as raw facts; each view formats them.
struct Outcome {
  enum class Kind {
    Updated,
    Identified,
    TransferFailed,
    LineGone,
    NotIdentified,
    NotOpened,
    Interrupted
  };
  enum class Reason {
    None,
    WrongReply,
    Silence,
    WriteFailed,
    ClosingUnconfirmed,
    LineGone,
    NotIdentified,
    NotOpened,
    Interrupted
  };

  std::string port;
  // The device node behind the port ("/dev/ttyUSB0"), when the system names one.
  std::string node;
  Kind kind = Kind::Interrupted;
  Reason reason = Reason::None;
  std::string device;   // UTF-8
  std::string version;  // UTF-8
  int blocksAcknowledged = 0;
  double seconds = 0;
  // WrongReply: the block whose reply was wrong, what was expected and what came (hex).
  // Silence, WriteFailed, ClosingUnconfirmed and LineGone: the block the transfer had reached when
  // it happened; LineGone before the transfer began: -1.
  int block = 0;
  std::string expectedHex;
  std::string receivedHex;
  // NotIdentified: the reply received, as bytes (empty when the device stayed silent).
  std::string reply;
  // NotOpened: the system's reason.
  std::string systemReason;
};

const char* kindName(Outcome::Kind kind);
// One line for people.
std::string describe(const Outcome& o);
// One JSON object, on one line.
std::string toJson(const Outcome& o);
// The exit code of one outcome: 0 updated or identified, 1 a transfer failed (also when the
// line went away during it), 2 no device identified (also when the line went away before),
// 3 not opened, 130 interrupted.
int exitCodeFor(const Outcome& outcome);
// The exit code of a whole run: 130, then 3, 2, 1 outrank each other; 0 when all went well.
int exitCodeFor(const std::vector<Outcome>& outcomes);

// JSON string literal of UTF-8 text (other bytes escaped as \u00XX).
std::string jsonString(const std::string& text);

}  // namespace cli
