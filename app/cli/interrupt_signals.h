#pragma once

#include <chrono>

namespace cli {

// Ctrl+C and a polite kill, taken as an input rather than as a handler: the signals are
// blocked in every thread (create this before any thread) and the main thread waits for
// them between progress updates.
class InterruptSignals {
 public:
  InterruptSignals();
  ~InterruptSignals();
  InterruptSignals(const InterruptSignals&) = delete;
  InterruptSignals& operator=(const InterruptSignals&) = delete;

  // Waits at most this long; true when an interrupt came.
  bool wait(std::chrono::milliseconds timeout);
};

}  // namespace cli
