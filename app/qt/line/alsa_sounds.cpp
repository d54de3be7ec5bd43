#include "app/qt/line/alsa_sounds.h"

#include <alsa/asoundlib.h>

#include "app/qt/line/tone_pattern.h"

namespace app::qt {

namespace {

constexpr int kRate = 44100;
// Verdicts that come together sound one after another; more than this waiting say nothing
// more to the operator.
constexpr std::size_t kMostWaiting = 4;

// ALSA prints its complaints (no sound card, no server) to standard error; a missing sound
// device is not the line's business.
void quiet(const char*, int, const char*, int, const char*, ...) {}

void playOnDefaultDevice(const std::vector<std::int16_t>& samples) {
  snd_pcm_t* pcm = nullptr;
  // Opened without blocking: a device that another program holds must not stall the sounds.
  if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return;
  if (snd_pcm_nonblock(pcm, 0) < 0 ||
      snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1,
                         200000) < 0) {
    snd_pcm_close(pcm);
    return;
  }
  std::size_t at = 0;
  while (at < samples.size()) {
    snd_pcm_sframes_t n = snd_pcm_writei(pcm, samples.data() + at, samples.size() - at);
    if (n < 0) n = snd_pcm_recover(pcm, static_cast<int>(n), 1);
    if (n < 0) break;
    at += static_cast<std::size_t>(n);
  }
  snd_pcm_drain(pcm);
  snd_pcm_close(pcm);
}

}  // namespace

AlsaSounds::AlsaSounds() {
  snd_lib_error_set_handler(quiet);
  thread_ = std::thread([this] { run(); });
}

AlsaSounds::~AlsaSounds() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  thread_.join();
}

void AlsaSounds::play(line_window::VerdictSound sound) {
  {
    std::lock_guard lock(mutex_);
    if (queue_.size() >= kMostWaiting) return;
    queue_.push_back(sound);
  }
  wake_.notify_all();
}

void AlsaSounds::run() {
  for (;;) {
    line_window::VerdictSound sound;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      sound = queue_.front();
      queue_.pop_front();
    }
    playOnDefaultDevice(render(tonesOf(sound), kRate));
  }
}

}  // namespace app::qt
