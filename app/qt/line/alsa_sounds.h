#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "app/qt/line/verdict_sounds.h"

namespace app::qt {

// The verdicts' sounds on the system's default sound device, through ALSA (which reaches
// PulseAudio or PipeWire where the desktop runs one). A thread of its own plays them one after
// another, so the window never waits for a sound; without a sound device they are dropped
// quietly.
class AlsaSounds : public VerdictSounds {
 public:
  AlsaSounds();
  ~AlsaSounds() override;
  AlsaSounds(const AlsaSounds&) = delete;
  AlsaSounds& operator=(const AlsaSounds&) = delete;

  void play(VerdictSound sound) override;

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<VerdictSound> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace app::qt
