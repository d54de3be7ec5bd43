#pragma once

#include <QTimer>
#include <functional>

#include "writer/tick_source.h"

namespace app::qt {

// The writer's 1000 ms clock on the window thread, so that a tick runs its chain between
// two chunks, never during one.
class QtTickSource : public writer::TickSource {
 public:
  static constexpr int kPeriodMs = 1000;

  QtTickSource();
  // Where each tick goes; set once the scheme it feeds exists.
  void setHandler(std::function<void()> onTick) { onTick_ = std::move(onTick); }
  void start() override;
  void stop() override;
  bool isRunning() const { return timer_.isActive(); }

 private:
  QTimer timer_;
  std::function<void()> onTick_;
};

}  // namespace app::qt
