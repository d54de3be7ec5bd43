#include "link/chain_handover.h"

namespace serial {

ChainHandover::ChainHandover(PostToChainThread post)
    : post_(std::move(post)), state_(std::make_shared<State>()) {}

ChainHandover::~ChainHandover() {
  cancel();
}

bool ChainHandover::run(std::function<void()> task) {
  auto state = state_;
  auto done = std::make_shared<bool>(false);
  unsigned long generation = 0;
  {
    std::lock_guard lock(state->mutex);
    if (state->cancelled) return false;
    generation = state->generation;
  }
  post_([state, done, generation, task = std::move(task)] {
    {
      std::lock_guard lock(state->mutex);
      if (state->cancelled || state->generation != generation) return;
    }
    // The chain runs without the lock: it may close the port, which cancels.
    task();
    std::lock_guard lock(state->mutex);
    *done = true;
    state->changed.notify_all();
  });
  std::unique_lock lock(state->mutex);
  state->changed.wait(lock,
                      [&] { return *done || state->cancelled || state->generation != generation; });
  return *done;
}

void ChainHandover::cancel() {
  std::lock_guard lock(state_->mutex);
  state_->cancelled = true;
  state_->changed.notify_all();
}

void ChainHandover::rearm() {
  std::lock_guard lock(state_->mutex);
  state_->cancelled = false;
  ++state_->generation;
  state_->changed.notify_all();
}

}  // namespace serial
