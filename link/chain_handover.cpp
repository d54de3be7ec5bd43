#include "link/chain_handover.h"

namespace serial {

ChainHandover::ChainHandover(PostToChainThread post)
    : post_(std::move(post)), state_(std::make_shared<State>()) {}

ChainHandover::~ChainHandover() {
  cancel();
}

bool ChainHandover::run(std::function<void()> task) {
  return hand(std::move(task)) && settle();
}

bool ChainHandover::hand(std::function<void()> task) {
  auto state = state_;
  auto done = std::make_shared<bool>(false);
  unsigned long generation = 0;
  {
    std::lock_guard lock(state->mutex);
    if (state->cancelled) return false;
    generation = state->generation;
    state->lastDone = done;
  }
  post_([state, done, generation, task = std::move(task)] {
    {
      std::lock_guard lock(state->mutex);
      if (state->cancelled || state->generation != generation) return;
    }
    // The chain runs without the lock: it may close the port, which cancels.
    task();
    {
      std::lock_guard lock(state->mutex);
      *done = true;
    }
    // Woken after the lock is let go, so that the receive thread does not wake only to wait
    // for it; with nobody waiting (the receive thread already waits for the line) this is no
    // system call at all.
    state->changed.notify_all();
  });
  return true;
}

bool ChainHandover::settle() {
  auto state = state_;
  std::unique_lock lock(state->mutex);
  const unsigned long generation = state->generation;
  const std::shared_ptr<bool> done = state->lastDone;
  state->changed.wait(
      lock, [&] { return state->cancelled || state->generation != generation || !done || *done; });
  return !state->cancelled && state->generation == generation;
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
  state_->lastDone.reset();
  state_->changed.notify_all();
}

}  // namespace serial
