#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "link/port_refusal.h"
#include "link/usb_adapter.h"

namespace run {

// A reply that names no device is kept and shown up to this many bytes: enough to see what
// answered, and a banner of megabytes cannot flood the screen or the JSON.
inline constexpr std::size_t kReplyShown = 256;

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
    FinalMarkMissing,  // the last block confirmed by its CRC, without the "FZ" after it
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
  // Silence, FinalMarkMissing, WriteFailed, ClosingUnconfirmed and LineGone: the block the
  // transfer had reached when it happened; LineGone before the transfer began: -1.
  int block = 0;
  std::string expectedHex;
  std::string receivedHex;
  // WrongReply at block 0: how many "VERS" questions the board took as image data before it,
  // as its reply shows (it answers slower than the line's patience); 0: none shown.
  int questionsAsImage = 0;
  // NotIdentified: the reply received, as bytes (empty when the device stayed silent), at
  // most kReplyShown of them; how long it was; whether the device was still talking when
  // the link stopped waiting for it (see app::DeviceNotIdentified).
  std::string reply;
  std::size_t replyLength = 0;
  bool replyNeverQuiet = false;
  // NotOpened: why the port could not be had.
  serial::PortRefusal refusal;

  // Whether the device named its new firmware after "PUSK", when that was awaited (the
  // production line always, a single run with --confirm).
  enum class Boot {
    NotAsked,      // not awaited: the fields below stay out of the JSON
    NotAwaited,    // awaited, but the run was interrupted first
    Confirmed,     // it named the edition's version
    OtherVersion,  // it named another version: the new firmware may not run
    Silent,        // nothing named a device within the boot wait
    // A device named an old version within the boot wait: the updated one whose new firmware
    // names the old version, or the next board put on the fixture; which, nobody can tell.
    Unconfirmed,
  };
  Boot boot = Boot::NotAsked;
  std::string deviceAfter;      // UTF-8; what the device named after its restart
  std::string versionAfter;     // UTF-8
  std::string expectedVersion;  // the edition's version, for the words of OtherVersion
  // The USB adapter behind the port, read when the run started, so that a run whose adapter
  // was pulled still names it; unset when nobody read it then, and the log reads it itself.
  std::optional<serial::UsbAdapter> adapter;
  // The adapter's latency timer in milliseconds, read once the port was open (on Linux after
  // the link's low-latency request); unset when the port is on no FTDI adapter or nobody read
  // it, and the log takes the adapter's.
  std::optional<int> adapterLatencyMs;
};

const char* bootName(Outcome::Boot boot);

const char* kindName(Outcome::Kind kind);
// Whether a run met a device: it updated, failed, was interrupted or lost its line after the
// device named itself, or something answered without naming a device of ours. A port that did
// not open or stayed silent met nothing: the watch waits on, and the log records nothing.
bool metDevice(const Outcome& o);
// One JSON object, on one line.
std::string toJson(const Outcome& o);

// JSON string literal, always valid UTF-8: well-formed UTF-8 stays as it is, controls are
// escaped (\u00XX), and each byte that is not part of well-formed UTF-8 becomes \uFFFD.
std::string jsonString(const std::string& text);

}  // namespace run
