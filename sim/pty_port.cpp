#include "pty_port.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>

#include <cerrno>
#include <system_error>

namespace devsim {
namespace {

[[noreturn]] void Throw(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// errno is taken before the text is built.
[[noreturn]] void Throw(int error, const std::string& what, const std::string& path) {
  throw std::system_error(error, std::generic_category(), what + path);
}

}  // namespace

PtyPort PtyPort::Open() {
  PtyPort port;
  port.master_.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!port.master_.Valid()) Throw("posix_openpt");
  if (::grantpt(port.master()) != 0) Throw("grantpt");
  if (::unlockpt(port.master()) != 0) Throw("unlockpt");
  char name[128];
  if (::ptsname_r(port.master(), name, sizeof name) != 0) Throw("ptsname_r");
  port.slave_path_ = name;

  port.slave_keep_.Reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!port.slave_keep_.Valid()) Throw("open pty slave");

  // Non-blocking so that a host that stops reading can never stall the event loop.
  const int flags = ::fcntl(port.master(), F_GETFL);
  if (flags < 0 || ::fcntl(port.master(), F_SETFL, flags | O_NONBLOCK) != 0) Throw("fcntl");
  return port;
}

PtyPort PtyPort::Attach(const std::string& path) {
  PtyPort port;
  port.attached_ = true;
  port.slave_path_ = path;
  port.master_.Reset(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!port.master_.Valid()) Throw(errno, "open ", path);
  termios settings{};
  if (::tcgetattr(port.master(), &settings) != 0) Throw(errno, "not a terminal: ", path);
  ::cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (::tcsetattr(port.master(), TCSANOW, &settings) != 0) Throw("tcsetattr");
  // Whatever the line carried before the device was there is not the device's to answer.
  ::tcflush(port.master(), TCIOFLUSH);
  return port;
}

bool PtyPort::EchoesInput() const {
  if (attached_) return false;
  termios settings{};
  if (::tcgetattr(slave_keep_.Get(), &settings) != 0) return false;
  return (settings.c_lflag & ECHO) != 0;
}

bool PtyPort::StopHostOutput() {
  // The slave is not our controlling terminal (O_NOCTTY), so this needs no job control rights.
  return ::tcflow(slave_keep_.Get(), TCOOFF) == 0;
}

bool PtyPort::ResumeHostOutput() {
  return ::tcflow(slave_keep_.Get(), TCOON) == 0;
}

void PtyPort::Close() {
  slave_keep_.Reset();
  master_.Reset();
}

}  // namespace devsim
