/*
 * Reduces the details of a refusal to what a front end can use: the program behind a holder's
 * command line, and the broad kind behind an exact cause.
 */
#include "link/port_refusal.h"

namespace serial {

std::string programName(const PortHolder& holder) {
  // Cut at the space before the slash is sought, so that slashes in arguments do not count:
  // "/usr/bin/picocom /dev/ttyUSB0" gives "picocom", not "ttyUSB0". Without a space the whole
  // command is kept.
  const std::string first = holder.command.substr(0, holder.command.find(' '));
  const auto slash = first.rfind('/');
  return slash == std::string::npos ? first : first.substr(slash + 1);
}

PortRefusal::Kind PortRefusal::kindOf(Cause cause) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point out
  // a newly added cause.
  switch (cause) {
    case Cause::NotAPortName:
    case Cause::NotInPortTable:
    case Cause::NoDevice:
    case Cause::LinkLeadsNowhere:
    case Cause::NodeUnreachable:
    case Cause::EmptySlot:
    case Cause::NoHardware:
      return Kind::Absent;
    case Cause::HeldBy:
    case Cause::SystemConsole:
    case Cause::InExclusiveUse:
    case Cause::StaleExclusiveMark:
    case Cause::LockedJustNow:
    case Cause::InUseUnnamed:
      return Kind::Busy;
    case Cause::JoinGroup:
    case Cause::LogInAgain:
    case Cause::OnlyOwner:
    case Cause::OnlyRoot:
      return Kind::NotPermitted;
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
    case Cause::ChangedWhileOpening:
      return Kind::NotASerialPort;
    case Cause::SystemCall:
    case Cause::LineSettingsRefused:
    case Cause::ThreadNotStarted:
    case Cause::Unknown:
      break;
  }
  return Kind::SystemError;
}

}  // namespace serial
