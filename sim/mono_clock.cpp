/*
 * Joins the seconds and nanoseconds of CLOCK_MONOTONIC into one count, and splits such a count
 * back: 1'500'000'000 becomes 1 s and 500'000'000 ns.
 */
#include "mono_clock.h"

namespace devsim {

MonoClock::time_point MonoClock::now() noexcept {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

timespec ToTimespec(TimePoint t) {
  const auto ns = t.time_since_epoch().count();
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  return ts;
}

}  // namespace devsim
