#pragma once

#include <functional>

#include "writer/tick_source.h"

namespace testing_support {

// A clock that only records being started and stopped; tests deliver the ticks.
class FakeClock : public writer::TickSource {
 public:
  void start() override {
    running = true;
    ++starts;
    if (onChange) onChange("start");
  }
  void stop() override {
    running = false;
    ++stops;
    if (onChange) onChange("stop");
  }
  bool running = false;
  int starts = 0;
  int stops = 0;
  std::function<void(const char*)> onChange;
};

}  // namespace testing_support
