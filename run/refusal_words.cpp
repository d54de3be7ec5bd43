/*
 * Puts a port refusal into words for the user. refusalText() is the full message: either the
 * system call that failed with its error, or the detail from refusalDetail(), preceded by a state
 * word such as "busy" where the cause calls for one. refusalDetail() picks a sentence by cause and
 * fills it from the refusal's fields, leaving holders, hidden processes and wrong kinds of node to
 * the helpers. Nothing here queries the system, so the words are as good as the fields filled in
 * beforehand.
 */
#include "run/refusal_words.h"

#include <cstdio>

namespace run {

namespace {

using Cause = serial::PortRefusal::Cause;
using Kind = serial::PortRefusal::Kind;

// The mask drops the file type bits and keeps permissions with setuid, setgid and sticky: 020660,
// a character device, gives "0660". Four octal digits at most, so the buffer suffices.
std::string modeText(unsigned mode) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%04o", mode & 07777);
  return buffer;
}

// What stands at a node that is not a serial port.
std::string whatItIs(const serial::PortRefusal& r) {
  switch (r.cause) {
    case Cause::RegularFile:
      return "a regular file, not a serial port";
    case Cause::Fifo:
      return "a FIFO (named pipe), not a serial port";
    case Cause::Folder:
      return "a folder, not a serial port";
    case Cause::Socket:
      return "a socket, not a serial port";
    case Cause::BlockDevice:
      return "a block device (a disk), not a serial port";
    case Cause::AnyProgramsTerminal:
      return "the terminal of whichever program opens it, not a serial port";
    case Cause::ConsoleDevice:
      return "the system console, not a serial port";
    case Cause::PtyMultiplexer:
      return "the pseudo-terminal multiplexer, not a serial port";
    case Cause::OwnTerminal:
      return "the terminal this program runs in, not a serial port";
    case Cause::OtherDevice:
      // The driver is named only when it is known; an empty name would leave a gap in the
      // sentence.
      return r.driver.empty()
                 ? "a character device that is not a serial port"
                 : "a character device of the kernel's " + r.driver + " driver, not a serial port";
    case Cause::TerminalWithoutLine:
      return "a terminal without a serial line behind it, not a serial port";
    default:
      break;
  }
  // Reached by NotADevice, the one cause refusalDetail() passes here without a case of its own
  // above.
  return "not a device";
}

// The system's error as it said it: "error 5 (Access is denied)".
std::string systemError(const serial::PortRefusal& r) {
  // Without a system text only the number remains: "error 5", with no empty brackets.
  return "error " + std::to_string(r.code) +
         (r.systemText.empty() ? "" : " (" + r.systemText + ")");
}

// Null means that the kind has no word, and refusalText() then gives the detail alone.
const char* stateWord(Kind kind) {
  switch (kind) {
    case Kind::Absent:
      return "not-present";
    case Kind::Busy:
      return "busy";
    case Kind::NotPermitted:
      return "not-permitted";
    case Kind::NotASerialPort:
      return "not-a-port";
    case Kind::SystemError:
      break;
  }
  return nullptr;
}

// Whether the words begin with the state's word: the refusals the port table's classifier and
// the claim decide do, the link's own and the system's reports do not.
bool statedByTheClassifier(Cause cause) {
  // The causes listed get no state word. A cause added later falls to the default and gets one, so
  // list it here if its sentence should stand alone.
  switch (cause) {
    case Cause::NotAPortName:
    case Cause::NotInPortTable:
    case Cause::SystemCall:
    case Cause::LineSettingsRefused:
    case Cause::ThreadNotStarted:
    case Cause::Unknown:
      return false;
    default:
      break;
  }
  return true;
}

}  // namespace

// Joins the holders with commas, for example "minicom (pid 812), pid 900" when the second has no
// known command. A pid of zero or less is tested first, so that no such number is shown as a
// process.
std::string describeHolders(const std::vector<serial::PortHolder>& holders) {
  std::string out;
  for (const serial::PortHolder& h : holders) {
    if (!out.empty()) out += ", ";
    if (h.pid <= 0) {
      out += "a program the system does not name (a lock without a process)";
    } else if (h.command.empty()) {
      out += "pid " + std::to_string(h.pid);
    } else {
      out += h.command + " (pid " + std::to_string(h.pid) + ")";
    }
  }
  return out;
}

std::string visibilityNote(int unseenProcesses, bool processesHidden) {
  // Tested before the count: when processes are hidden altogether, that is the fuller explanation
  // and the number is left out. With neither limit the note is empty.
  if (processesHidden) return "the system hides other users' processes from this account";
  if (unseenProcesses > 0) {
    return "the system does not let this account look into " + std::to_string(unseenProcesses) +
           (unseenProcesses == 1 ? " process" : " processes") + " of other users";
  }
  return {};
}

