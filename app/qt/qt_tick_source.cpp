/*
 * Forwards each timeout of a repeating QTimer to the handler; ticks before one is set do nothing.
 */
#include "app/qt/qt_tick_source.h"

namespace app::qt {

QtTickSource::QtTickSource() {
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(kPeriodMs);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    if (onTick_) onTick_();
  });
}

void QtTickSource::start() {
  timer_.start();
}

void QtTickSource::stop() {
  timer_.stop();
}

}  // namespace app::qt
