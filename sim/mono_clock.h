#pragma once

#include <time.h>

#include <chrono>

namespace devsim {

// CLOCK_MONOTONIC as a chrono clock, so deadlines can be handed to timerfd as absolute times.
struct MonoClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<MonoClock>;
  static constexpr bool is_steady = true;
  static time_point now() noexcept;
};

using TimePoint = MonoClock::time_point;
using Nanos = std::chrono::nanoseconds;

timespec ToTimespec(TimePoint t);

}  // namespace devsim
