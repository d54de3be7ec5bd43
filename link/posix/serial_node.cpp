#include "link/posix/serial_node.h"

#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>
#include <string_view>

#include "link/posix/kernel_tty.h"

namespace serial {

namespace {

// Majors of the pseudo-terminal slaves (UNIX98_PTY_SLAVE_MAJOR and the seven after it).
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kLastPtySlaveMajor = 143;
// Major 5 holds /dev/tty (minor 0), /dev/console (1) and /dev/ptmx (2).
constexpr unsigned kTtyAuxMajor = 5;

// The controlling terminal of this process as the kernel reports it (/proc/self/stat, field 7);
// 0 when it has none.
dev_t controllingTerminal() {
  std::ifstream in("/proc/self/stat");
  std::string line;
  std::getline(in, line);
  // The command name (field 2) is in parentheses and may itself hold spaces and parentheses.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(line.substr(close + 1));
  std::string state;
  long ppid = 0, group = 0, session = 0;
  long long ttyNr = 0;
  if (!(fields >> state >> ppid >> group >> session >> ttyNr) || ttyNr <= 0) return 0;
  const auto encoded = static_cast<unsigned long long>(ttyNr);
  const unsigned major = static_cast<unsigned>((encoded >> 8) & 0xfff);
  const unsigned minor = static_cast<unsigned>((encoded & 0xff) | ((encoded >> 12) & 0xfff00));
  return makedev(major, minor);
}

// Where /sys/dev/char/M:m leads, or empty when the kernel has no such entry.
std::string sysfsEntry(dev_t device) {
  return "/sys/dev/char/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

std::string linkTargetName(const std::string& link) {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  const std::string_view target(buffer, static_cast<std::size_t>(n));
  const auto slash = target.rfind('/');
  return std::string(slash == std::string_view::npos ? target : target.substr(slash + 1));
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

bool isPseudoTerminalSlave(dev_t device) {
  const unsigned m = major(device);
  return m >= kFirstPtySlaveMajor && m <= kLastPtySlaveMajor;
}

std::string characterDriverName(unsigned majorNumber) {
  std::ifstream in("/proc/devices");
  std::string line;
  bool characterSection = false;
  while (std::getline(in, line)) {
    if (line.rfind("Character devices:", 0) == 0) {
      characterSection = true;
      continue;
    }
    if (line.rfind("Block devices:", 0) == 0) break;
    if (!characterSection) continue;
    std::istringstream fields(line);
    unsigned number = 0;
    std::string name;
    if (fields >> number >> name && number == majorNumber) return name;
  }
  return {};
}

NodeKind judgeNode(const struct stat& node) {
  using Cause = PortRefusal::Cause;
  NodeKind kind;
  const auto other = [&kind](Cause what) {
    kind.what = what;
    return kind;
  };
  if (S_ISREG(node.st_mode)) return other(Cause::RegularFile);
  if (S_ISFIFO(node.st_mode)) return other(Cause::Fifo);
  if (S_ISDIR(node.st_mode)) return other(Cause::Folder);
  if (S_ISSOCK(node.st_mode)) return other(Cause::Socket);
  if (S_ISBLK(node.st_mode)) return other(Cause::BlockDevice);
  if (!S_ISCHR(node.st_mode)) return other(Cause::NotADevice);

  const dev_t device = node.st_rdev;
  if (major(device) == kTtyAuxMajor && minor(device) <= 2) {
    static const Cause kAux[] = {Cause::AnyProgramsTerminal, Cause::ConsoleDevice,
                                 Cause::PtyMultiplexer};
    return other(kAux[minor(device)]);
  }
  // Writing to the operator's own terminal would put the protocol on the screen and leave
  // the terminal raw.
  if (device == controllingTerminal()) return other(Cause::OwnTerminal);
  if (isPseudoTerminalSlave(device)) {
    kind.serialPort = true;
    kind.pseudoTerminal = true;
    return kind;
  }
  const std::string entry = sysfsEntry(device);
  if (linkTargetName(entry + "/subsystem") != "tty") {
    kind.driver = characterDriverName(major(device));
    return other(Cause::OtherDevice);
  }
  // Virtual consoles and other software terminals have no device behind them.
  if (!exists(entry + "/device")) return other(Cause::TerminalWithoutLine);
  kind.serialPort = true;
  kind.emptySlot = isEmptyUartSlot(entry);
  return kind;
}

}  // namespace serial
