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

bool PtyPort::EchoesInput() const {
  termios settings{};
  if (::tcgetattr(slave_keep_.Get(), &settings) != 0) return false;
  return (settings.c_lflag & ECHO) != 0;
}

bool PtyPort::StopHostOutput() {
  // The slave is not our controlling terminal (O_NOCTTY), so this needs no job control rights.
  return ::tcflow(slave_keep_.Get(), TCOOFF) == 0;
}

void PtyPort::Close() {
  slave_keep_.Reset();
  master_.Reset();
}

}  // namespace devsim
