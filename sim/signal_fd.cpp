/*
 * Turns signals into readable events on a descriptor: OpenSignalFd sets it up and ReadSignal takes
 * one signal per call.
 */
#include "signal_fd.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace devsim {

UniqueFd OpenSignalFd(std::initializer_list<int> signals) {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : signals) sigaddset(&set, s);
  // Blocking comes first, or a signal arriving before the descriptor exists would take its usual
  // action.
  if (::sigprocmask(SIG_BLOCK, &set, nullptr) != 0) {
    throw std::system_error(errno, std::generic_category(), "sigprocmask");
  }
  UniqueFd fd(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
  if (!fd.Valid()) throw std::system_error(errno, std::generic_category(), "signalfd");
  return fd;
}

int ReadSignal(int signal_fd) {
  signalfd_siginfo info{};
  const ssize_t n = ::read(signal_fd, &info, sizeof info);
  // With nothing pending the non-blocking read fails; 0 is no signal's number.
  if (n != static_cast<ssize_t>(sizeof info)) return 0;
  return static_cast<int>(info.ssi_signo);
}

}  // namespace devsim
