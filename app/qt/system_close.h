#pragma once

#include <QObject>
#include <csignal>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace app::qt {

// Turns SIGTERM, SIGINT and SIGHUP into a call on the window thread, through a pipe that the
// handler writes one byte into (the only thing a handler may safely do). One instance at a
// time; the previous handlers come back when it goes.
class SystemCloseSignals : public QObject {
  Q_OBJECT

 public:
  explicit SystemCloseSignals(std::function<void()> onRequest);
  ~SystemCloseSignals() override;
  SystemCloseSignals(const SystemCloseSignals&) = delete;
  SystemCloseSignals& operator=(const SystemCloseSignals&) = delete;

  static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

 private:
  void drain();

  std::function<void()> onRequest_;
  int readFd_ = -1;
  int writeFd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  struct sigaction previous_[std::size(kSignals)] = {};
};

}  // namespace app::qt
