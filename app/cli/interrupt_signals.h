#pragma once

#include <chrono>
#include <memory>

#include "app/cli/result_output.h"

namespace cli {

// What asked the program to stop.
enum class Interrupt {
  None,
  Stop,       // Ctrl+C (SIGINT; on Windows also Ctrl+Break and the console closing): exit code 130
  Terminate,  // a polite kill (SIGTERM): exit code 143
  HangUp,     // the terminal went away (SIGHUP): exit code 129
};

// The exit code of a run that was asked to stop: 128 and the signal's number, as a shell
// reports a program that signal ended; 0 for None.
inline int exitCodeFor(Interrupt interrupt) {
  switch (interrupt) {
    case Interrupt::None:
      break;
    case Interrupt::Stop:
      return 130;
    case Interrupt::Terminate:
      return 143;
    case Interrupt::HangUp:
      return kHangUpExit;
  }
  return 0;
}

// Ctrl+C, a polite kill and a closed terminal, taken as an input rather than as a handler: the
// signals are blocked in every thread (create this before any thread) and the main thread
// waits for them between progress updates. Each ends the run the same way: the transfers stop,
// the ports are closed and released.
class InterruptSignals {
 public:
  InterruptSignals();
  ~InterruptSignals();
  InterruptSignals(const InterruptSignals&) = delete;
  InterruptSignals& operator=(const InterruptSignals&) = delete;

  // Waits at most this long, or until wake(); what came, if anything.
  Interrupt wait(std::chrono::milliseconds timeout);
  // Any thread: the wait under way, or else the next one, returns at once (a thread that has
  // something to show wakes the main thread rather than have it look on a clock).
  void wake();

 private:
  struct Waits;
  std::unique_ptr<Waits> waits_;
};

}  // namespace cli