std::string refusalDetail(const serial::PortRefusal& r) {
  const std::string& node = r.node;
  // Each case returns a whole sentence without the state word. Unknown, or a value outside the
  // list, drops through to the general sentence at the end.
  switch (r.cause) {
    case Cause::NotAPortName:
      return "\"" + r.name + "\" is not a port name (COM1 to COM255)";
    case Cause::NotInPortTable:
      return "no such port in the port table";
    case Cause::NoDevice:
      return "no such device: " + node + " (unplugged?)";
    case Cause::LinkLeadsNowhere:
      // The link's target is shown as well as the node, since the fault lies at the far end; the
      // system's text gives the reason.
      return node + " leads to " + r.target + ": " + r.systemText;
    case Cause::NodeUnreachable:
      return r.systemText + ": " + node;
    case Cause::EmptySlot:
      return "no UART at " + node + ": the kernel keeps the slot, but no chip answered there";
    case Cause::NoHardware:
      return "no hardware answers at " + node +
             " (the port's slot is empty or its adapter was just unplugged; " + r.systemText + ")";
    case Cause::HeldBy:
      return "held by " + describeHolders(r.holders);
    case Cause::SystemConsole:
      return "the system console (kernel messages go out on " + node + ")";
    case Cause::InExclusiveUse:
      return node + " is in exclusive use by another program (" +
             visibilityNote(r.unseenProcesses, r.processesHidden) + ")";
    case Cause::StaleExclusiveMark:
      return node +
             " is marked for exclusive use, but no running program holds it (one that was killed "
             "left the mark); it goes when the device is plugged in again or the program at the "
             "other end of the line closes it";
    case Cause::LockedJustNow:
      return node + " was locked by another program just now";
    case Cause::InUseUnnamed:
      return "held by another program";
    case Cause::LogInAgain:
      return node + " belongs to group " + r.group +
             ", which this account joined after the session started; log in again";
    case Cause::JoinGroup:
      return node + " belongs to group " + r.group + "; join it with \"sudo usermod -aG " +
             r.group + " $USER\" and log in again";
    case Cause::OnlyOwner:
    case Cause::OnlyRoot:
      // Both causes share the sentence and differ in one word; owner, group and mode follow so
      // that an administrator can see which access is lacking.
      return node + " is open only to " + (r.cause == Cause::OnlyRoot ? "root" : "its owner") +
             " (owner " + r.owner + ", group " + r.group + ", mode " + modeText(r.mode) +
             "); an administrator can give access, for example with a udev rule setting "
             "GROUP=\"dialout\", MODE=\"0660\"";
    case Cause::ChangedWhileOpening:
      return node + " changed while it was being opened";
    case Cause::RegularFile:
    case Cause::Fifo:
    case Cause::Folder:
    case Cause::Socket:
    case Cause::BlockDevice:
    case Cause::NotADevice:
    case Cause::AnyProgramsTerminal:
    case Cause::ConsoleDevice:
    case Cause::PtyMultiplexer:
    case Cause::OwnTerminal:
    case Cause::OtherDevice:
    case Cause::TerminalWithoutLine:
      // These causes all mean that the node is something other than a usable serial port;
      // whatItIs() supplies the rest of the sentence. A new cause of this sort needs a case in
      // both switches.
      return node + " is " + whatItIs(r);
    case Cause::SystemCall:
      return r.systemText + ": " + node;
    case Cause::LineSettingsRefused:
      return "the line settings (38462 bit/s, 8N1) were refused: " + node;
    case Cause::ThreadNotStarted:
      return "the receive thread could not be started: " + r.systemText;
    case Cause::Unknown:
      break;
  }
  return "the port could not be opened";
}

// Three forms. A filled step gives step, node and error: "open /dev/ttyUSB0: error 5 (Access is
// denied)". Otherwise a refusal of kind Busy held by pid 812 reads "busy: held by pid 812", and
// causes without a state word give the detail alone.
std::string refusalText(const serial::PortRefusal& r) {
  // Where the system reported by call, its report is the reason, as the system gave it.
  if (!r.step.empty()) return r.step + " " + r.node + ": " + systemError(r);
  const char* word = stateWord(r.kind());
  // The null test also protects the line below, because a std::string must not be built from a
  // null pointer.
  if (word == nullptr || !statedByTheClassifier(r.cause)) return refusalDetail(r);
  return std::string(word) + ": " + refusalDetail(r);
}

}  // namespace run
