#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "app/line_window/verdict_sounds.h"

namespace app::qt {

// The verdicts' sounds on the system's default sound device, through ALSA (which reaches
// PulseAudio or PipeWire where the desktop runs one). A thread of its own plays them one after
// another, so the window never waits for a sound; without a sound device they are dropped
// quietly.
class AlsaSounds : public line_window::VerdictSounds {
 public:
  AlsaSounds();
  ~AlsaSounds() override;
  AlsaSounds(const AlsaSounds&) = delete;
  AlsaSounds& operator=(const AlsaSounds&) = delete;

  void play(line_window::VerdictSound sound) override;

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<line_window::VerdictSound> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace app::qt
