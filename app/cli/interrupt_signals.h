#pragma once

#include <chrono>

namespace cli {

// What asked the program to stop.
enum class Interrupt {
  None,
  Stop,    // Ctrl+C or a polite kill (SIGINT, SIGTERM): exit code 130
  HangUp,  // the terminal went away (SIGHUP): exit code 129
};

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

  // Waits at most this long; what came, if anything.
  Interrupt wait(std::chrono::milliseconds timeout);
};

}  // namespace cli
