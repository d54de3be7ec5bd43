#pragma once

#include <string>
#include <vector>

namespace serial {

// A process that holds a device: its pid and its full command line (arguments joined by
// spaces; the kernel's name in brackets when it has none). The text is as the process set
// it; a front end makes it safe to show. A pid of 0 or less: a lock that names no process.
struct PortHolder {
  long pid = 0;
  std::string command;
  friend bool operator==(const PortHolder&, const PortHolder&) = default;
};

// The name of the program a holder runs: the first word of its command line without its
// folder ("picocom" of "/usr/bin/picocom -b 38400 /dev/ttyUSB0"); empty when it has none.
std::string programName(const PortHolder& holder);

// Why a port cannot be had, as facts: each system fills in what it learnt, and each front end
// words it in its own language. Nothing here is a sentence, so that the line's window can say
// it in Russian and the terminal in English from the same value.
struct PortRefusal {
  enum class Kind {
    Absent,          // nothing there to open: unplugged, no such port
    Busy,            // another program has it
    NotPermitted,    // this program may not read and write it
    NotASerialPort,  // something else stands behind the port's name
    SystemError,     // the system refused a step for a reason of its own
  };

  enum class Cause {
    // Absent.
    NotAPortName,      // `name` is no port name at all
    NotInPortTable,    // the system's list of ports has no such name
    NoDevice,          // the device node is not there (its adapter unplugged)
    LinkLeadsNowhere,  // the port's link leads to `target`, which is not there
    NodeUnreachable,   // the node could not be looked at (`code`, `systemText`)
    EmptySlot,         // the kernel keeps the port's slot, but no chip answered there
    NoHardware,        // the open found no hardware answering (`code`, `systemText`)
    // Busy.
    HeldBy,              // by `holders`
    SystemConsole,       // the kernel's messages go out on it
    InExclusiveUse,      // by a program the system hid from this account (see `unseenProcesses`)
    StaleExclusiveMark,  // marked for exclusive use by a program that was killed; nobody holds it
    LockedJustNow,       // another program locked it between the look and the claim
    InUseUnnamed,        // another program has it open; the system does not say which
    // NotPermitted, with the node's `owner`, `group` and `mode`.
    JoinGroup,   // the group may use it: the account can join `group`
    LogInAgain,  // the account joined `group` after its session started
    OnlyOwner,   // only its owner may use it: an administrator can give access
    OnlyRoot,    // only root may use it (root's group): an administrator can give access
    // NotASerialPort: what is there instead.
    RegularFile,
    Fifo,
    Folder,
    Socket,
    BlockDevice,
    NotADevice,
    AnyProgramsTerminal,  // /dev/tty
    ConsoleDevice,        // /dev/console
    PtyMultiplexer,       // /dev/ptmx
    OwnTerminal,          // the terminal this program runs in
    OtherDevice,          // a character device of another kind (`driver`, when the kernel names it)
    TerminalWithoutLine,  // a virtual console or another terminal without a line behind it
    ChangedWhileOpening,  // the node was replaced while it was being opened
    // SystemError.
    SystemCall,           // `code` and `systemText`
    LineSettingsRefused,  // the driver refused the line's settings
    ThreadNotStarted,     // the receive thread could not be started (`systemText`)
    Unknown,              // nobody said why
  };

  Cause cause = Cause::Unknown;
  // The device the system names for the port ("/dev/ttyUSB0", "\\.\COM7"); empty when none.
  std::string node;
  // NotAPortName: the name as it was given.
  std::string name;
  // LinkLeadsNowhere: where the link points.
  std::string target;
  // HeldBy: who holds it, as the system named them.
  std::vector<PortHolder> holders;
  // InExclusiveUse: processes whose descriptors the system did not let this account see, and
  // whether it hides other users' processes altogether.
  int unseenProcesses = 0;
  bool processesHidden = false;
  // NotPermitted: the node's owner, group and permission bits.
  std::string owner;
  std::string group;
  unsigned mode = 0;
  // OtherDevice: the kernel's name for the device's driver ("mem").
  std::string driver;
  // What the system said, where it said something: the call that failed ("CreateFile"), where
  // the system reports by call, its error number and its own text (in the system's language).
  std::string step;
  long code = 0;
  std::string systemText;

  Kind kind() const { return kindOf(cause); }
  static Kind kindOf(Cause cause);

  friend bool operator==(const PortRefusal&, const PortRefusal&) = default;
};

// The refusal of an open that nobody explained.
inline PortRefusal unexplainedRefusal(std::string node = {}) {
  PortRefusal r;
  r.node = std::move(node);
  return r;
}

}  // namespace serial
